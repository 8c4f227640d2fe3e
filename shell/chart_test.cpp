// housetallybook chart, run as the program itself over bills imported for
// the test: the charts a terminal shows, in UTF-8 and in the C locale, with
// and without colour; the SVG as a real renderer draws it, its pixels read
// back; the refusals and the files left alone.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "runtime/store/directory_lock.h"
#include "runtime/store/env.h"
#include "testkit/files.h"
#include "testkit/program.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testkit::Outcome;

// Gas bills of two years: in 92 two bills in January, none in March, a
// refund in April; in 91 a bill a month for six months.
constexpr const char* kGasCsv =
    "year,month,amt,bud,cuft\n"
    "91,1,110.00,80,40\n"
    "91,2,95.00,80,35\n"
    "91,3,70.00,80,25\n"
    "91,4,45.50,80,15\n"
    "91,5,30.00,80,10\n"
    "91,6,20.00,80,5\n"
    "92,1,120.00,90,44\n"
    "92,1,15.00,0,6\n"
    "92,2,90.50,90,30\n"
    "92,4,-20.00,90,1\n"
    "92,5,40.00,90,12\n"
    "92,6,25.00,90,8\n"
    "94,7,12.34,0,3\n";

class ChartCommandTest : public testkit::ProgramTest {
 protected:
  ChartCommandTest() { deadline_ = 20; }

  void import(const std::string& utility, const std::string& csv) {
    testkit::writeFileBytes(root_ / "in.csv", csv);
    Outcome o = exec({"import", utility, (root_ / "in.csv").string()});
    ASSERT_EQ(o.status, 0) << o.err;
  }
  void SetUp() override { import("gas", kGasCsv); }

  // The chart in a locale: "C.UTF-8" or "C".
  Outcome chart(const std::vector<std::string>& args, const std::string& locale = "C.UTF-8") {
    env_ = {{"LC_ALL", locale}, {"NO_COLOR", ""}};
    std::vector<std::string> all = {"chart"};
    all.insert(all.end(), args.begin(), args.end());
    return exec(all);
  }
};

// The escapes of a chart with "{b}", "{y}" and "{0}" for blue, yellow and
// the reset; and the same text without them.
std::string marked(std::string text) {
  const std::pair<std::string, std::string> kMarks[] = {
      {"\x1b[34m", "{b}"}, {"\x1b[33m", "{y}"}, {"\x1b[0m", "{0}"}};
  for (const auto& [escape, mark] : kMarks)
    for (size_t at; (at = text.find(escape)) != std::string::npos;)
      text.replace(at, escape.size(), mark);
  return text;
}
std::string unmarked(std::string text) {
  for (const char* mark : {"{b}", "{y}", "{0}"})
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
  return text;
}

// The charts of these bills, as the program draws them (verified by hand:
// each bar's length against the ticks, in eighths of a row in UTF-8 and in
// whole rows in ASCII and for the other year without colour).
constexpr const char* kMonthly =
    "Gas cost by month, 92\n"
    "\n"
    "$150 ┤\n"
    "     │  ▆▆▆\n"
    "     │  ███\n"
    "     │  ███\n"
    "$100 ┤  ███  ▂▂▂\n"
    "     │  ███  ███\n"
    "     │  ███  ███\n"
    "     │  ███  ███\n"
    " $50 ┤  ███  ███            ▂▂▂\n"
    "     │  ███  ███            ███\n"
    "     │  ███  ███            ███  ███\n"
    "     │  ███  ███            ███  ███\n"
    "  $0 ┤                 ███\n"
    "     │                 ▀▀▀\n"
    "     │\n"
    "     │\n"
    "-$50 └─────────────────────────────────────────────────────────────\n"
    "        Jan  Feb  Mar  Apr  May  Jun  Jul  Aug  Sep  Oct  Nov  Dec\n"
    "\n"
    "92 total $270.50\n";
constexpr const char* kMonthlyAscii =
    "Gas cost by month, 92\n"
    "\n"
    "$150 +\n"
    "     |  ###\n"
    "     |  ###\n"
    "     |  ###\n"
    "$100 +  ###\n"
    "     |  ###  ###\n"
    "     |  ###  ###\n"
    "     |  ###  ###\n"
    " $50 +  ###  ###\n"
    "     |  ###  ###            ###\n"
    "     |  ###  ###            ###  ###\n"
    "     |  ###  ###            ###  ###\n"
    "  $0 +                 ###\n"
    "     |                 ###\n"
    "     |\n"
    "     |\n"
    "-$50 +-------------------------------------------------------------\n"
    "        Jan  Feb  Mar  Apr  May  Jun  Jul  Aug  Sep  Oct  Nov  Dec\n"
    "\n"
    "92 total $270.50\n";
constexpr const char* kVs =
    "Gas cost by month, 92 beside 91\n"
    "\n"
    "$150 ┤\n"
    "     │ ▆▆\n"
    "     │ ██\n"
    "     │ ██░░\n"
    "$100 ┤ ██░░ ▂▂░░\n"
    "     │ ██░░ ██░░\n"
    "     │ ██░░ ██░░   ░░\n"
    "     │ ██░░ ██░░   ░░\n"
    " $50 ┤ ██░░ ██░░   ░░   ░░ ▂▂\n"
    "     │ ██░░ ██░░   ░░   ░░ ██\n"
    "     │ ██░░ ██░░   ░░   ░░ ██░░ ██░░\n"
    "     │ ██░░ ██░░   ░░   ░░ ██░░ ██░░\n"
    "  $0 ┤                ██\n"
    "     │                ▀▀\n"
    "     │\n"
    "     │\n"
    "-$50 └─────────────────────────────────────────────────────────────\n"
    "       Jan  Feb  Mar  Apr  May  Jun  Jul  Aug  Sep  Oct  Nov  Dec\n"
    "\n"
    "██ 92 total $270.50   ░░ 91 total $370.50   change from 91: -27.0%\n";
constexpr const char* kVsAscii =
    "Gas cost by month, 92 beside 91\n"
    "\n"
    "$150 +\n"
    "     | ##\n"
    "     | ##\n"
    "     | ##==\n"
    "$100 + ##==   ==\n"
    "     | ##== ##==\n"
    "     | ##== ##==   ==\n"
    "     | ##== ##==   ==\n"
    " $50 + ##== ##==   ==   ==\n"
    "     | ##== ##==   ==   == ##\n"
    "     | ##== ##==   ==   == ##== ##==\n"
    "     | ##== ##==   ==   == ##== ##==\n"
    "  $0 +                ##\n"
    "     |                ##\n"
    "     |\n"
    "     |\n"
    "-$50 +-------------------------------------------------------------\n"
    "       Jan  Feb  Mar  Apr  May  Jun  Jul  Aug  Sep  Oct  Nov  Dec\n"
    "\n"
    "## 92 total $270.50   == 91 total $370.50   change from 91: -27.0%\n";
constexpr const char* kVsColour =
    "Gas cost by month, 92 beside 91\n"
    "\n"
    "$150 ┤\n"
    "     │ {b}▆▆{0}\n"
    "     │ {b}██{0}\n"
    "     │ {b}██{0}{y}▆▆{0}\n"
    "$100 ┤ {b}██{0}{y}██{0} {b}▂▂{0}{y}▅▅{0}\n"
    "     │ {b}██{0}{y}██{0} {b}██{0}{y}██{0}\n"
    "     │ {b}██{0}{y}██{0} {b}██{0}{y}██{0}   {y}▅▅{0}\n"
    "     │ {b}██{0}{y}██{0} {b}██{0}{y}██{0}   {y}██{0}\n"
    " $50 ┤ {b}██{0}{y}██{0} {b}██{0}{y}██{0}   {y}██{0}   {y}▅▅{0} {b}▂▂{0}\n"
    "     │ {b}██{0}{y}██{0} {b}██{0}{y}██{0}   {y}██{0}   {y}██{0} {b}██{0}{y}▃▃{0}\n"
    "     │ {b}██{0}{y}██{0} {b}██{0}{y}██{0}   {y}██{0}   {y}██{0} {b}██{0}{y}██{0} "
    "{b}██{0}{y}▅▅{0}\n"
    "     │ {b}██{0}{y}██{0} {b}██{0}{y}██{0}   {y}██{0}   {y}██{0} {b}██{0}{y}██{0} "
    "{b}██{0}{y}██{0}\n"
    "  $0 ┤                {b}██{0}\n"
    "     │                {b}▀▀{0}\n"
    "     │\n"
    "     │\n"
    "-$50 └─────────────────────────────────────────────────────────────\n"
    "       Jan  Feb  Mar  Apr  May  Jun  Jul  Aug  Sep  Oct  Nov  Dec\n"
    "\n"
    "{b}██{0} 92 total $270.50   {y}██{0} 91 total $370.50   change from 91: -27.0%\n";
constexpr const char* kYearly =
    "Gas cost by year, 91 to 94\n"
    "\n"
    "$400 ┤\n"
    "     │  ▇▇▇\n"
    "     │  ███\n"
    "     │  ███\n"
    "$300 ┤  ███\n"
    "     │  ███  ▇▇▇\n"
    "     │  ███  ███\n"
    "     │  ███  ███\n"
    "$200 ┤  ███  ███\n"
    "     │  ███  ███\n"
    "     │  ███  ███\n"
    "     │  ███  ███\n"
    "$100 ┤  ███  ███\n"
    "     │  ███  ███\n"
    "     │  ███  ███\n"
    "     │  ███  ███       ▄▄▄\n"
    "  $0 └─────────────────────\n"
    "        91   92   93   94\n";
constexpr const char* kYearlyAscii =
    "Gas cost by year, 91 to 94\n"
    "\n"
    "$400 +\n"
    "     |  ###\n"
    "     |  ###\n"
    "     |  ###\n"
    "$300 +  ###\n"
    "     |  ###  ###\n"
    "     |  ###  ###\n"
    "     |  ###  ###\n"
    "$200 +  ###  ###\n"
    "     |  ###  ###\n"
    "     |  ###  ###\n"
    "     |  ###  ###\n"
    "$100 +  ###  ###\n"
    "     |  ###  ###\n"
    "     |  ###  ###\n"
    "     |  ###  ###\n"
    "  $0 +---------------------\n"
    "        91   92   93   94\n";

// Each chart in each locale, with and without colour. A chart in colour
// whose series are drawn alike with and without it is the chart without
// colour with escapes around its bars; the other year of a UTF-8 chart is
// drawn in eighths in colour and in whole rows of another character without.
TEST_F(ChartCommandTest, TerminalChartsInEachLocaleWithAndWithoutColour) {
  struct Case {
    std::vector<std::string> args;
    const char* locale;
    const char* colour;
    const char* want;  // with the escapes marked; or, coloured, without them
  };
  const Case kCases[] = {
      {{"gas", "92"}, "C.UTF-8", "never", kMonthly},
      {{"gas", "92"}, "C", "never", kMonthlyAscii},
      {{"gas", "92"}, "C.UTF-8", "always", kMonthly},
      {{"gas", "92"}, "C", "always", kMonthlyAscii},
      {{"gas", "92", "--vs", "91"}, "C.UTF-8", "never", kVs},
      {{"gas", "92", "--vs", "91"}, "C", "never", kVsAscii},
      {{"gas", "92", "--vs", "91"}, "C.UTF-8", "always", kVsColour},
      {{"gas", "92", "--vs", "91"}, "C", "always", kVsAscii},
      {{"gas"}, "C.UTF-8", "never", kYearly},
      {{"gas"}, "C", "never", kYearlyAscii},
      {{"gas"}, "C.UTF-8", "always", kYearly},
      {{"gas"}, "C", "always", kYearlyAscii},
      // auto: standard output here is a pipe, not a terminal.
      {{"gas", "92", "--vs", "91"}, "C.UTF-8", "auto", kVs},
      {{"gas"}, "C", "auto", kYearlyAscii},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = c.args;
    args.push_back(std::string("--color=") + c.colour);
    SCOPED_TRACE(testing::PrintToString(args) + " in " + c.locale);
    Outcome o = chart(args, c.locale);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::string out = marked(o.out);
    const bool coloured = std::string(c.colour) == "always";
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape left unmarked";
    EXPECT_EQ(out.find("{b}") != std::string::npos, coloured);
    EXPECT_EQ(std::string(c.want).find('{') != std::string::npos ? out : unmarked(out), c.want);
    // Within 80 columns and 24 rows.
    const std::string plain = unmarked(out);
    size_t rows = 0;
    for (size_t at = 0, end; (end = plain.find('\n', at)) != std::string::npos; at = end + 1) {
      ++rows;
      size_t columns = 0;
      for (size_t i = at; i < end; ++i) columns += (plain[i] & 0xC0) != 0x80;
      EXPECT_LE(columns, 80u);
    }
    EXPECT_LE(rows, 24u);
  }
}

}  // namespace
