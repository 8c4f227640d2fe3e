// The store's disk kit (testkit/store/disk_files.h) and what it takes to
// reach the gas file's bills on disk.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "records/records.h"
#include "runtime/store/disk_format.h"
#include "testkit/store/disk_files.h"

namespace filetest {

// Where copy `copy` of gas bill `record` stands in GAS.DAT, and byte `at` of
// the record it holds.
inline uint64_t gasCopyAt(uint32_t record, int copy) {
  const GasFile gas;
  return slotLayout(gas).copyAt(record, copy);
}
inline uint64_t gasRecordByte(uint32_t record, int copy, uint32_t at) {
  return gasCopyAt(record, copy) + rt::SlotCopy::kRecordAt + at;
}

// ---- gas files -------------------------------------------------------------------

struct GasBill {
  int year = 0;
  int month = 0;
  int64_t cents = 0;
  bool operator==(const GasBill&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const GasBill& b) {
  return os << b.year << "/" << b.month << " $" << b.cents / 100 << "." << b.cents % 100;
}

inline void storeGas(GasFile& g, const GasBill& b) {
  g.clear();
  g.YEARE = b.year;
  g.MONTH = b.month;
  g.AMT = rt::Decimal::fromUnits(b.cents, 2);
  g.CUFT = rt::Decimal::fromUnits(b.cents % 100000, 2);
  g.add();
  EXPECT_EQ(rt::errorCode(), 0) << "ADD " << b << ": " << rt::errorText();
}

// The bills of the file in DATE order.
inline std::vector<GasBill> gasByDate(GasFile& g) {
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
