#include "runtime/platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the replay scripts and the help file are read with: well-formed
// UTF-8 only, each character with its length.
TEST(DecodeUtf8Test, WellFormedOnly) {
  struct Case {
    std::string bytes;
    size_t length;  // 0: refused
    char32_t u;
  };
  const Case kCases[] = {
      {"A", 1, U'A'},
      {"\xC3\xA9", 2, U'\u00E9'},
      {"\xE2\x95\x90", 3, U'\u2550'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xC3", 0, 0},              // cut short
      {"\xC0\x80", 0, 0},          // overlong
      {"\xE0\x80\xAF", 0, 0},      // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\x80", 0, 0},              // a continuation byte first
      {"\xE2\x28\xA1", 0, 0},      // not a continuation byte
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    char32_t u = 0;
    EXPECT_EQ(rt::decodeUtf8(c.bytes, 0, &u), c.length);
    if (c.length) {
      EXPECT_EQ(u, c.u);
    }
  }
  // A character at an offset, against the end of the text.
  char32_t u = 0;
  EXPECT_EQ(rt::decodeUtf8("ab\xC3\xA9", 2, &u), 2u);
  EXPECT_EQ(rt::decodeUtf8(std::string("ab\xC3\xA9", 3), 2, &u), 0u);
}

}  // namespace
