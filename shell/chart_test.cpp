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

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "records/program_test_support.h"
#include "records/records.h"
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

// The charts' figures are the summary's: each utility's total of a year,
// a month chart's and a year's bar alike (its value in the SVG's words).
TEST_F(ChartCommandTest, FiguresAgreeWithTheSummary) {
  import("water",
         "year,month,wamt,cuft,samt,tamt\n92,1,10.25,45,5.10,3.00\n92,2,11.00,50,5.50,3.00\n");
  import("elec", "year,month,amt,kw\n92,1,50.10,400\n92,3,-4.00,1\n91,12,7.77,20\n");
  struct Case {
    const char* utility;
    const char* year;
  };
  const Case kCases[] = {{"gas", "91"},   {"gas", "92"},  {"gas", "94"},
                         {"water", "92"}, {"elec", "91"}, {"elec", "92"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.utility) + " " + c.year);
    const std::string json = exec({"summary", c.year, "--json"}).out;
    std::string key = "\"";
    key.append(c.utility).append("\": {\"yearly\": \"");
    const size_t at = json.find(key);
    ASSERT_NE(at, std::string::npos) << json;
    const std::string yearly =
        json.substr(at + key.size(), json.find('"', at + key.size()) - at - key.size());
    // (Appended: GCC 12 warns falsely of overlapping copies in "..." + string.)
    std::string total = "\n", bar = "<title>";
    total.append(c.year).append(" total $").append(yearly).append("\n");
    bar.append(c.year).append(": $").append(yearly).append("</title>");
    EXPECT_THAT(chart({c.utility, c.year}).out, HasSubstr(total));
    EXPECT_THAT(chart({c.utility, "--svg", "-"}).out, HasSubstr(bar));
  }
  // Cost per unit: (water + sewer) / cubic feet, trash left out, to 4 places.
  EXPECT_THAT(chart({"water", "92", "--of", "unit"}).out, HasSubstr("\n92 for the year $0.3353\n"));
  EXPECT_THAT(chart({"elec", "92", "--of", "unit", "--svg", "-"}).out,
              HasSubstr("<title>Jan 92: $0.1253</title>"));
}

// ---- SVG ---------------------------------------------------------------

// A PNG file's pixels, as RGB.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::array<int, 3> at(int x, int y) const {
    const size_t i =
        (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};
bool readPng(const fs::path& file, Image* image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, file.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  // Drawn over white where the picture is transparent.
  png_color white{255, 255, 255};
  return png_image_finish_read(&png, &white, image->rgb.data(), 0, nullptr) != 0;
}

std::array<int, 3> rgbOf(const char* hex) {
  const unsigned v = static_cast<unsigned>(std::strtoul(hex + 1, nullptr, 16));
  return {static_cast<int>(v >> 16), static_cast<int>(v >> 8 & 255), static_cast<int>(v & 255)};
}
int distance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The colours the SVG draws with: the two series, and what is not a bar.
const std::array<int, 3> kBlue = rgbOf("#0072b2"), kOrange = rgbOf("#e69f00");
const std::array<int, 3> kNotBars[] = {rgbOf("#ffffff"), rgbOf("#dddddd"), rgbOf("#555555"),
                                       rgbOf("#222222")};

// Whether a pixel is more `colour` than anything else the chart draws: a
// bar's edge counts when the bar covers at least about half of it.
bool painted(const std::array<int, 3>& pixel, const std::array<int, 3>& colour) {
  const int d = distance(pixel, colour);
  for (const auto& other : kNotBars)
    if (distance(pixel, other) <= d) return false;
  const auto& rival = &colour == &kBlue ? kOrange : kBlue;
  return distance(pixel, rival) > d;
}

// The rows of column x painted in `colour`: how many, the first and the last.
struct PaintedRun {
  int count = 0, first = -1, last = -1;
};
PaintedRun paintedRun(const Image& image, int x, const std::array<int, 3>& colour) {
  PaintedRun r;
  for (int y = 0; y < image.height; ++y)
    if (painted(image.at(x, y), colour)) {
      ++r.count;
      if (r.first < 0) r.first = y;
      r.last = y;
    }
  return r;
}

// A bar of the SVG: its place and width, from its rect, and its <title>.
struct SvgBar {
  double x, width;
};
std::map<std::string, SvgBar> barsOf(const std::string& svg) {
  std::map<std::string, SvgBar> bars;
  const std::regex rect(
      "<rect x=\"([0-9.]+)\" y=\"[0-9.]+\" width=\"([0-9.]+)\" height=\"[0-9.]+\">"
      "<title>([^<]*)</title></rect>");
  for (std::sregex_iterator it(svg.begin(), svg.end(), rect), end; it != end; ++it)
    bars[(*it)[3]] = {std::stod((*it)[1]), std::stod((*it)[2])};
  return bars;
}

// Runs a command through the shell: its exit status, what it wrote in *out.
int shell(const std::string& command, std::string* out) {
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[512];
  out->clear();
  while (std::fgets(buf, sizeof buf, p)) *out += buf;
  return ::pclose(p);
}

// The SVG of a monthly chart beside another year and of a yearly chart, as
// a real renderer draws it: well formed; each bar in its series' colour
// where its rect stands, as long as its value against the longest bar's to
// within a pixel, on one baseline (a refund hanging from it); nothing but
// background where a place has no bills and above the bars.
TEST_F(ChartCommandTest, SvgIsWellFormedAndDrawsEachBarWhereItsFigureSays) {
  struct Bar {
    const char* title;
    int64_t cents;
    const std::array<int, 3>* colour;
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<Bar> bars;
    // An empty place: between two bars (their titles), `at` of the way.
    const char* leftOfEmpty;
    const char* rightOfEmpty;
    double at;
  };
  const Case kCases[] = {
      {{"gas", "92", "--vs", "91"},
       {{"Jan 92: $135.00", 13500, &kBlue},
        {"Feb 92: $90.50", 9050, &kBlue},
        {"Apr 92: -$20.00", -2000, &kBlue},
        {"May 92: $40.00", 4000, &kBlue},
        {"Jun 92: $25.00", 2500, &kBlue},
        {"Jan 91: $110.00", 11000, &kOrange},
        {"Feb 91: $95.00", 9500, &kOrange},
        {"Mar 91: $70.00", 7000, &kOrange},
        {"Apr 91: $45.50", 4550, &kOrange},
        {"May 91: $30.00", 3000, &kOrange},
        {"Jun 91: $20.00", 2000, &kOrange}},
       // March of 92: the place before March of 91's bar, a bar's width.
       "Feb 91: $95.00",
       "Mar 91: $70.00",
       0.5},
      {{"gas"},
       {{"91: $370.50", 37050, &kBlue},
        {"92: $270.50", 27050, &kBlue},
        {"94: $12.34", 1234, &kBlue}},
       "92: $270.50",
       "94: $12.34",
       0.5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const fs::path svgFile = root_ / "chart.svg", pngFile = root_ / "chart.png";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--svg", svgFile.string()});
    Outcome o = chart(args);
    ASSERT_EQ(o.status, 0) << o.err;
    testkit::expectWritten(o, "", "");
    const std::string svg = testkit::fileBytes(svgFile);
    // The same bytes on standard output, and again for the same bills.
    std::vector<std::string> toStdout = c.args;
    toStdout.insert(toStdout.end(), {"--svg", "-"});
    EXPECT_EQ(chart(toStdout).out, svg);
    EXPECT_EQ(chart(toStdout, "C").out, svg);  // whatever the locale

    std::string said;
    ASSERT_EQ(shell("xmllint --noout '" + svgFile.string() + "'", &said), 0) << said;
    EXPECT_EQ(said, "");
    ASSERT_EQ(shell("rsvg-convert -o '" + pngFile.string() + "' '" + svgFile.string() + "'", &said),
              0)
        << said << "(tools/deps.sh installs librsvg2-bin)";
    Image image;
    ASSERT_TRUE(readPng(pngFile, &image));
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 400);

    const std::map<std::string, SvgBar> rects = barsOf(svg);
    ASSERT_EQ(rects.size(), c.bars.size()) << svg;
    const Bar* longest = &c.bars[0];
    for (const Bar& b : c.bars)
      if (std::abs(b.cents) > std::abs(longest->cents)) longest = &b;
    auto columnOf = [&](const char* title) {
      const SvgBar& r = rects.at(title);
      return static_cast<int>(r.x + r.width / 2);
    };
    const PaintedRun longestRun = paintedRun(image, columnOf(longest->title), *longest->colour);
    ASSERT_GT(longestRun.count, 100);
    const int baseline = longestRun.last;  // the longest stands above zero
    for (const Bar& b : c.bars) {
      SCOPED_TRACE(b.title);
      ASSERT_EQ(rects.count(b.title), 1u) << svg;
      const PaintedRun run = paintedRun(image, columnOf(b.title), *b.colour);
      const double want =
          static_cast<double>(longestRun.count) * std::abs(b.cents) / std::abs(longest->cents);
      EXPECT_LE(std::abs(run.count - want), 1.0) << run.count << " rows, want " << want;
      // Standing on the baseline, or hanging from it; one run of rows.
      if (b.cents > 0) {
        EXPECT_NEAR(run.last, baseline, 1);
      } else {
        EXPECT_NEAR(run.first, baseline + 1, 1);
      }
      EXPECT_EQ(run.last - run.first + 1, run.count);
      // Background above it, at the top of the plot.
      EXPECT_LE(distance(image.at(columnOf(b.title), 60), kNotBars[0]), 6);
    }
    const double left = rects.at(c.leftOfEmpty).x, right = rects.at(c.rightOfEmpty).x;
    const int empty = static_cast<int>(left + (right - left) * c.at);
    for (const auto* colour : {&kBlue, &kOrange})
      EXPECT_EQ(paintedRun(image, empty, *colour).count, 0) << "a bar where no bills are";
  }
}

// A yearly chart of more years than 80 columns hold: the terminal shows the
// latest that fit and says which are left out, unless the years are
// chosen, when it refuses; the SVG holds them all.
TEST_F(ChartCommandTest, ManyYearsShowTheLatestThatFitUnlessChosen) {
  for (const char* name : {"GAS.DAT", "GAS.K01", "GAS.K02", "GAS.K03"}) fs::remove(data_ / name);
  std::string csv = "year,month,amt,cuft\n";
  for (int y = 1; y <= 99; ++y) {
    char row[32];
    std::snprintf(row, sizeof row, "%02d,1,%d.00,1\n", y, 100 + y * 37 % 500);
    csv += row;
  }
  import("gas", csv);
  Outcome shown = chart({"gas"}, "C");
  ASSERT_EQ(shown.status, 0) << shown.err;
  // "$600 +" beside the axis leaves 73 columns: a year each.
  EXPECT_EQ(shown.out.rfind("Gas cost by year, 27 to 99\n", 0), 0u) << shown.out;
  EXPECT_THAT(shown.out, HasSubstr("\n$600 +"));
  EXPECT_THAT(shown.out, HasSubstr("\n       27 30 33 "));
  EXPECT_THAT(shown.out, HasSubstr("\n\n01 to 26 left out: --from and --to choose the years\n"));
  for (size_t at = 0, end; (end = shown.out.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(end - at, 80u);
  EXPECT_EQ(chart({"gas", "--from", "40"}, "C").out.rfind("Gas cost by year, 40 to 99\n", 0), 0u);

  testkit::expectWritten(chart({"gas", "--from", "01"}, "C"), "",
                         "housetallybook: 99 bars do not fit in 80 columns: at most 73; choose "
                         "fewer years with --from and --to\n");
  const std::string svg = chart({"gas", "--svg", "-"}).out;
  EXPECT_EQ(barsOf(svg).size(), 99u);
  EXPECT_THAT(svg, HasSubstr("<title>01: $137.00</title>"));
}

// A bill of a year the two digits cannot name (a file written by another
// program) is in no year's bar, and said so, as trend says it.
TEST_F(ChartCommandTest, BillsOfAYearOutsideTheTwoDigitsAreLeftOutAndNamed) {
  ASSERT_NO_FATAL_FAILURE(filetest::addGasBillsOutsideTheYears(data_.string()));
  Outcome o = chart({"gas", "--color=never"}, "C");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kYearlyAscii);
  EXPECT_EQ(o.err, "housetallybook: 2 gas bills of a year outside 00 to 99 not counted\n");
}

// ---- refusals -------------------------------------------------------------

// Bad usage is status 2 with the reason and the usage; a utility without
// bills status 1. Either way nothing is written, no file made.
TEST_F(ChartCommandTest, RefusesBadUsageAndAUtilityWithoutBills) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // its first line
  };
  const Case kCases[] = {
      {{"phone", "--of", "use"},
       2,
       "housetallybook chart: phone bills have no use: --of use is for gas, elec and water"},
      {{"cable", "92", "--of", "unit"},
       2,
       "housetallybook chart: cable bills have no use: --of unit is for gas, elec and water"},
      {{"gas", "--of", "price"}, 2, "housetallybook chart: --of is cost, use or unit, not 'price'"},
      {{"gas", "--vs", "91"},
       2,
       "housetallybook chart: --vs sets a year beside YEAR: name YEAR too"},
      {{"gas", "92", "--from", "90"},
       2,
       "housetallybook chart: --from and --to choose the years of a chart without YEAR"},
      {{"gas", "--from", "93", "--to", "91"},
       2,
       "housetallybook chart: --from 93 is after --to 91 (the years run 00 to 99)"},
      {{"gas", "1850"},
       2,
       "housetallybook chart: the year is two digits (92) or four from 1900 to 2099 (1992), not "
       "'1850'"},
      {{"gas", "92", "--vs", "x"},
       2,
       "housetallybook chart: the year is two digits (92) or four from 1900 to 2099 (1992), not "
       "'x'"},
      {{"gas", "--color=sometimes"},
       2,
       "housetallybook chart: --color is auto, always or never, not 'sometimes'"},
      {{"gas", "--svg="},
       2,
       "housetallybook chart: --svg needs a file name (- for standard output)"},
      {{"oil"}, 2, "housetallybook chart: no utility 'oil': gas, elec, phone, water, cable"},
      {{"gas", "92", "93"}, 2, "housetallybook chart: unexpected argument '93'"},
      {{"elec"}, 1, "housetallybook: no elec bills to chart"},
      {{"cable", "92", "--svg", "c.svg"}, 1, "housetallybook: no cable bills to chart"},
      {{"gas", "--svg", "GAS.DAT"},
       1,
       "housetallybook: refusing to write over GAS.DAT, a bill file"},
  };
  const testkit::DirectoryState before = testkit::directoryState(data_);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome o = chart(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.err);
    EXPECT_EQ(o.err.find("\nusage: housetallybook chart UTILITY") != std::string::npos,
              c.status == 2);
    EXPECT_EQ(testkit::directoryState(data_), before);
  }
}

// The chart only reads: under another copy's lock it refuses, touching
// nothing; otherwise it leaves every file as it was, the key files missing
// or not.
TEST_F(ChartCommandTest, ReadsOnlyAndRefusesUnderAnotherCopysLock) {
  const std::vector<std::vector<std::string>> kCharts = {
      {"gas"}, {"gas", "92", "--vs", "91"}, {"gas", "--svg", "-"}};
  fs::remove(data_ / "GAS.K02");
  const testkit::DirectoryState before = testkit::directoryState(data_);
  for (const auto& args : kCharts) {
    SCOPED_TRACE(testing::PrintToString(args));
    Outcome o = chart(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out, "");
    EXPECT_EQ(testkit::directoryState(data_), before);
  }
  rt::DirectoryLock lock;
  ASSERT_EQ(lock.acquire(rt::Env::posix(), data_.string()), 0);
  for (const auto& args : kCharts) {
    SCOPED_TRACE(testing::PrintToString(args));
    testkit::expectWritten(chart(args), "",
                           "housetallybook: another copy of the program is using this directory\n");
  }
  const fs::path out = root_ / "locked.svg";
  Outcome o = chart({"gas", "--svg", out.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(testkit::fileNames(root_).count("locked.svg"), 0u);
  EXPECT_EQ(testkit::directoryState(data_), before);
}

// On a terminal the bars are in colour by themselves, unless NO_COLOR is
// set; --color=never and always decide whatever the terminal.
TEST_F(ChartCommandTest, ColourByItselfOnlyOnATerminalWithoutNoColor) {
  struct Case {
    const char* colour;
    const char* noColor;
    bool coloured;
  };
  const Case kCases[] = {
      {"auto", "", true}, {"auto", "1", false}, {"never", "", false}, {"always", "1", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.colour) + " NO_COLOR=" + c.noColor);
    int fd = -1;
    const pid_t pid = ::forkpty(&fd, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0)
      testkit::becomeProgram(
          testkit::programUnderTest(), {"chart", "gas", "92", std::string("--color=") + c.colour},
          data_, testkit::kNoSearchPath, {{"LC_ALL", "C.UTF-8"}, {"NO_COLOR", c.noColor}});
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_THAT(out, HasSubstr("Gas cost by month, 92"));
    EXPECT_EQ(out.find("\x1b[34m") != std::string::npos, c.coloured) << out;
  }
}

}  // namespace
