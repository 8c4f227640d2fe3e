// What counts as a bill's cost, for every file: the amounts billed, never a
// budget, a quantity used or the year and month.
#include <gtest/gtest.h>

#include "records/records.h"

namespace {

// Sets field i of a record buffer to 10^i units (all distinct, any sum
// tells which fields were added) and returns the sum of those named.
int64_t fillDistinct(rt::KeyedFile& f, std::initializer_list<std::string_view> costs) {
  int64_t want = 0, v = 1;
  for (size_t i = 0; i < f.decl().fields.size(); ++i, v *= 10) {
    *f.fieldUnits()[i] = v;
    for (std::string_view c : costs)
      if (f.decl().fields[i].name == c) want += v * rt::pow10(2 - f.decl().fields[i].places);
  }
  return want;
}

TEST(BillCostTest, TheAmountsBilledOfEachFile) {
  struct Case {
    rt::KeyedFile* file;
    std::initializer_list<std::string_view> costs;
  };
  const Case kCases[] = {
      {&GAS, {"GAS:AMT"}},
      {&ELE, {"ELE:AMT"}},
      {&PHO, {"PHO:AMTL1", "PHO:L1LDIN", "PHO:L1LDOUT", "PHO:AMTL2", "PHO:L2LDIN", "PHO:L2LDOUT"}},
      {&WAT, {"WAT:WAMT", "WAT:SAMT", "WAT:TAMT"}},
      {&CAB, {"CAB:BAMT", "CAB:PAMT1", "CAB:PAMT2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file->decl().dataName));
    const int64_t want = fillDistinct(*c.file, c.costs);
    EXPECT_EQ(billCost(costFields(*c.file)).unitsAt(2), want);
    for (const rt::FieldDecl& f : c.file->decl().fields) {
      bool listed = false;
      for (std::string_view n : c.costs) listed |= n == f.name;
      EXPECT_EQ(isCostField(f.name), listed) << f.name;
    }
    c.file->clear();
  }
}

}  // namespace
