// The figures over the years against bills worked out by hand, for each
// utility, and against the yearly summary's adding-up of the same files.
#include "reports/figures.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "records/records.h"
#include "reports/report_test_support.h"
#include "reports/year_summary.h"

namespace {

using report_test::cents;

// A field of a bill: its name without the prefix and its value as typed.
struct Value {
  const char* field;
  const char* text;
};
using Bill = std::vector<Value>;

// Stores a bill in `file`: every field not named is zero.
void store(rt::KeyedFile& file, const Bill& bill) {
  file.clear();
  for (const Value& v : bill) {
    const std::string name = std::string(file.decl().prefix) + ":" + v.field;
    const int i = fieldIndex(file.decl(), name);
    ASSERT_GE(i, 0) << name;
    rt::Decimal d;
    ASSERT_TRUE(rt::Decimal::parse(v.text, &d)) << v.text;
    *file.fieldUnits()[static_cast<size_t>(i)] =
        d.unitsAt(file.decl().fields[static_cast<size_t>(i)].places);
  }
  file.add();
  ASSERT_EQ(rt::errorCode(), 0);
}

std::string text(const std::optional<rt::Decimal>& d) { return d ? d->toString() : "none"; }

// A year's figures as worked out by hand: "none" where there is none.
struct Year {
  int year;
  int64_t bills;
  const char* cost;
  const char* use;
  const char* perUnit;
  std::vector<const char*> parts;  // money, or a percent for a share
  int costliest;
};

struct Case {
  const char* name;
  rt::KeyedFile* file;
  std::vector<Bill> bills;
  std::vector<Year> years;
  int64_t outside;
};

class FiguresTest : public report_test::ReportTest {};

TEST_F(FiguresTest, YearlyFiguresOfEachUtilityAsWorkedOutByHand) {
  const Case kCases[] = {
      {"gas",
       &GAS,
       {
           // 91: one bill.
           {{"YEARE", "91"}, {"MONTH", "11"}, {"AMT", "10.50"}, {"BUD", "12"}, {"CUFT", "5"}},
           // 92: two bills in January, one of them negative, and a February.
           {{"YEARE", "92"}, {"MONTH", "1"}, {"AMT", "20"}, {"BUD", "15"}, {"CUFT", "6"}},
           {{"YEARE", "92"}, {"MONTH", "2"}, {"AMT", "30.25"}, {"BUD", "15"}, {"CUFT", "7"}},
           {{"YEARE", "92"}, {"MONTH", "1"}, {"AMT", "-5"}, {"CUFT", "3"}},
           // 93: no gas used: no cost per unit.
           {{"YEARE", "93"}, {"MONTH", "4"}, {"AMT", "1"}},
           // A month the forms would not take counts in its year; a year
           // outside 00..99 in none.
           {{"YEARE", "94"}, {"MONTH", "13"}, {"AMT", "2.22"}, {"CUFT", "1"}},
           {{"YEARE", "-1"}, {"MONTH", "1"}, {"AMT", "99"}, {"CUFT", "1"}},
       },
       {
           {91, 1, "10.50", "5.00", "2.1000", {"12.00", "-1.50"}, 11},
           {92, 3, "45.25", "16.00", "2.8281", {"30.00", "15.25"}, 2},
           {93, 1, "1.00", "0.00", "none", {"0.00", "1.00"}, 4},
           {94, 1, "2.22", "1.00", "2.2200", {"0.00", "2.22"}, 0},
       },
       1},
      {"elec",
       &ELE,
       {
           {{"YEARE", "92"}, {"MONTH", "3"}, {"AMT", "33.33"}, {"KW", "100"}, {"LOAD", "9"}},
           {{"YEARE", "92"}, {"MONTH", "4"}, {"AMT", "66.67"}, {"KW", "200.5"}},
           {{"YEARE", "0"}, {"MONTH", "12"}, {"AMT", "-4"}, {"KW", "0"}},
       },
       {
           {0, 1, "-4.00", "0.0", "none", {}, 12},
           {92, 2, "100.00", "300.5", "0.3328", {}, 4},
       },
       0},
      {"water",
       &WAT,
       {
           {{"YEARE", "92"},
            {"MONTH", "1"},
            {"WAMT", "10"},
            {"SAMT", "5"},
            {"TAMT", "3"},
            {"CUFT", "7"}},
           {{"YEARE", "93"}, {"MONTH", "6"}, {"TAMT", "3"}},
       },
       {
           // Trash is a flat charge: in the cost, not in a unit's.
           {92, 1, "18.00", "7", "2.1429", {"10.00", "5.00", "3.00"}, 1},
           {93, 1, "3.00", "0", "none", {"0.00", "0.00", "3.00"}, 6},
       },
       0},
      {"phone",
       &PHO,
       {
           {{"YEARE", "92"},
            {"MONTH", "1"},
            {"AMTL1", "20"},
            {"L1LDIN", "1.50"},
            {"L1LDOUT", "2.50"},
            {"AMTL2", "10"},
            {"L2LDIN", ".25"},
            {"L2LDOUT", ".75"}},
           {{"YEARE", "93"}, {"MONTH", "2"}, {"AMTL1", "5"}, {"L1LDIN", "-5"}},
       },
       {
           // Long distance: 5.00 of 35.00.
           {92, 1, "35.00", "0", "none", {"24.00", "11.00", "14.3"}, 1},
           // A cost of zero: no share.
           {93, 1, "0.00", "0", "none", {"0.00", "0.00", "none"}, 2},
       },
       0},
      {"cable",
       &CAB,
       {
           {{"YEARE", "92"}, {"MN", "5"}, {"BAMT", "30"}, {"PAMT1", "10"}, {"PAMT2", "5.55"}},
           {{"YEARE", "92"}, {"MN", "7"}, {"BAMT", "30"}, {"PAMT1", "10"}, {"PAMT2", "5.55"}},
       },
       {
           // Two months of the same cost: the first is the costliest.
           {92, 2, "91.10", "0", "none", {"60.00", "31.10"}, 5},
       },
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const Bill& b : c.bills) store(*c.file, b);
    proc::UtilityFigures f(*c.file);
    f.addUp(c.file->key(2));
    EXPECT_EQ(f.outside(), c.outside);
    EXPECT_EQ(f.hasUse(), c.file != &PHO && c.file != &CAB);
    std::vector<int> years;
    for (const Year& y : c.years) {
      SCOPED_TRACE(y.year);
      years.push_back(y.year);
      const proc::BillSums& s = f.year(y.year);
      EXPECT_EQ(s.bills, y.bills);
      EXPECT_EQ(f.cost(s).toString(), y.cost);
      EXPECT_EQ(f.hasUse() ? f.use(s).toString() : "0", y.use);
      EXPECT_EQ(text(f.costPerUnit(s)), y.perUnit);
      ASSERT_EQ(f.measures().parts.size(), y.parts.size());
      for (size_t i = 0; i < y.parts.size(); ++i)
        EXPECT_EQ(f.measures().parts[i].share ? text(f.share(s, i)) : f.part(s, i).toString(),
                  y.parts[i])
            << f.measures().parts[i].name;
      EXPECT_EQ(f.costliestMonth(y.year), y.costliest);
    }
    EXPECT_EQ(f.yearsWithBills(), years);
  }
}

// A month's sums are those of its bills: two in a month add up, the year
// is its months together.
TEST_F(FiguresTest, MonthsHoldTheirBillsAndMakeUpTheYear) {
  store(GAS, {{"YEARE", "92"}, {"MONTH", "1"}, {"AMT", "20"}, {"BUD", "15"}, {"CUFT", "6"}});
  store(GAS, {{"YEARE", "92"}, {"MONTH", "1"}, {"AMT", "-5"}, {"CUFT", "3"}});
  store(GAS, {{"YEARE", "92"}, {"MONTH", "12"}, {"AMT", "7.01"}, {"CUFT", "1.5"}});
  store(GAS, {{"YEARE", "93"}, {"MONTH", "1"}, {"AMT", "100"}, {"CUFT", "1"}});
  proc::UtilityFigures f(GAS);
  f.addUp(GAS.DATE);
  EXPECT_EQ(f.month(92, 1).bills, 2);
  EXPECT_EQ(f.cost(f.month(92, 1)).toString(), "15.00");
  EXPECT_EQ(f.use(f.month(92, 1)).toString(), "9.00");
  EXPECT_EQ(text(f.costPerUnit(f.month(92, 1))), "1.6667");
  EXPECT_EQ(f.month(92, 2).bills, 0);
  EXPECT_EQ(text(f.costPerUnit(f.month(92, 2))), "none");
  EXPECT_EQ(f.cost(f.month(92, 12)).toString(), "7.01");
  proc::BillSums months;
  for (int m = 1; m <= 12; ++m) months += f.month(92, m);
  EXPECT_EQ(months.bills, f.year(92).bills);
  EXPECT_EQ(months.units, f.year(92).units);
  EXPECT_EQ(f.yearsWithBills(93, 99), std::vector<int>{93});
  EXPECT_EQ(f.yearsWithBills(0, 91), std::vector<int>{});
}

TEST(FigureArithmeticTest, ChangesPerDayAndPerMonthRoundHalfAwayFromZero) {
  struct Case {
    int64_t before, now;  // cents
    const char* change;
  };
  const Case kChanges[] = {
      {1000, 1500, "50.0"},
      {1500, 1000, "-33.3"},
      {300, 100, "-66.7"},
      {0, 500, "none"},
      {-1000, -500, "50.0"},
      {-1000, 500, "150.0"},
      {800, 900, "12.5"},
      {2000, 2001, "0.1"},
      {2000, 1999, "-0.1"},
      {3000, 3001, "0.0"},
      {1, 9999999999, "999999999800.0"},
  };
  for (const Case& c : kChanges)
    EXPECT_EQ(text(proc::percentChange(cents(c.before), cents(c.now))), c.change)
        << c.before << " to " << c.now;
  EXPECT_EQ(proc::perDay(cents(36500)).toString(), "1.00");
  EXPECT_EQ(proc::perDay(cents(182)).toString(), "0.00");     // 0.0049...
  EXPECT_EQ(proc::perDay(cents(183)).toString(), "0.01");     // 0.0050...
  EXPECT_EQ(proc::perMonth(cents(-18)).toString(), "-0.02");  // -0.015
  EXPECT_EQ(proc::perMonth(cents(1234)).toString(), "1.03");
}

// Every year's cost is the yearly summary's for that year, on files of
// many years with bills in random order.
TEST_F(FiguresTest, YearlyCostsAreTheSummarys) {
  std::mt19937 rng(19);
  for (int n = 0; n < 400; ++n) {
    const int y = static_cast<int>(rng() % 12) * 8, m = 1 + static_cast<int>(rng() % 12);
    auto amount = [&] { return cents(static_cast<int64_t>(rng() % 200000) - 100000); };
    GAS.clear();
    GAS.YEARE = y, GAS.MONTH = m, GAS.AMT = amount(), GAS.BUD = amount(), GAS.CUFT = cents(5);
    GAS.add();
    ELE.clear();
    ELE.YEARE = y, ELE.MONTH = m, ELE.AMT = amount();
    ELE.add();
    PHO.clear();
    PHO.YEARE = y, PHO.MONTH = m, PHO.AMTL1 = amount(), PHO.L2LDOUT = amount();
    PHO.add();
    WAT.clear();
    WAT.YEARE = y, WAT.MONTH = n % 12 + 1, WAT.WAMT = amount(), WAT.TAMT = amount();
    WAT.add();  // a second bill of a month is refused, as the form refuses it
    CAB.clear();
    CAB.YEARE = y, CAB.MN = m, CAB.BAMT = amount(), CAB.PAMT2 = amount();
    CAB.add();
  }
  // In the summary's order.
  rt::KeyedFile* const files[] = {&PHO, &WAT, &GAS, &ELE, &CAB};
  std::vector<proc::UtilityFigures> figures;
  for (rt::KeyedFile* f : files) {
    figures.emplace_back(*f);
    figures.back().addUp(f->key(0));
  }
  for (int y = 1; y < proc::kFigureYears; ++y) {
    const proc::YearSummary sum = proc::addUpYear(y);
    rt::Decimal total;
    for (size_t u = 0; u < figures.size(); ++u) {
      const rt::Decimal cost = figures[u].cost(figures[u].year(y));
      EXPECT_EQ(cost, sum.utility[u].yearly) << "year " << y << " utility " << u;
      EXPECT_EQ(proc::perDay(cost), sum.utility[u].daily) << "year " << y << " utility " << u;
      EXPECT_EQ(proc::perMonth(cost), sum.utility[u].monthly) << "year " << y;
      total = total + cost;
    }
    EXPECT_EQ(total, sum.grand.yearly) << "year " << y;
  }
}

}  // namespace
