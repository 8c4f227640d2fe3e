/*
 * Table-driven checks of the byte-wise text helpers. Each test walks its rows at run time, then
 * repeats a few cases in a static_assert, so a helper that breaks there, or stops being constexpr,
 * fails the build.
 */
#include "runtime/base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace rt {
namespace {

using namespace std::string_view_literals;

TEST(TextTest, LoweredChangesOnlyCapitalsAToZ) {
  struct Case {
    std::string_view in, out;
  };
  // The sv suffix in the last row keeps all three bytes; a view made from the plain literal would
  // end at the zero byte.
  const Case cases[] = {
      {"", ""},
      {"Elec Bills", "elec bills"},
      {"CTRL-F1", "ctrl-f1"},
      {"already lower 123", "already lower 123"},
      // The neighbours of the capitals in ASCII stay.
      {"@AZ[`az{", "@az[`az{"},
      // Bytes above 127 are no letters, whatever the locale: Latin-1 and
      // UTF-8 capitals pass as they are.
      {"\xC0\xC9\xDE", "\xC0\xC9\xDE"},
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
      {"A\0B"sv, "a\0b"sv},
  };
  // A string_view argument picks the overload returning a string; the char overload is called
  // directly below.
  for (const Case& c : cases) EXPECT_EQ(lowered(c.in), std::string(c.out)) << c.in;
  static_assert(lowered('Q') == 'q' && lowered('q') == 'q' && lowered('5') == '5');
}

TEST(TextTest, CapitalisedRaisesOnlyAFirstSmallAToZ) {
  struct Case {
    std::string_view in, out;
  };
  // The backquote and brace are the ASCII neighbours of a and z, just outside the range that is
  // raised.
  const Case cases[] = {
      {"", ""},         {"gas", "Gas"},         {"move GAS.K02 out", "Move GAS.K02 out"},
      {"Elec", "Elec"}, {"5 bills", "5 bills"}, {"`a", "`a"},
      {"{a", "{a"},     {"été", "été"},
  };
  for (const Case& c : cases) EXPECT_EQ(capitalised(c.in), std::string(c.out)) << c.in;
  static_assert(raised('q') == 'Q' && raised('Q') == 'Q' && raised('@') == '@');
}

TEST(TextTest, BlankAndTrimmedSkipOnlyTheBlanksTheyAreGiven) {
  struct Case {
    std::string_view in, blanks;
    bool blank;
    std::string_view trimmed;
  };
  // For "  gas " the first non-blank is at 2 and the last at 4, so trimmed takes 4 - 2 + 1 = 3
  // bytes.
  const Case cases[] = {
      {"", kBlanks, true, ""},
      {" \t \t", kBlanks, true, ""},
      {"  gas ", kBlanks, false, "gas"},
      {"\t2.50\t", kBlanks, false, "2.50"},
      {" a b ", kBlanks, false, "a b"},  // blanks inside stay
      {"x", kBlanks, false, "x"},
      // Other white space is no blank unless asked for.
      {"\r\n", kBlanks, false, "\r\n"},
      {" \v\f", kBlanks, false, "\v\f"},
      {"\xA0", kBlanks, false, "\xA0"},
      {"\r\n \t", " \t\r\n", true, ""},
      {"\n|cmd \r", " \t\r\n", false, "|cmd"},
      // Spaces alone: a tab is text.
      {"\t", " ", false, "\t"},
      {"  NO HELP\t  ", " ", false, "NO HELP\t"},
      {"    ", " ", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.in << "\" blanks \"" << c.blanks << '"');
    EXPECT_EQ(blank(c.in, c.blanks), c.blank);
    EXPECT_EQ(trimmed(c.in, c.blanks), c.trimmed);
  }
  // The rows pass their blanks explicitly, so only these calls exercise the default argument.
  static_assert(blank(" \t") && !blank(" .") && trimmed(" x\t") == "x");
}

}  // namespace
}  // namespace rt
