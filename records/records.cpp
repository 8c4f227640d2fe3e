/*
 * Describes the bill files of five utilities as compile-time tables and answers questions about
 * them at run time. Field and key tables form a file declaration, and a bill description joins
 * that declaration to the meaning of its fields and to its CSV columns. Static assertions check
 * the names in these tables against each other, so the functions below can turn a name into an
 * index without testing for failure. A file object is matched to its description by the address of
 * its declaration. Results that hold pointers to a file's field units follow whatever record that
 * file holds at the time they are read.
 */
#include "records/records.h"

namespace {

using rt::FieldDecl;
using rt::FileDecl;
using rt::KeyDecl;

// Field tables in stored order; offsets follow from the widths.
constexpr FieldDecl kGasFields[] = {{"GAS:CUFT", 3, 2},
                                    {"GAS:AMT", 5, 2},
                                    {"GAS:BUD", 5, 2},
                                    {"GAS:YEARE", 3, 0},
                                    {"GAS:MONTH", 3, 0}};
// The numbers in braces are positions in kGasFields: 3 is GAS:YEARE and 4 is GAS:MONTH. Reordering
// the field table means renumbering these. The final true lets several records share a key value.
constexpr KeyDecl kGasKeys[] = {
    {"GAS:YR", {3}, 1, true}, {"GAS:MN", {4}, 1, true}, {"GAS:DATE", {3, 4}, 2, true}};

constexpr FieldDecl kElectricFields[] = {{"ELE:KW", 4, 1},
                                         {"ELE:AMT", 5, 2},
                                         {"ELE:YEARE", 3, 0},
                                         {"ELE:MONTH", 3, 0},
                                         {"ELE:LOAD", 3, 2}};
// Year and month are fields 2 and 3 here, one place earlier than in the gas table, because only
// two fields come before them.
constexpr KeyDecl kElectricKeys[] = {
    {"ELE:YR", {2}, 1, true}, {"ELE:MN", {3}, 1, true}, {"ELE:DATE", {2, 3}, 2, true}};

constexpr FieldDecl kPhoneFields[] = {
    {"PHO:YEARE", 3, 0},   {"PHO:MONTH", 3, 0}, {"PHO:AMTL1", 5, 2},  {"PHO:L1LDIN", 5, 2},
    {"PHO:L1LDOUT", 5, 2}, {"PHO:AMTL2", 5, 2}, {"PHO:L2LDIN", 5, 2}, {"PHO:L2LDOUT", 5, 2}};
constexpr KeyDecl kPhoneKeys[] = {
    {"PHO:YR", {0}, 1, true}, {"PHO:MN", {1}, 1, true}, {"PHO:DATE", {0, 1}, 2, true}};

// The water CUFT has no decimal places, while the gas CUFT has two, so equal unit counts mean
// different quantities: 150 units are 150 here and 1.50 there.
constexpr FieldDecl kWaterFields[] = {{"WAT:YEARE", 3, 0}, {"WAT:MONTH", 3, 0}, {"WAT:WAMT", 5, 2},
                                      {"WAT:CUFT", 3, 0},  {"WAT:SAMT", 5, 2},  {"WAT:TAMT", 5, 2}};
// WAT:DATE is the one date key with false: a second bill for the same year and month is refused as
// a duplicate key. The other four files accept it.
constexpr KeyDecl kWaterKeys[] = {
    {"WAT:YR", {0}, 1, true}, {"WAT:MN", {1}, 1, true}, {"WAT:DATE", {0, 1}, 2, false}};

// Cable swaps the names the other files use: the month field is CAB:MN and the key over it is
// CAB:MONTH. Looking up a field called CAB:MONTH finds nothing.
constexpr FieldDecl kCableFields[] = {{"CAB:YEARE", 3, 0},
                                      {"CAB:MN", 3, 0},
                                      {"CAB:BAMT", 5, 2},
                                      {"CAB:PAMT1", 5, 2},
                                      {"CAB:PAMT2", 5, 2}};
constexpr KeyDecl kCableKeys[] = {
    {"CAB:YR", {0}, 1, true}, {"CAB:MONTH", {1}, 1, true}, {"CAB:DATE", {0, 1}, 2, true}};

// Adds up the packed width of each field. The first number of a field counts the digits before the
// decimal point, so a 5, 2 field packs seven digits, not five.
constexpr int recordLength(std::span<const FieldDecl> fields) {
  int n = 0;
  for (const auto& f : fields) n += rt::packedBytes(f.digits, f.places);
  return n;
}
// Worked out: CUFT has 5 digits in 3 bytes, AMT and BUD have 7 digits in 4 bytes each, YEARE and
// MONTH have 3 digits in 2 bytes each, so 3 + 4 + 4 + 2 + 2 = 15. A changed width that alters the
// total stops the build here, before it can misread stored records; two fields swapped would not.
static_assert(recordLength(kGasFields) == 15);
static_assert(recordLength(kElectricFields) == 14);
static_assert(recordLength(kPhoneFields) == 28);
static_assert(recordLength(kWaterFields) == 18);
static_assert(recordLength(kCableFields) == 16);

// These objects serve as identities as well as data: utilityRecordOf compares their addresses, so
// a file must be constructed from the very object its bill description refers to.
constexpr FileDecl kGasDecl{"GAS.DAT", "GAS", kGasFields, kGasKeys};
constexpr FileDecl kElectricDecl{"ELEC.DAT", "ELE", kElectricFields, kElectricKeys};
constexpr FileDecl kPhoneDecl{"PHONE.DAT", "PHO", kPhoneFields, kPhoneKeys};
constexpr FileDecl kWaterDecl{"WATER.DAT", "WAT", kWaterFields, kWaterKeys};
constexpr FileDecl kCableDecl{"CABLE.DAT", "CAB", kCableFields, kCableKeys};

// The cost fields of each declaration, by name.
constexpr std::string_view kGasCost[] = {"GAS:AMT"};
constexpr std::string_view kElectricCost[] = {"ELE:AMT"};
constexpr std::string_view kPhoneCost[] = {"PHO:AMTL1", "PHO:L1LDIN", "PHO:L1LDOUT",
                                           "PHO:AMTL2", "PHO:L2LDIN", "PHO:L2LDOUT"};
constexpr std::string_view kWaterCost[] = {"WAT:WAMT", "WAT:SAMT", "WAT:TAMT"};
constexpr std::string_view kCableCost[] = {"CAB:BAMT", "CAB:PAMT1", "CAB:PAMT2"};

// The measures of each declaration, by name.
constexpr std::string_view kGasUnitCost[] = {"GAS:AMT"};
constexpr std::string_view kGasBudget[] = {"GAS:BUD"};
// A part is the sum of its first list less the sum of its second, and an empty second list
// subtracts nothing. A bill of 50.00 against a budget of 60.00 gives a cost less budget of -10.00.
constexpr FigurePart kGasParts[] = {{"budget", kGasBudget, {}, false},
                                    {"cost less budget", kGasCost, kGasBudget, false}};
constexpr std::string_view kElectricUnitCost[] = {"ELE:AMT"};
// The trash amount is part of the bill's cost but is left out here, so the cost of a cubic foot
// rests on water and sewer alone.
constexpr std::string_view kWaterUnitCost[] = {"WAT:WAMT", "WAT:SAMT"};
constexpr std::string_view kWaterWater[] = {"WAT:WAMT"};
constexpr std::string_view kWaterSewer[] = {"WAT:SAMT"};
constexpr std::string_view kWaterTrash[] = {"WAT:TAMT"};
constexpr FigurePart kWaterParts[] = {{"water", kWaterWater, {}, false},
                                      {"sewer", kWaterSewer, {}, false},
                                      {"trash", kWaterTrash, {}, false}};
constexpr std::string_view kPhoneLine1[] = {"PHO:AMTL1", "PHO:L1LDIN", "PHO:L1LDOUT"};
constexpr std::string_view kPhoneLine2[] = {"PHO:AMTL2", "PHO:L2LDIN", "PHO:L2LDOUT"};
constexpr std::string_view kPhoneLongDistance[] = {"PHO:L1LDIN", "PHO:L1LDOUT", "PHO:L2LDIN",
                                                   "PHO:L2LDOUT"};
constexpr FigurePart kPhoneParts[] = {{"line 1", kPhoneLine1, {}, false},
                                      {"line 2", kPhoneLine2, {}, false},
                                      {"long distance", kPhoneLongDistance, {}, true}};
constexpr std::string_view kCableBasic[] = {"CAB:BAMT"};
constexpr std::string_view kCablePremium[] = {"CAB:PAMT1", "CAB:PAMT2"};
constexpr FigurePart kCableParts[] = {{"basic", kCableBasic, {}, false},
                                      {"premium", kCablePremium, {}, false}};

// The CSV columns of each declaration, in the order export writes them.
constexpr TransferColumn kGasTransfer[] = {{"year", "GAS:YEARE"},
                                           {"month", "GAS:MONTH"},
                                           {"amt", "GAS:AMT"},
                                           {"bud", "GAS:BUD"},
                                           {"cuft", "GAS:CUFT"}};
// Column order is independent of stored order: here amt comes before kw, though ELE:KW is stored
// first. Columns find their fields by name.
constexpr TransferColumn kElectricTransfer[] = {{"year", "ELE:YEARE"},
                                                {"month", "ELE:MONTH"},
                                                {"amt", "ELE:AMT"},
                                                {"kw", "ELE:KW"},
                                                {"load", "ELE:LOAD"}};
constexpr TransferColumn kPhoneTransfer[] = {
    {"year", "PHO:YEARE"},    {"month", "PHO:MONTH"},     {"amtl1", "PHO:AMTL1"},
    {"l1ldin", "PHO:L1LDIN"}, {"l1ldout", "PHO:L1LDOUT"}, {"amtl2", "PHO:AMTL2"},
    {"l2ldin", "PHO:L2LDIN"}, {"l2ldout", "PHO:L2LDOUT"}};
constexpr TransferColumn kWaterTransfer[] = {{"year", "WAT:YEARE"}, {"month", "WAT:MONTH"},
                                             {"wamt", "WAT:WAMT"},  {"samt", "WAT:SAMT"},
                                             {"tamt", "WAT:TAMT"},  {"cuft", "WAT:CUFT"}};
constexpr TransferColumn kCableTransfer[] = {{"year", "CAB:YEARE"},
                                             {"month", "CAB:MN"},
                                             {"bamt", "CAB:BAMT"},
                                             {"pamt1", "CAB:PAMT1"},
                                             {"pamt2", "CAB:PAMT2"}};

// Gives the position of a field by its exact name, prefix included, or -1 when there is none.
// Being constexpr, it serves both the static assertions and the run-time lookups.
constexpr int indexIn(const FileDecl& d, std::string_view name) {
  for (size_t i = 0; i < d.fields.size(); ++i)
    if (d.fields[i].name == name) return static_cast<int>(i);
  return -1;
}
constexpr bool allIn(const FileDecl& d, std::span<const std::string_view> names) {
  for (std::string_view n : names)
    if (indexIn(d, n) < 0) return false;
  return true;
}

}  // namespace

constexpr BillDescription kGasBill{kGasDecl,
                                   {"GAS:YEARE", "GAS:MONTH", kGasCost, "GAS:CUFT", "cubic feet",
                                    "cu ft", kGasUnitCost, kGasParts},
                                   kGasTransfer};
constexpr BillDescription kElectricBill{kElectricDecl,
                                        {"ELE:YEARE",
                                         "ELE:MONTH",
                                         kElectricCost,
                                         "ELE:KW",
                                         "kilowatt-hours",
                                         "kWh",
                                         kElectricUnitCost,
                                         {}},
                                        kElectricTransfer};
// Phone bills measure no quantity, so the use, its units and the unit cost are all left empty
// together, as measuresValid demands.
constexpr BillDescription kPhoneBill{
    kPhoneDecl,
    {"PHO:YEARE", "PHO:MONTH", kPhoneCost, "", "", "", {}, kPhoneParts},
    kPhoneTransfer};
constexpr BillDescription kWaterBill{kWaterDecl,
                                     {"WAT:YEARE", "WAT:MONTH", kWaterCost, "WAT:CUFT",
                                      "cubic feet", "cu ft", kWaterUnitCost, kWaterParts},
                                     kWaterTransfer};
constexpr BillDescription kCableBill{
    kCableDecl, {"CAB:YEARE", "CAB:MN", kCableCost, "", "", "", {}, kCableParts}, kCableTransfer};

namespace {

// Every name of a measure is a field of its declaration, and a utility
// with a use has its unit and a unit's cost, one without has neither.
constexpr bool measuresValid(const BillDescription& b) {
  const FileDecl& d = b.decl;
  const Measures& s = b.measures;
  if (indexIn(d, s.year) < 0 || indexIn(d, s.month) < 0 || !allIn(d, s.cost)) return false;
  // Both tests compare emptiness only: the use, its short unit and the unit cost must be all
  // present or all absent.
  if (s.use.empty() != s.unitCost.empty() || s.use.empty() != s.unitShort.empty()) return false;
  if (!s.use.empty() && indexIn(d, s.use) < 0) return false;
  if (!allIn(d, s.unitCost)) return false;
  for (const FigurePart& p : s.parts)
    if (!allIn(d, p.plus) || !allIn(d, p.minus)) return false;
  return true;
}

// The CSV columns carry each field of the record once, the year and the
// month first, each under a name of its own.
constexpr bool transferValid(const BillDescription& b) {
  const FileDecl& d = b.decl;
  const std::span<const TransferColumn> t = b.transfer;
  // Equal counts, together with the loop's checks that each column names a real field and none
  // repeats, prove that no field is left out.
  if (t.size() != d.fields.size() || t.size() < 2) return false;
  if (t[0].field != b.measures.year || t[1].field != b.measures.month) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (indexIn(d, t[i].field) < 0 || t[i].name.empty()) return false;
    // Comparing with earlier columns only is enough, since each pair then meets once.
    for (size_t j = 0; j < i; ++j)
      if (t[j].field == t[i].field || t[j].name == t[i].name) return false;
  }
  return true;
}

// Each utility has its own label, file, prefix and summary slot. (By their
// names: under the sanitizers two objects' addresses are no constants.)
constexpr bool registryValid() {
  for (size_t i = 0; i < kUtilityCount; ++i) {
    const UtilityRecord& u = kUtilities[i];
    if (!measuresValid(*u.bill) || !transferValid(*u.bill)) return false;
    if (u.bill->decl.fields.size() > kMostFields || !rt::fitsFileFormat(u.bill->decl)) return false;
    // Slots in range and, by the loop below, all different must fill 0 to kUtilityCount - 1 with
    // no gap.
    if (u.summarySlot < 0 || u.summarySlot >= static_cast<int>(kUtilityCount)) return false;
    for (size_t j = 0; j < i; ++j) {
      const UtilityRecord& v = kUtilities[j];
      if (v.label == u.label || v.bill->decl.dataName == u.bill->decl.dataName ||
          v.bill->decl.prefix == u.bill->decl.prefix || v.summarySlot == u.summarySlot)
        return false;
    }
  }
  return true;
}
static_assert(registryValid());

}  // namespace

// Resolves the cost names once, so a caller can keep the list and pass it to billCost for record
// after record. The pointers lead into the given file, which must outlive the list. A file whose
// declaration is not in kUtilities gives an empty list, which billCost totals as zero.
std::vector<CostField> costFields(const rt::KeyedFile& file) {
  std::vector<CostField> out;
  const UtilityRecord* u = utilityRecordOf(file.decl());
  if (!u) return out;
  for (std::string_view name : u->bill->measures.cost) {
    // The cast relies on registryValid having found every cost name in its declaration; a -1 would
    // become a huge index.
    const size_t i = static_cast<size_t>(indexIn(file.decl(), name));
    out.push_back({file.fieldUnits()[i], file.decl().fields[i].places});
  }
  return out;
}

rt::Decimal billCost(const std::vector<CostField>& fields) {
  // In units at the places of the first field, while the others have the
  // same (every bill's do): the same sum, without rescaling each time.
  if (fields.empty()) return rt::Decimal();
  const int places = fields[0].places;
  int64_t units = 0;
  for (const CostField& f : fields) {
    // The first field with different places abandons the running total and adds all the fields
    // again as decimals, since raw units of unlike scale cannot be summed. With equal places, 1234
    // and 500 units at two places make 1734, or 17.34.
    if (f.places != places) {
      rt::Decimal cost;
      for (const CostField& g : fields) cost = cost + rt::Decimal::fromUnits(*g.units, g.places);
      return cost;
    }
    units += *f.units;
  }
  return rt::Decimal::fromUnits(units, places);
}

// Searches the cost lists of all utilities, so the name must carry its prefix: AMT alone matches
// nothing, GAS:AMT does.
bool isCostField(std::string_view name) {
  for (const UtilityRecord& u : kUtilities)
    for (std::string_view n : u.bill->measures.cost)
      if (n == name) return true;
  return false;
}

const Measures* measuresOf(const rt::FileDecl& decl) {
  const UtilityRecord* u = utilityRecordOf(decl);
  return u ? &u->bill->measures : nullptr;
}

// Callers must test for -1 before using the result as an index, because a name passed in here has
// not been checked at compile time.
int fieldIndex(const rt::FileDecl& decl, std::string_view name) { return indexIn(decl, name); }

// Pairs each CSV column, in export order, with the live units and the declaration of its field.
// The units belong to the file named by the utility record, whereas costFields works on whichever
// file object it is given.
std::vector<TransferField> transferFields(const UtilityRecord& u) {
  const FileDecl& d = u.bill->decl;
  std::vector<TransferField> out;
  for (const TransferColumn& c : u.bill->transfer) {
    const size_t i = static_cast<size_t>(indexIn(d, c.field));
    out.push_back({c.name, u.file->fieldUnits()[i], &d.fields[i]});
  }
  return out;
}

// Labels are matched exactly, and registryValid keeps them distinct, so the first match is the
// only one. Null means no such utility.
const UtilityRecord* utilityRecordNamed(std::string_view label) {
  for (const UtilityRecord& u : kUtilities)
    if (u.label == label) return &u;
  return nullptr;
}

// Compares addresses, not contents, so an identical copy of a declaration gives null.
const UtilityRecord* utilityRecordOf(const rt::FileDecl& decl) {
  for (const UtilityRecord& u : kUtilities)
    if (&u.bill->decl == &decl) return &u;
  return nullptr;
}

// The order given to bind must be that of kGasFields, because fieldUnits is indexed by table
// position: a swapped pair would be read and stored under each other's names. Binding happens in
// the constructor body, once the fields themselves have been constructed.
GasFile::GasFile() : KeyedFile(kGasDecl) { bind({CUFT, AMT, BUD, YEARE, MONTH}); }
ElectricFile::ElectricFile() : KeyedFile(kElectricDecl) { bind({KW, AMT, YEARE, MONTH, LOAD}); }
PhoneFile::PhoneFile() : KeyedFile(kPhoneDecl) {
  bind({YEARE, MONTH, AMTL1, L1LDIN, L1LDOUT, AMTL2, L2LDIN, L2LDOUT});
}
// CUFT stands between WAMT and SAMT, as in the field table, not last as in the CSV columns.
WaterFile::WaterFile() : KeyedFile(kWaterDecl) { bind({YEARE, MONTH, WAMT, CUFT, SAMT, TAMT}); }
CableFile::CableFile() : KeyedFile(kCableDecl) { bind({YEARE, MN, BAMT, PAMT1, PAMT2}); }

// Within this file these objects are constructed in the order written, after the constexpr tables
// they refer to. Constructors of globals in other source files cannot count on them being ready.
GasFile GAS;
ElectricFile ELE;
PhoneFile PHO;
WaterFile WAT;
CableFile CAB;
Globals GLO;
