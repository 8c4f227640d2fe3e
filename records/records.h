// The five bill files, their record buffers and keys, and the program's
// shared global variables: all the state the procedures share.
//
// A record buffer is named by its file's prefix and holds the fields by their
// names: GAS.AMT is the field GAS:AMT of GAS.DAT's buffer, GAS.DATE its key
// GAS:DATE. The procedures are named as the program names them, but for
// the gas list, GAS_LIST, whose name would be its record buffer's.
//
// Each utility has one name in the code (types, constants, tables, tests):
// Gas, Electric, Phone, Water, Cable, as in ElectricFile, kElectricFields,
// proc::electric_list. Its label, file and prefix (those of its
// declaration) are its row of kUtilities below, its procedures' names
// (list, form, report, year prompt) its row of proc::kProcedures
// (shell/registry.h); both keep the names the files and the program's
// procedures spell, and the labels the screens show. (The help topics keep
// their names too: elect, updele, updwat.)
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/decimal.h"
#include "runtime/store/keyed_file.h"

using D3_0 = rt::Dec<3, 0>;
using D3_2 = rt::Dec<3, 2>;
using D4_1 = rt::Dec<4, 1>;
using D5_2 = rt::Dec<5, 2>;

// GAS.DAT, 15-byte records.
struct GasFile : rt::KeyedFile {
  D3_2 CUFT;   // gas used, cubic feet
  D5_2 AMT;    // amount of the bill
  D5_2 BUD;    // budget amount
  D3_0 YEARE;  // year, two digits
  D3_0 MONTH;  // month 1..12
  const rt::Key YR{this, 0}, MN{this, 1}, DATE{this, 2};
  GasFile();
};

// ELEC.DAT, 14-byte records.
struct ElectricFile : rt::KeyedFile {
  D4_1 KW;     // kilowatt-hours used
  D5_2 AMT;    // amount of the bill
  D3_0 YEARE;  // year
  D3_0 MONTH;  // month
  D3_2 LOAD;   // load figure
  const rt::Key YR{this, 0}, MN{this, 1}, DATE{this, 2};
  ElectricFile();
};

// PHONE.DAT, 28-byte records.
struct PhoneFile : rt::KeyedFile {
  D3_0 YEARE;
  D3_0 MONTH;
  D5_2 AMTL1;    // line 1 local
  D5_2 L1LDIN;   // line 1 long distance in state
  D5_2 L1LDOUT;  // line 1 long distance out of state
  D5_2 AMTL2;    // line 2 local
  D5_2 L2LDIN;   // line 2 long distance in state
  D5_2 L2LDOUT;  // line 2 long distance out of state
  const rt::Key YR{this, 0}, MN{this, 1}, DATE{this, 2};
  PhoneFile();
};

// WATER.DAT, 18-byte records. DATE refuses duplicates: one bill a month.
struct WaterFile : rt::KeyedFile {
  D3_0 YEARE;
  D3_0 MONTH;
  D5_2 WAMT;  // water charge
  D3_0 CUFT;  // water used, whole cubic feet
  D5_2 SAMT;  // sewer charge
  D5_2 TAMT;  // trash charge
  const rt::Key YR{this, 0}, MN{this, 1}, DATE{this, 2};
  WaterFile();
};

// CABLE.DAT, 16-byte records. The month field is MN, the month key MONTH.
struct CableFile : rt::KeyedFile {
  D3_0 YEARE;
  D3_0 MN;
  D5_2 BAMT;   // basic service
  D5_2 PAMT1;  // premium 1
  D5_2 PAMT2;  // premium 2
  const rt::Key YR{this, 0}, MONTH{this, 1}, DATE{this, 2};
  CableFile();
};

// A string of fixed length, blank padded.
template <size_t N>
struct FixedString {
  char text[N];
  FixedString() { clear(); }
  void clear() { std::fill(text, text + N, ' '); }
  FixedString& operator=(std::string_view s) {
    clear();
    std::copy_n(s.begin(), std::min(s.size(), N), text);
    return *this;
  }
  std::string_view view() const { return std::string_view(text, N); }
};

// The values of GLO.ACTION, the request handed to the next procedure. A
// year prompt sets kChange before it runs its report and looks at it
// afterwards; the information screen sets kNone.
enum Action : int16_t { kNone = 0, kAdd = 1, kChange = 2, kDelete = 3 };

struct Globals {
  int16_t ACTION = kNone;   // request to the next procedure (Action), stored as 16 bits
  FixedString<30> MESSAGE;  // message line of the entry forms
  D3_0 YEAR;                // year chosen for the reports
  int16_t PAGE = 0;         // page counter of the report being printed
  int16_t LINE = 0;         // line counter of the report being printed
};

extern GasFile GAS;
extern ElectricFile ELE;
extern PhoneFile PHO;
extern WaterFile WAT;
extern CableFile CAB;
extern Globals GLO;

// What counts as a bill's cost, for the reports and the summary: the sum of
// the cost fields of its record. The amounts billed are; a gas budget, the
// gas and water used, the kilowatt-hours and the load figure are not.
//
// The cost fields of the record buffer of `file` (a file of one of the
// five declarations), and the cost of the bill they hold. A pass over many
// bills takes the fields once and sums each bill with them.
struct CostField {
  const int64_t* units;
  int places;
};
std::vector<CostField> costFields(const rt::KeyedFile& file);
rt::Decimal billCost(const std::vector<CostField>& fields);
// Whether the field of that name ("GAS:AMT") counts in the cost.
bool isCostField(std::string_view name);

// What the figures over the years count for each utility, beside its cost:
//
//   utility  use (unit)         cost per unit        also
//   gas      GAS:CUFT, cu ft    AMT / CUFT           budget; cost less budget
//   elec     ELE:KW, kWh        AMT / KW
//   water    WAT:CUFT, cu ft    (WAMT + SAMT) / CUFT water, sewer, trash
//   phone    none               none                 line 1, line 2; long
//                                                    distance, a share of the cost
//   cable    none               none                 basic, premium
//
// Trash is a flat charge: it counts in water's cost, not in a unit's. Each
// figure is a sum of fields of the record, less a sum of others; the field
// names are those of the declarations ("GAS:AMT").
struct FigurePart {
  std::string_view name;  // "budget", "long distance"
  std::span<const std::string_view> plus;
  std::span<const std::string_view> minus;
  bool share;  // shown as a percent of the bills' cost, not as money
};
struct Measures {
  std::string_view year, month;                // the fields of the bill's date
  std::span<const std::string_view> cost;      // the cost fields (costFields)
  std::string_view use;                        // the quantity used; "" when none
  std::string_view unitName;                   // "cubic feet", "kilowatt-hours"
  std::string_view unitShort;                  // "cu ft", "kWh"
  std::span<const std::string_view> unitCost;  // what a unit's cost divides
  std::span<const FigurePart> parts;
};
// The most fields a record of the five has (the phone bill's).
inline constexpr size_t kMostFields = 8;
// The measures of the file of `decl` (one of the five declarations); null
// for any other.
const Measures* measuresOf(const rt::FileDecl& decl);
// The index of the field of that name in `decl`; -1 when it has none.
int fieldIndex(const rt::FileDecl& decl, std::string_view name);

// A column of a utility's bills as CSV, as export writes it and import reads
// it: its name there and the record field it carries ("GAS:AMT").
struct TransferColumn {
  std::string_view name;  // "year", "month", "amt"
  std::string_view field;
};

// What the records hold of a utility beside its buffer, defined with its
// declaration: what its figures count, and its CSV columns, which carry
// every field of the record once, the year and the month first.
struct BillDescription {
  const rt::FileDecl& decl;
  Measures measures;
  std::span<const TransferColumn> transfer;
};
extern const BillDescription kGasBill;
extern const BillDescription kElectricBill;
extern const BillDescription kPhoneBill;
extern const BillDescription kWaterBill;
extern const BillDescription kCableBill;

// The five utilities: the one list of them, in the order the program opens
// their files. Every other list of the five derives from it; the
// procedures' part of each (its list, form, report and year prompt) is
// kProcedures in shell/utilities.h, in this order.
struct UtilityRecord {
  std::string_view label;  // "gas": its name to the commands and on the opening status line
  rt::KeyedFile* file;     // its record buffer
  const rt::Key* date;     // year and month: the order of its list and its CSV rows
  const BillDescription* bill;
  // The yearly summary: where it stands in the summary's order, and the
  // key it reads a year's bills through, with the year field in front.
  int summarySlot;
  const rt::Key* summaryKey;
  D3_0* year;
};
// clang-format off
inline constexpr UtilityRecord kUtilities[] = {
    // label   file  date       description     summary: slot, key, year field
    {"gas",   &GAS, &GAS.DATE, &kGasBill,      2, &GAS.DATE, &GAS.YEARE},
    {"elec",  &ELE, &ELE.DATE, &kElectricBill, 3, &ELE.DATE, &ELE.YEARE},
    {"phone", &PHO, &PHO.DATE, &kPhoneBill,    0, &PHO.DATE, &PHO.YEARE},
    {"water", &WAT, &WAT.DATE, &kWaterBill,    1, &WAT.DATE, &WAT.YEARE},
    {"cable", &CAB, &CAB.DATE, &kCableBill,    4, &CAB.YR,   &CAB.YEARE},
};
// clang-format on
inline constexpr size_t kUtilityCount = std::size(kUtilities);

// The five bill files, in the order the program opens them.
inline constexpr auto kBillFiles = [] {
  std::array<rt::KeyedFile*, kUtilityCount> files{};
  for (size_t i = 0; i < kUtilityCount; ++i) files[i] = kUtilities[i].file;
  return files;
}();

// A CSV column of a utility with the field of its record buffer it carries.
struct TransferField {
  std::string_view name;  // "amt"
  int64_t* units;         // the field's units in the record buffer
  const rt::FieldDecl* decl;
};
// The CSV columns of `u`, in its transfer table's order.
std::vector<TransferField> transferFields(const UtilityRecord& u);

// The utility of a label; null when there is none.
const UtilityRecord* utilityRecordNamed(std::string_view label);
// The utility whose file has the declaration `decl`; null for any other.
const UtilityRecord* utilityRecordOf(const rt::FileDecl& decl);
