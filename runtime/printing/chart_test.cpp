// Charts: values and ticks as written, the text drawing (its glyphs, rows
// and colours, its bars' lengths) and what the SVG document holds. The SVG
// as a browser draws it is checked by the program's tests, through a real
// renderer.
#include "runtime/printing/chart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using rt::Chart;
using rt::Decimal;

Decimal cents(int64_t c) { return Decimal::fromUnits(c, 2); }

TEST(ChartTest, ValuesAreWrittenWithTheirPlacesCommasAndDollar) {
  struct Case {
    Decimal value;
    int places;
    bool money;
    const char* text;
  };
  const Case kCases[] = {
      {cents(0), 2, true, "$0.00"},
      {cents(123456), 2, true, "$1,234.56"},
      {cents(-310), 2, true, "-$3.10"},
      {cents(99999999), 2, true, "$999,999.99"},
      {Decimal::fromUnits(12005, 1), 1, false, "1,200.5"},
      {Decimal(1000000), 0, false, "1,000,000"},
      {Decimal::fromUnits(12345, 5), 4, true, "$0.1235"},  // half away from zero
      {Decimal::fromUnits(-5, 5), 4, true, "-$0.0001"},
      {Decimal::fromUnits(-4, 5), 4, true, "$0.0000"},  // no minus on a zero
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rt::chartValue(c.value, c.places, c.money), c.text);
  }
}

// The axis spans every value and zero in at most five round steps, the
// smallest that do; its ticks are written with the places the step needs.
TEST(ChartTest, AxisHasAFewRoundTicksAroundZeroAndEveryValue) {
  struct Case {
    std::vector<std::optional<Decimal>> values;
    int places;
    bool money;
    std::vector<std::string> ticks;  // from the lowest
  };
  const Case kCases[] = {
      {{cents(12000), cents(10050)}, 2, true, {"$0", "$50", "$100", "$150"}},
      {{cents(12000), cents(-500)}, 2, true, {"-$50", "$0", "$50", "$100", "$150"}},
      {{cents(-3000)}, 2, true, {"-$30", "-$20", "-$10", "$0"}},
      {{cents(500), cents(500)}, 2, true, {"$0", "$1", "$2", "$3", "$4", "$5"}},
      {{cents(1), std::nullopt}, 2, true, {"$0.00", "$0.01"}},
      // Nothing, or only zeros: an axis up to 1.
      {{std::nullopt, std::nullopt},
       2,
       true,
       {"$0.00", "$0.20", "$0.40", "$0.60", "$0.80", "$1.00"}},
      {{cents(0)}, 0, false, {"0", "1"}},
      {{Decimal::fromUnits(1234, 4), Decimal::fromUnits(987, 4)},
       4,
       true,
       {"$0.00", "$0.05", "$0.10", "$0.15"}},
      {{Decimal(1234567890)}, 2, true, {"$0", "$500,000,000", "$1,000,000,000", "$1,500,000,000"}},
      {{Decimal::fromUnits(4335, 1)}, 1, false, {"0", "100", "200", "300", "400", "500"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ticks.back());
    Chart chart;
    chart.places = c.places;
    chart.money = c.money;
    chart.series.push_back({"", c.values, ""});
    const rt::ChartAxis axis = rt::chartAxis(chart, 5);
    std::vector<std::string> ticks;
    for (int k = 0; k <= axis.count(); ++k)
      ticks.push_back(rt::chartTick(axis, axis.low + k * axis.step, c.money));
    EXPECT_EQ(ticks, c.ticks);
  }
}

// A yearly chart with an empty place between two years, as a UTF-8 and as
// an ASCII terminal shows it: eighths on top of the bars in UTF-8, whole
// rows in ASCII.
TEST(ChartTest, TextChartDrawsBarsInEighthsOrWholeRows) {
  Chart chart;
  chart.title = "Water use by year, 90 to 92";
  chart.labels = {"90", "91", "92"};
  chart.places = 0;
  chart.money = false;
  chart.series.push_back({"", {Decimal(1200), std::nullopt, Decimal(433)}, ""});
  std::string why;
  EXPECT_EQ(rt::chartText(chart, {.utf8 = true}, &why),
            "Water use by year, 90 to 92\n"
            "\n"
            "1,500 ┤\n"
            "      │\n"
            "      │\n"
            "      │  ███\n"
            "      │  ███\n"
            "1,000 ┤  ███\n"
            "      │  ███\n"
            "      │  ███\n"
            "      │  ███\n"
            "      │  ███\n"
            "  500 ┤  ███       ▃▃▃\n"
            "      │  ███       ███\n"
            "      │  ███       ███\n"
            "      │  ███       ███\n"
            "      │  ███       ███\n"
            "    0 └────────────────\n"
            "         90   91   92\n");
  EXPECT_EQ(rt::chartText(chart, {.utf8 = false}, &why),
            "Water use by year, 90 to 92\n"
            "\n"
            "1,500 +\n"
            "      |\n"
            "      |\n"
            "      |  ###\n"
            "      |  ###\n"
            "1,000 +  ###\n"
            "      |  ###\n"
            "      |  ###\n"
            "      |  ###\n"
            "      |  ###\n"
            "  500 +  ###\n"
            "      |  ###       ###\n"
            "      |  ###       ###\n"
            "      |  ###       ###\n"
            "      |  ###       ###\n"
            "    0 +----------------\n"
            "         90   91   92\n");
}

// The escapes of a text chart with "{b}", "{y}" and "{0}" for blue, yellow
// and the reset.
std::string marked(std::string text) {
  const std::pair<std::string, std::string> kMarks[] = {
      {"\x1b[34m", "{b}"}, {"\x1b[33m", "{y}"}, {"\x1b[0m", "{0}"}};
  for (const auto& [escape, mark] : kMarks)
    for (size_t at; (at = text.find(escape)) != std::string::npos;)
      text.replace(at, escape.size(), mark);
  return text;
}

// Two series: in colour each has its own; without colour the second is
// drawn with another character, in print too. A negative value hangs below
// the baseline; the legend gives each series' swatch and summary, then the
// note.
TEST(ChartTest, SecondSeriesHasItsOwnColourOrCharacterAndNegativesHangBelow) {
  Chart chart;
  chart.title = "Refunds";
  chart.labels = {"Jan", "Feb"};
  chart.series.push_back({"92", {cents(-1000), cents(2500)}, "total $15.00"});
  chart.series.push_back({"91", {cents(1000), std::nullopt}, "total $10.00"});
  chart.note = "change +50.0%";
  std::string why;
  EXPECT_EQ(marked(rt::chartText(chart, {.utf8 = true, .colour = true}, &why)),
            "Refunds\n"
            "\n"
            " $30 ┤\n"
            "     │\n"
            "     │      {b}██{0}\n"
            "     │      {b}██{0}\n"
            " $20 ┤      {b}██{0}\n"
            "     │      {b}██{0}\n"
            "     │      {b}██{0}\n"
            "     │      {b}██{0}\n"
            " $10 ┤   {y}██{0} {b}██{0}\n"
            "     │   {y}██{0} {b}██{0}\n"
            "     │   {y}██{0} {b}██{0}\n"
            "     │   {y}██{0} {b}██{0}\n"
            "  $0 ┤ {b}██{0}\n"
            "     │ {b}██{0}\n"
            "     │ {b}██{0}\n"
            "     │ {b}██{0}\n"
            "-$10 └───────────\n"
            "       Jan  Feb\n"
            "\n"
            "{b}██{0} 92 total $15.00   {y}██{0} 91 total $10.00   change +50.0%\n");
  const std::string plain = rt::chartText(chart, {.utf8 = true}, &why);
  EXPECT_NE(plain.find(" $10 ┤   ░░ ██\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\n██ 92 total $15.00   ░░ 91 total $10.00   change +50.0%\n"),
            std::string::npos)
      << plain;
  const std::string ascii = rt::chartText(chart, {.utf8 = false}, &why);
  EXPECT_NE(ascii.find(" $10 +   == ##\n"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("  $0 + ##\n"), std::string::npos) << ascii;
  EXPECT_EQ(ascii.find('\x1b'), std::string::npos);
}

// The rows of a bar (column `col` of the text) from the baseline: eighths
// up (positive) or rows down (negative, whole or partial).
int eighthsAt(const std::vector<std::string>& rows, size_t col) {
  int e = 0;
  for (const std::string& row : rows) {
    if (col >= row.size()) continue;
    const unsigned char c = row[col];
    if (c == ' ') continue;
    e += c == '8' ? 8 : c - '0';
  }
  return e;
}

// Every bar of a twelve-month chart is as long as its value, to the nearest
// eighth of a row: measured from the text, against the ticks it shows.
TEST(ChartTest, BarsAreProportionalToTheEighthOfARow) {
  const int64_t kCents[] = {12000, 10050, 1, 6000, 4000, 2499, 2500, 2501, 7, 14999, 8000, 11525};
  Chart chart;
  chart.title = "Gas";
  for (const char* m : {"J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"})
    chart.labels.push_back(m);
  chart.series.push_back({"92", {}, ""});
  for (int64_t c : kCents) chart.series[0].values.push_back(cents(c));
  std::string why;
  const std::string text = rt::chartText(chart, {.utf8 = true}, &why);
  // The plot's rows, each glyph as one character: '1'..'8' for its eighths.
  std::vector<std::string> rows;
  size_t from = text.find("\n\n") + 2;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    std::string line = text.substr(from, end - from);
    if (line.find("└") != std::string::npos) break;
    std::string cells;
    for (size_t i = line.find_first_of("┤│") + 3; i < line.size();) {
      if (line[i] == ' ') {
        cells += ' ';
        ++i;
        continue;
      }
      const unsigned char last = line[i + 2];  // U+2581..U+2588: E2 96 81..88
      cells += static_cast<char>('0' + (last - 0x80));
      i += 3;
    }
    rows.push_back(cells);
  }
  ASSERT_EQ(rows.size(), 15u) << text;  // $0 to $150 in 3 steps of 5 rows
  for (size_t i = 0; i < std::size(kCents); ++i) {
    SCOPED_TRACE(chart.labels[i] + std::to_string(i));
    const int e = eighthsAt(rows, 1 + i * 5 + 1);
    // 15 rows of 8 eighths for $150: each eighth is $1.25, 125 cents.
    EXPECT_LE(std::abs(e * 125 - kCents[i]), 125 / 2) << text;
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(eighthsAt(rows, 1 + i * 5 + 1 + c), e);
  }
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    size_t columns = 0;
    for (size_t i = at; i < end; ++i) columns += (text[i] & 0xC0) != 0x80;
    EXPECT_LE(columns, 80u);
  }
}

// Places that do not fit in 80 columns are refused with the reason; as many
// as fit are drawn, their labels spaced so that they do not run together.
TEST(ChartTest, TextChartRefusesMorePlacesThanFit) {
  Chart chart;
  chart.title = "Years";
  chart.places = 0;
  chart.money = false;
  chart.series.push_back({"", {}, ""});
  for (int y = 0; y < 76; ++y) {
    char label[4];
    std::snprintf(label, sizeof label, "%02d", y);
    chart.labels.push_back(label);
    chart.series[0].values.push_back(Decimal(y));
  }
  std::string why;
  EXPECT_EQ(rt::chartText(chart, {.utf8 = false}, &why), "");
  EXPECT_EQ(why, "76 bars do not fit in 80 columns: at most 75");  // beside "80 +"
  chart.labels.resize(75);
  chart.series[0].values.resize(75);
  const std::string text = rt::chartText(chart, {.utf8 = false}, &why);
  EXPECT_NE(text.find("\n     00 03 06 09 12 "), std::string::npos) << text;
  // The lowest row of bars: every year from 3 on (0, 1 and 2 are under
  // half a row of 5).
  EXPECT_NE(text.find("\n   |    " + std::string(72, '#') + "\n"), std::string::npos) << text;
}

TEST(ChartTest, SvgGivesTheFiguresInWordsAndRefersToNothingOutside) {
  Chart chart;
  chart.title = "Gas cost by month, 92 & 91";
  chart.labels = {"Jan", "Feb"};
  chart.longLabels = {"January", "February"};
  chart.series.push_back({"92", {cents(1250), std::nullopt}, "total $12.50"});
  chart.series.push_back({"91", {cents(-300), cents(4000)}, "total $37.00"});
  chart.note = "change -66.2%";
  const std::string svg = rt::chartSvg(chart);
  EXPECT_EQ(svg, rt::chartSvg(chart));
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u) << svg;
  for (const char* part : {
           "viewBox=\"0 0 720 400\"",
           "<title id=\"title\">Gas cost by month, 92 &amp; 91</title>",
           "<desc id=\"desc\">Gas cost by month, 92 &amp; 91. January: 92 $12.50, 91 -$3.00; "
           "February: 92 no bills, 91 $40.00; 92 total $12.50. 91 total $37.00. change "
           "-66.2%.</desc>",
           "<title>Jan 92: $12.50</title>",
           "<title>Jan 91: -$3.00</title>",
           "<title>Feb 91: $40.00</title>",
           ">$40</text>",
           ">-$10</text>",
           ">Feb</text>",
           ">92 total $12.50</text>",
           ">change -66.2%</text>",
       })
    EXPECT_NE(svg.find(part), std::string::npos) << part << "\n" << svg;
  EXPECT_EQ(svg.find("Feb 92"), std::string::npos);  // an empty place draws no bar
  for (const char* outside : {"href", "<script", "url(", "@import", "<image", "<foreignObject"})
    EXPECT_EQ(svg.find(outside), std::string::npos) << outside;
}

}  // namespace
