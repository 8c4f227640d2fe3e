#include "records/formats.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using rt::Decimal;
using rt::DisplayFormat;
using rt::formatDecimal;

Decimal dec(std::string_view text) {
  Decimal d;
  EXPECT_TRUE(Decimal::parse(text, &d)) << text;
  return d;
}

struct Shown {
  const char* value;
  const DisplayFormat& format;
  const char* shown;
};

// Each row is checked for the value and for its negative, which must look
// the same: no format shows a sign.
const Shown kShown[] = {
    // Worked values.
    {"5.5", fmt::MONEY7, "  $5.50"},
    {"0", fmt::MONEY7, "  $0.00"},
    {"1000", fmt::MONEY7, "*******"},
    {"1234.5", fmt::MONEY9, "$1,234.50"},
    {"123.4", fmt::MONEY9, "  $123.40"},
    {"7", fmt::NUM2, " 7"},
    {"0", fmt::NUM2, " 0"},
    {"-12.5", fmt::MONEY7, " $12.50"},
    {"2.005", fmt::MONEY7, "  $2.01"},
    {"12345.6", fmt::DEC9_1, " 12,345.6"},
    // Rounding up into a digit the format lacks.
    {"999.995", fmt::MONEY7, "*******"},
    {"999.994", fmt::MONEY7, "$999.99"},
    // Below 1000 the comma position is blank or holds the dollar sign.
    {"999.99", fmt::MONEY9, "  $999.99"},
    {"5", fmt::MONEY9, "    $5.00"},
    {"1000", fmt::MONEY9, "$1,000.00"},
    {"9999.99", fmt::MONEY9, "$9,999.99"},
    {"9999.995", fmt::MONEY9, "*********"},
    // Years and months.
    {"5", fmt::NUM2, " 5"},
    {"10", fmt::NUM2, "10"},
    {"99", fmt::NUM2, "99"},
    {"100", fmt::NUM2, "**"},
    {"99.5", fmt::NUM2, "**"},
    {"4.5", fmt::NUM2, " 5"},
    // Page numbers and water cubic-feet totals.
    {"0", fmt::NUM3, "  0"},
    {"12", fmt::NUM3, " 12"},
    {"999", fmt::NUM3, "999"},
    {"1000", fmt::NUM3, "***"},
    // Small money figures.
    {"0.27397260", fmt::MONEY5, "$0.27"},
    {"0", fmt::MONEY5, "$0.00"},
    {"9.99", fmt::MONEY5, "$9.99"},
    {"9.995", fmt::MONEY5, "*****"},
    {"10", fmt::MONEY5, "*****"},
    {"0.5", fmt::MONEY6, " $0.50"},
    {"5", fmt::MONEY6, " $5.00"},
    {"99.99", fmt::MONEY6, "$99.99"},
    {"100", fmt::MONEY6, "******"},
    {"1.05", fmt::MONEY7, "  $1.05"},
    {"1.005", fmt::MONEY7, "  $1.01"},
    {"0.004", fmt::MONEY7, "  $0.00"},
    {"102.88", fmt::MONEY8, " $102.88"},
    {"1234.5", fmt::MONEY8, "$1234.50"},
    {"9999.99", fmt::MONEY8, "$9999.99"},
    {"10000", fmt::MONEY8, "********"},
    // Consumption figures.
    {"0.5", fmt::DEC5_2, " 0.50"},
    {"1.234", fmt::DEC5_2, " 1.23"},
    {"1.235", fmt::DEC5_2, " 1.24"},
    {"99.99", fmt::DEC5_2, "99.99"},
    {"100", fmt::DEC5_2, "*****"},
    {"0", fmt::DEC6_1, "   0.0"},
    {"12.34", fmt::DEC6_1, "  12.3"},
    {"12.35", fmt::DEC6_1, "  12.4"},
    {"1234.5", fmt::DEC6_1, "1234.5"},
    {"9999.95", fmt::DEC6_1, "******"},
    {"0.05", fmt::DEC6_2, "  0.05"},
    {"123.456", fmt::DEC6_2, "123.46"},
    {"999.99", fmt::DEC6_2, "999.99"},
    {"1000", fmt::DEC6_2, "******"},
    {"0", fmt::DEC8_2, "    0.00"},
    {"999.99", fmt::DEC8_2, "  999.99"},
    {"1234.5", fmt::DEC8_2, "1,234.50"},
    {"9999.99", fmt::DEC8_2, "9,999.99"},
    {"10000", fmt::DEC8_2, "********"},
    {"0", fmt::DEC9_1, "      0.0"},
    {"0.05", fmt::DEC9_1, "      0.1"},
    {"999.9", fmt::DEC9_1, "    999.9"},
    {"1000", fmt::DEC9_1, "  1,000.0"},
    {"123456.78", fmt::DEC9_1, "123,456.8"},
    {"999999.9", fmt::DEC9_1, "999,999.9"},
    {"1000000", fmt::DEC9_1, "*********"},
    // The value is taken to 14 significant digits before it is rounded to
    // the format's places.
    {"2.004999999999", fmt::MONEY7, "  $2.00"},    // 13 digits: kept
    {"123.454999999999", fmt::DEC6_2, "123.46"},   // 15 digits: 123.45500000000
    {"999.994999999999", fmt::MONEY7, "*******"},  // 15 digits: 999.99500000000
};

TEST(DisplayFormatTest, ShowsValues) {
  for (const Shown& row : kShown) {
    SCOPED_TRACE(testing::Message() << row.value << " in " << row.format.name);
    const Decimal v = dec(row.value);
    EXPECT_EQ(formatDecimal(v, row.format), row.shown);
    EXPECT_EQ(formatDecimal(-v, row.format), row.shown) << "negated";
  }
}

// The largest value of each format shows its shape; the next unit is too
// wide, and so is half a unit, which rounds up to it.
TEST(DisplayFormatTest, LargestValueShowsTheShape) {
  struct Case {
    const DisplayFormat& format;
    const char* max;
    const char* shape;
  };
  const Case cases[] = {
      {fmt::NUM2, "99", "99"},
      {fmt::NUM3, "999", "999"},
      {fmt::MONEY5, "9.99", "$9.99"},
      {fmt::MONEY6, "99.99", "$99.99"},
      {fmt::MONEY7, "999.99", "$999.99"},
      {fmt::MONEY8, "9999.99", "$9999.99"},
      {fmt::MONEY9, "9999.99", "$9,999.99"},
      {fmt::DEC5_2, "99.99", "99.99"},
      {fmt::DEC6_1, "9999.9", "9999.9"},
      {fmt::DEC6_2, "999.99", "999.99"},
      {fmt::DEC8_2, "9999.99", "9,999.99"},
      {fmt::DEC9_1, "999999.9", "999,999.9"},
  };
  ASSERT_EQ(std::size(cases), std::size(fmt::kAll));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.format.name);
    EXPECT_EQ(c.format.name, fmt::kAll[i].name);
    const Decimal max = dec(c.max);
    const Decimal unit = Decimal::fromUnits(1, c.format.places);
    const Decimal half = Decimal::fromUnits(5, c.format.places + 1);
    const std::string stars(c.format.width, '*');
    EXPECT_EQ(formatDecimal(max, c.format), c.shape);
    EXPECT_EQ(formatDecimal(max + unit, c.format), stars);
    EXPECT_EQ(formatDecimal(max + half, c.format), stars);
    EXPECT_EQ(formatDecimal(max + half - Decimal::fromUnits(1, c.format.places + 2), c.format),
              c.shape);
  }
}

// The reports format through a function made for each format's shape; it
// must give every character the general formatter gives, for values at
// the format's places and at others, negative, near the limits and past
// them, and for a left-aligned format too.
TEST(DisplayFormat, ShapeFunctionsAgreeWithTheGeneralFormatter) {
  std::vector<rt::DisplayFormat> formats(std::begin(fmt::kAll), std::end(fmt::kAll));
  formats.push_back({"LEFT2", 2, 2, 0, false, false, true});
  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;
  };
  const int64_t edges[] = {0,
                           1,
                           9,
                           10,
                           99,
                           100,
                           999,
                           1000,
                           9999,
                           10000,
                           99999,
                           100000,
                           999999,
                           1000000,
                           99999999,
                           123456789,
                           99999999999999,
                           100000000000000,
                           999999999999999};  // the widest a field holds
  for (const rt::DisplayFormat& f : formats) {
    SCOPED_TRACE(f.name);
    const rt::FormatFunction write = rt::formatFunctionFor(f);
    auto check = [&](Decimal v) {
      std::string fast(static_cast<size_t>(f.width), '?');
      write(v, f, fast.data());
      ASSERT_EQ(fast, formatDecimal(v, f)) << v.toString();
    };
    for (int places = 0; places <= 4; ++places) {
      for (int64_t e : edges) {
        check(Decimal::fromUnits(e, places));
        check(Decimal::fromUnits(-e, places));
      }
      for (int i = 0; i < 2000; ++i) {
        const int64_t u = static_cast<int64_t>(next() % 100000000);
        check(Decimal::fromUnits(i % 2 ? -u : u, places));
      }
    }
    // Every whole part a format of up to four digits shows, with the
    // smallest and largest places.
    if (f.digits <= 4) {
      const int64_t scale = rt::pow10(f.places);
      for (int64_t whole = 0; whole < rt::pow10(f.digits); ++whole)
        for (int64_t part : {int64_t{0}, scale - 1}) {
          check(Decimal::fromUnits(whole * scale + part, f.places));
          if (HasFatalFailure()) return;
        }
    }
  }
}

}  // namespace
