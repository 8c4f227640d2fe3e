// A gas file for the store's tests, declared as the program declares its
// own (GAS.DAT, 15-byte records, keys by year, month and date), and what it
// takes to reach its bills on disk. The helpers take either gas file.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "runtime/base/decimal.h"
#include "runtime/store/disk_format.h"
#include "runtime/store/file_decl.h"
#include "runtime/store/keyed_file.h"
#include "testkit/store/disk_files.h"

namespace filetest {

inline constexpr rt::FieldDecl kGasFields[] = {{"GAS:CUFT", 3, 2},
                                               {"GAS:AMT", 5, 2},
                                               {"GAS:BUD", 5, 2},
                                               {"GAS:YEARE", 3, 0},
                                               {"GAS:MONTH", 3, 0}};
inline constexpr rt::KeyDecl kGasKeys[] = {
    {"GAS:YR", {3}, 1, true}, {"GAS:MN", {4}, 1, true}, {"GAS:DATE", {3, 4}, 2, true}};
inline constexpr rt::FileDecl kGasDecl{"GAS.DAT", "GAS", kGasFields, kGasKeys};

struct GasRecordFile : rt::KeyedFile {
  rt::Dec<3, 2> CUFT;
  rt::Dec<5, 2> AMT;
  rt::Dec<5, 2> BUD;
  rt::Dec<3, 0> YEARE;
  rt::Dec<3, 0> MONTH;
  const rt::Key YR{this, 0}, MN{this, 1}, DATE{this, 2};
  GasRecordFile() : KeyedFile(kGasDecl) { bind({CUFT, AMT, BUD, YEARE, MONTH}); }
};

// Where copy `copy` of gas bill `record` stands in GAS.DAT, and byte `at` of
// the record it holds.
inline uint64_t gasCopyAt(uint32_t record, int copy) {
  const GasRecordFile gas;
  return slotLayout(gas).copyAt(record, copy);
}
inline uint64_t gasRecordByte(uint32_t record, int copy, uint32_t at) {
  return gasCopyAt(record, copy) + rt::SlotCopy::kRecordAt + at;
}

// ---- gas bills -------------------------------------------------------------------

struct GasBill {
  int year = 0;
  int month = 0;
  int64_t cents = 0;
  bool operator==(const GasBill&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const GasBill& b) {
  return os << b.year << "/" << b.month << " $" << b.cents / 100 << "." << b.cents % 100;
}

template <class Gas>
void storeGas(Gas& g, const GasBill& b) {
  g.clear();
  g.YEARE = b.year;
  g.MONTH = b.month;
  g.AMT = rt::Decimal::fromUnits(b.cents, 2);
  g.CUFT = rt::Decimal::fromUnits(b.cents % 100000, 2);
  g.add();
  EXPECT_EQ(rt::errorCode(), 0) << "ADD " << b << ": " << rt::errorText();
}

// The bills of the file in DATE order.
template <class Gas>
std::vector<GasBill> gasByDate(Gas& g) {
  std::vector<GasBill> out;
  g.set(g.DATE);
  while (!g.eof() && out.size() < 100000) {
    g.next();
    out.push_back(
        {static_cast<int>(g.YEARE.units()), static_cast<int>(g.MONTH.units()), g.AMT.units()});
  }
  return out;
}

}  // namespace filetest
