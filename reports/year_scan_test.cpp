// The reports read only the chosen year's bills, positioned by the key; the
// bytes printed and the summary's figures must be those of a reading of the
// whole file. Run in-process on files with bills of many years.
#include "reports/year_scan.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "records/records.h"
#include "reports/report_test_support.h"
#include "reports/utility_report.h"
#include "reports/year_summary.h"

namespace {

using report_test::cents;

// fill() writes through the same global record buffers that the scans later read into, so a test
// must fill first and scan afterwards.
class YearScanTest : public report_test::ReportTest {
 protected:
  // Bills of every utility over years -7 to 99, in a shuffled order, with
  // several bills of some months (one a month for water).
  void fill() {
    // The seed is fixed, so a failing run can be repeated with the same bills.
    std::mt19937 rng(7);
    // Ten years of thirteen months, 0 to 12, give 130 pairs. The years below zero sort before year
    // 0 and check that the key orders by value.
    std::vector<std::pair<int, int>> dates;
    for (int y : {-7, -1, 0, 1, 5, 50, 90, 91, 92, 99})
      for (int m = 0; m <= 12; ++m) dates.push_back({y, m});
    // Adding the bills out of date order keeps a keyed reading from passing merely because the
    // file was written in that order.
    std::shuffle(dates.begin(), dates.end(), rng);
    auto amount = [&] { return cents(static_cast<int64_t>(rng() % 99999)); };
    for (auto [y, m] : dates) {
      // Months 0, 4, 8 and 12 get two bills, so a year has 9 + 4 * 2 = 17 bills of gas,
      // electricity, phone and cable, and 13 of water.
      for (int copy = 0; copy < (m % 4 == 0 ? 2 : 1); ++copy) {
        GAS.clear();
        GAS.YEARE = y, GAS.MONTH = m, GAS.AMT = amount(), GAS.BUD = amount();
        GAS.CUFT = cents(rng() % 99999);
        GAS.add();
        ELE.clear();
        ELE.YEARE = y, ELE.MONTH = m, ELE.AMT = amount();
        ELE.KW = rt::Decimal::fromUnits(rng() % 99999, 1);
        ELE.LOAD = cents(rng() % 9999);
        ELE.add();
        PHO.clear();
        PHO.YEARE = y, PHO.MONTH = m, PHO.AMTL1 = amount(), PHO.L2LDOUT = amount();
        PHO.add();
        CAB.clear();
        CAB.YEARE = y, CAB.MN = m, CAB.BAMT = amount(), CAB.PAMT2 = amount();
        CAB.add();
      }
      WAT.clear();
      WAT.YEARE = y, WAT.MONTH = m, WAT.WAMT = amount(), WAT.SAMT = amount();
      WAT.CUFT = static_cast<int>(rng() % 999);
      WAT.add();
      // ASSERT_EQ needs a function that returns void, as fill() does; on failure it leaves fill()
      // alone and the calling test goes on.
      ASSERT_EQ(rt::errorCode(), 0);
    }
  }

  std::string printed(const proc::UtilityReport& report, proc::YearReading reading) {
    proc::runUtilityReport(report, reading);
    return takePrinted();
  }
};

struct NamedReport {
  const char* name;
  proc::UtilityReport (*report)();
};
const NamedReport kReports[] = {{"phone", proc::teleReport},
                                {"water", proc::waterReport},
                                {"gas", proc::gasReport},
                                {"electric", proc::electReport},
                                {"cable", proc::cableReport}};

// Years 98 and -8 have no bills: a keyed scan of 98 meets year 99 first and ends, and one of -8
// meets -7.
TEST_F(YearScanTest, ReportsPrintTheSameBytesAsAReadingOfTheWholeFile) {
  fill();
  for (int year : {-7, -1, 0, 1, 5, 50, 91, 99, 98, -8}) {
    for (const NamedReport& r : kReports) {
      GLO.YEAR = year;
      const std::string whole = printed(r.report(), proc::YearReading::kWholeFile);
      const std::string keyed = printed(r.report(), proc::YearReading::kByKey);
      EXPECT_EQ(keyed, whole) << r.name << " report of year " << year;
      // Two empty outputs would compare equal, so the size shows that something was printed, even
      // for a year without bills.
      EXPECT_GT(keyed.size(), 100u);
    }
  }
}

TEST_F(YearScanTest, SummaryAddsUpTheSameAsAReadingOfTheWholeFile) {
  fill();
  for (int year : {-7, 0, 5, 91, 99, 42}) {
    const proc::YearSummary whole = proc::addUpYear(year, nullptr, proc::YearReading::kWholeFile);
    const proc::YearSummary keyed = proc::addUpYear(year, nullptr, proc::YearReading::kByKey);
    for (size_t u = 0; u < whole.utility.size(); ++u) {
      EXPECT_EQ(keyed.utility[u].yearly, whole.utility[u].yearly) << year << " utility " << u;
      EXPECT_EQ(keyed.utility[u].daily, whole.utility[u].daily) << year << " utility " << u;
    }
    EXPECT_EQ(keyed.grand.yearly, whole.grand.yearly) << year;
    EXPECT_EQ(keyed.grand.monthly, whole.grand.monthly) << year;
    // No bill is of year 42. Checking for zero catches an error that both readings share, which
    // comparing them cannot.
    if (year == 42) {
      EXPECT_EQ(keyed.grand.yearly, rt::Decimal(0));
    }
  }
}

// Both readings leave no bill out: the year's bills are all counted.
TEST_F(YearScanTest, ReadsEveryBillOfTheYearAndNoOther) {
  fill();
  // The lowest year, one in the middle and the highest: a keyed scan of 99 ends at the end of the
  // file, not at a later year's bill.
  for (int year : {-7, 0, 99}) {
    // The expected count comes from a plain loop over the file without YearScan, so a bill that
    // both readings leave out would show.
    int expected = 0;
    SET(GAS.DATE);
    while (!GAS.eof()) {
      GAS.next();
      if (GAS.YEARE.value() == rt::Decimal(year)) ++expected;
    }
    for (bool whole : {true, false}) {
      // The constructor positions the file, so each reading needs a scan of its own.
      proc::YearScan scan(GAS.DATE, GAS.YEARE, year,
                          whole ? proc::YearReading::kWholeFile : proc::YearReading::kByKey);
      int n = 0;
      while (scan.next()) {
        EXPECT_EQ(GAS.YEARE.value(), rt::Decimal(year));
        ++n;
      }
      EXPECT_EQ(n, expected) << year << (whole ? " whole" : " keyed");
    }
  }
}

}  // namespace
