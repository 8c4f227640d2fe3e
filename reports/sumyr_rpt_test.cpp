// The yearly summary, run in-process on scripted keys: its prompt, the
// progress window as the bills are added up, and the summary window.
#include <string>
#include <vector>

#include "records/records.h"
#include "reports/procedures.h"
#include "reports/report_test_support.h"
#include "runtime/platform/keys.h"
#include "runtime/windows/screen_manager.h"
#include "testkit/screen_text.h"

namespace {

using namespace rt::key;
using report_test::cents;
using testkit::cp437Text;

const std::string kBlock(1, '\xB2');

class SummaryTest : public report_test::ReportTest {
 protected:
  // Year 5: thirteen phone bills of 11.50, one water bill of 28.00 (and 50
  // cubic feet), two gas bills of 85.00 together (and a budget), no
  // electric bill, one cable bill of 40.00; other years around them.
  void fill(int64_t phoneLine1 = 1000) {
    for (int m = 1; m <= 13; ++m) {
      PHO.clear();
      PHO.YEARE = 5, PHO.MONTH = m > 12 ? 3 : m;
      PHO.AMTL1 = cents(phoneLine1), PHO.L2LDOUT = cents(150);
      PHO.add();
    }
    PHO.clear();
    PHO.YEARE = 6, PHO.MONTH = 1, PHO.AMTL1 = cents(99999);
    PHO.add();
    WAT.clear();
    WAT.YEARE = 5, WAT.MONTH = 2, WAT.WAMT = cents(2000), WAT.SAMT = cents(500);
    WAT.TAMT = cents(300), WAT.CUFT = 50;
    WAT.add();
    for (int64_t amt : {4000, 4500}) {
      GAS.clear();
      GAS.YEARE = 5, GAS.MONTH = 1, GAS.AMT = cents(amt), GAS.BUD = cents(5000);
      GAS.add();
    }
    ELE.clear();
    ELE.YEARE = 4, ELE.MONTH = 12, ELE.AMT = cents(7777);
    ELE.add();
    CAB.clear();
    CAB.YEARE = 6, CAB.MN = 1, CAB.BAMT = cents(9999);
    CAB.add();
    CAB.clear();
    CAB.YEARE = 5, CAB.MN = 1, CAB.BAMT = cents(2500), CAB.PAMT1 = cents(1000);
    CAB.PAMT2 = cents(500);
    CAB.add();
  }
};

TEST_F(SummaryTest, PromptWindow) {
  GLO.YEAR = 91;
  run(proc::SUMYR_RPT, {kEnter, kRight, kEsc, kEsc, kEsc});
  ASSERT_GE(terminal_.atKeys.size(), 2u);
  const rt::Screen& year = terminal_.atKeys[0];
  const rt::Screen& menu = terminal_.atKeys[1];
  EXPECT_EQ(cp437Text(year, 11, 13, 55), "\xC9" + std::string(53, '\xCD') + "\xBB");
  EXPECT_EQ(cp437Text(year, 14, 13, 55), "\xC8" + std::string(53, '\xCD') + "\xBC");
  EXPECT_EQ(cp437Text(year, 12, 20, 41), "Please Enter The Year For This Report: 91");
  EXPECT_EQ(cp437Text(year, 13, 16, 49), "Enter Report Destination:          Screen Printer");
  EXPECT_EQ(year.at(11, 13).attr, 0x30);
  EXPECT_EQ(year.at(13, 16).attr, 0x3F);
  EXPECT_EQ(year.at(13, 51).attr, 0x31);
  // The highlight starts on "Screen" while no destination is chosen.
  EXPECT_EQ(menu.at(13, 51).attr, rt::reverse(0x31));
  EXPECT_EQ(menu.at(13, 58).attr, 0x31);
  EXPECT_EQ(menu.at(12, 59).attr, 0x34);
  // The shadow is blank; its outer corners are left alone.
  for (int r = 12; r <= 15; ++r) EXPECT_EQ(year.at(r, 68), (rt::Cell{' ', 0x08})) << r;
  EXPECT_EQ(cp437Text(year, 15, 14, 55), std::string(55, ' '));
  EXPECT_EQ(year.at(15, 30).attr, 0x08);
  EXPECT_EQ(year.at(11, 68), under_.at(11, 68));
  EXPECT_EQ(year.at(15, 13), under_.at(15, 13));
  EXPECT_EQ(screen(), under_);
  EXPECT_EQ(takePrinted(), "");
}

TEST_F(SummaryTest, ProgressBarGrowsATickPerBill) {
  fill();
  run(proc::SUMYR_RPT, {'5', kEnter, kEnter, 'x'});
  // 13 phone, 1 water, 2 gas and 1 cable bills of the year: a tick each.
  const auto& ticks = terminal_.atTicks;
  ASSERT_EQ(ticks.size(), 17u);
  const rt::Screen& first = ticks[0];
  EXPECT_EQ(cp437Text(first, 8, 31, 20), "Summary Calculations");
  EXPECT_EQ(cp437Text(first, 18, 31, 20), "Summary Calculations");
  EXPECT_EQ(cp437Text(first, 12, 28, 27), "Processing Totals For: 195 ");
  EXPECT_EQ(cp437Text(first, 13, 26, 31), "Compiling: Phone Bills         ");
  EXPECT_EQ(first.at(7, 23).ch, 0xC9);
  EXPECT_EQ(first.at(9, 23).ch, 0xC7);
  EXPECT_EQ(first.at(17, 58).ch, 0xB6);
  EXPECT_EQ(first.at(7, 23).attr, 0x4B);
  EXPECT_EQ(first.at(8, 31).attr, 0x4F);
  EXPECT_EQ(first.at(12, 28).attr, 0x47);
  EXPECT_EQ(first.at(12, 51).attr, 0x4E);
  EXPECT_EQ(first.at(13, 37).attr, 0x4E);
  EXPECT_EQ(first.at(14, 29).attr, 0x0A);
  EXPECT_EQ(first.at(8, 59).attr, 0x08);
  EXPECT_EQ(first.at(8, 59).ch, under_.at(8, 59).ch);
  EXPECT_EQ(first.at(20, 40).ch, under_.at(20, 40).ch);
  EXPECT_EQ(first.at(7, 59), under_.at(7, 59));
  EXPECT_EQ(first.at(20, 23), under_.at(20, 23));
  auto bar = [](int n) {
    std::string b;
    for (int i = 0; i < n; ++i) b += kBlock;
    return b + std::string(25 - n, ' ');
  };
  struct Tick {
    int index, bar;
    const char* utility;
  };
  for (const Tick& t :
       {Tick{0, 2, "Phone Bills"}, Tick{5, 12, "Phone Bills"}, Tick{11, 24, "Phone Bills"},
        Tick{12, 24, "Phone Bills"}, Tick{13, 2, "Water Bills"}, Tick{15, 4, "Gas Bills  "},
        Tick{16, 2, "Cable Bills"}}) {
    EXPECT_EQ(cp437Text(ticks[t.index], 14, 29, 25), bar(t.bar)) << "tick " << t.index;
    EXPECT_EQ(cp437Text(ticks[t.index], 13, 37, 11), t.utility) << "tick " << t.index;
  }
}

TEST_F(SummaryTest, SummaryWindowShowsTheYearsFigures) {
  fill();
  run(proc::SUMYR_RPT, {'5', kEnter, kEnter, 'x'});
  const rt::Screen& s = terminal_.atKeys.back();
  EXPECT_EQ(terminal_.beeps, 1);
  EXPECT_EQ(cp437Text(s, 7, 29, 23), "Yearly Summary For 195 ");
  EXPECT_EQ(cp437Text(s, 9, 21, 39), "Utility    Yearly      Monthly    Daily");
  EXPECT_EQ(cp437Text(s, 10, 32, 27), "Total         Avg       Avg");
  const char* rows[] = {
      "Phone:     $149.50     $12.46     $0.41",  // 13 x 11.50
      "Water:      $28.00      $2.33     $0.08",  // not the cubic feet
      "Gas:        $85.00      $7.08     $0.23",  // not the budget
      "Electric:    $0.00      $0.00     $0.00", "Cable:      $40.00      $3.33     $0.11",
  };
  for (int r = 0; r < 5; ++r) EXPECT_EQ(cp437Text(s, 11 + r, 21, 39), rows[r]) << r;
  EXPECT_EQ(cp437Text(s, 16, 21, 39), std::string(39, '\xDF'));
  EXPECT_EQ(cp437Text(s, 17, 21, 39), "Totals:    $302.50     $25.21     $0.83");
  EXPECT_EQ(cp437Text(s, 19, 28, 25), "Press Any Key To Continue");
  EXPECT_EQ(s.at(6, 18).ch, 0xC9);
  EXPECT_EQ(s.at(8, 18).ch, 0xC7);
  EXPECT_EQ(s.at(18, 62).ch, 0xB6);
  EXPECT_EQ(s.at(6, 18).attr, 0x71);
  EXPECT_EQ(s.at(7, 29).attr, 0x7F);
  EXPECT_EQ(s.at(7, 50).attr, 0x7F);
  EXPECT_EQ(s.at(9, 21).attr, 0x78);
  EXPECT_EQ(s.at(11, 31).attr, 0x74);
  EXPECT_EQ(s.at(17, 54).attr, 0x74);
  EXPECT_EQ(s.at(16, 21).attr, 0x75);
  EXPECT_EQ(s.at(19, 28).attr, 0x7E);
  EXPECT_EQ(s.at(7, 63).attr, 0x08);
  EXPECT_EQ(s.at(21, 30).attr, 0x08);
  // Blanks between the headings, names and figures take the window's colour;
  // those inside a heading or a figure take theirs.
  auto inside = [](int row, int col) {
    struct Span {
      int rowFrom, rowTo, colFrom, colTo;
      uint8_t attr;
    };
    const Span kSpans[] = {
        {9, 9, 32, 59, 0x78},   {10, 10, 32, 58, 0x78}, {11, 15, 31, 38, 0x74},
        {11, 15, 43, 49, 0x74}, {11, 15, 54, 59, 0x74}, {17, 17, 31, 38, 0x74},
        {17, 17, 42, 49, 0x74}, {17, 17, 54, 59, 0x74},
    };
    for (const Span& x : kSpans)
      if (row >= x.rowFrom && row <= x.rowTo && col >= x.colFrom && col <= x.colTo) return x.attr;
    return uint8_t{0x71};
  };
  for (int row = 9; row <= 17; ++row) {
    for (int col = 19; col <= 61; ++col) {
      if (s.at(row, col).ch == ' ') {
        EXPECT_EQ(s.at(row, col).attr, inside(row, col)) << row << "," << col;
      }
    }
  }
  EXPECT_EQ(s.at(6, 63), under_.at(6, 63));
  EXPECT_EQ(s.at(21, 18), under_.at(21, 18));
  EXPECT_EQ(screen(), under_) << "every window closes when the summary returns";
  EXPECT_EQ(takePrinted(), "");
}

// A yearly total too large for the window shows asterisks; the averages
// computed from it are still right.
TEST_F(SummaryTest, FiguresTooLargeForTheWindowShowAsterisks) {
  fill(92000);  // 13 x 921.50 = 11,979.50
  run(proc::SUMYR_RPT, {'5', kEnter, kEnter, 'x'});
  const rt::Screen& s = terminal_.atKeys.back();
  EXPECT_EQ(cp437Text(s, 11, 21, 39), "Phone:    ********    $998.29    $32.82");
  EXPECT_EQ(cp437Text(s, 17, 21, 39), "Totals:   ********   $1011.04    $33.24");
}

struct Way {
  const char* what;
  std::vector<int> keys;
  bool printed;
};

TEST_F(SummaryTest, WaysThroughThePrompt) {
  const Way ways[] = {
      {"Esc in the year returns", {kEsc}, false},
      {"the first Esc undoes the typing", {'7', kEsc, kEsc}, false},
      // Esc in the destination goes on into the year; Esc there backs out of
      // both, and the year is asked for again.
      {"Esc in the destination goes back to the year", {'7', kEnter, kEsc, kEsc, kEsc}, false},
      // Completing the year again goes on with the destination last
      // chosen: none the first time, which prints.
      {"back to the year and on prints", {'7', kEnter, kEsc, kEnter}, true},
      {"the printer chosen", {'7', kEnter, kRight, kEnter}, true},
      {"the screen chosen", {'7', kEnter, kRight, kLeft, kEnter, 'x'}, false},
      // The menu does not wrap: Tab past its last item leaves it with no
      // choice made, which prints.
      {"the destination menu does not wrap", {'7', kEnter, kRight, kTab}, true},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    run(proc::SUMYR_RPT, w.keys);
    const std::string printed = takePrinted();
    EXPECT_EQ(printed.find("YEARLY SUMMARY REPORT") != std::string::npos, w.printed);
    EXPECT_EQ(screen(), under_);
  }
}

// The year 0 is a year like any other here.
TEST_F(SummaryTest, YearZeroIsAccepted) {
  PHO.clear();
  PHO.YEARE = 0, PHO.MONTH = 1, PHO.AMTL1 = cents(1200);
  PHO.add();
  GLO.YEAR = 44;
  run(proc::SUMYR_RPT, {'0', kEnter, kEnter, 'x'});
  const rt::Screen& s = terminal_.atKeys.back();
  EXPECT_EQ(cp437Text(s, 7, 29, 23), "Yearly Summary For 190 ");
  EXPECT_EQ(cp437Text(s, 11, 21, 39), "Phone:      $12.00      $1.00     $0.03");
}

}  // namespace
