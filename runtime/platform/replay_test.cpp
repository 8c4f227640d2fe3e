// The replay script parser: named keys, typed characters, and the errors
// with their line and column.
#include "runtime/platform/replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/platform/keys.h"

namespace rt {
namespace {

using namespace rt::key;

std::vector<int> keysOf(const std::vector<ReplayToken>& tokens) {
  std::vector<int> keys;
  for (const ReplayToken& t : tokens) keys.push_back(t.key);
  return keys;
}

TEST(ReplayScriptTest, NamesAndCharactersBecomeKeysWithTheirPlaces) {
  std::vector<ReplayToken> tokens;
  std::string error;
  ASSERT_TRUE(parseReplay("a<Enter> <DUMP>\n\t<lt><ctrl-x><Shift-F10>\xC3\xA9\xE2\x8C\x82\xC2\xA0",
                          &tokens, &error))
      << error;
  EXPECT_EQ(keysOf(tokens), (std::vector<int>{'a', kEnter, kDumpToken, '<', ctrl('X'), shiftF(10),
                                              0x82, 0x7F, 0xFF}));
  // Blanks, tabs and characters count one column each, however many bytes
  // they take; a name counts its whole length.
  ASSERT_EQ(tokens.size(), 9u);
  EXPECT_EQ(tokens[2].line, 1);
  EXPECT_EQ(tokens[2].col, 10);
  EXPECT_EQ(tokens[3].line, 2);
  EXPECT_EQ(tokens[3].col, 2);
  EXPECT_EQ(tokens[8].col, 27);
}

TEST(ReplayScriptTest, ErrorsNameTheirLineAndColumn) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"ab\n  <nosuch>", "2:3: unknown key name <nosuch>"},
      {"<Enter>\n<Esc x\n", "2:1: '<' without its '>' (type < as <lt>)"},
      {"<Esc <Enter>", "1:1: '<' without its '>' (type < as <lt>)"},
      {"<f13>", "1:1: unknown key name <f13>"},
      {"<f01>", "1:1: unknown key name <f01>"},
      {"x\x01", "1:2: not a character the program can type"},
      {"\xE2\x82\xAC", "1:1: not a character the program can type"},  // the euro sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<ReplayToken> tokens;
    std::string error;
    EXPECT_FALSE(parseReplay(c.script, &tokens, &error));
    EXPECT_EQ(error, c.error);
  }
}

// Bytes that only look like UTF-8 were once decoded as the character they
// spell: an overlong '<' was typed as '<'.
TEST(ReplayScriptTest, BytesThatAreNotUtf8AreRefused) {
  struct Case {
    const char* what;
    const char* bytes;
  } cases[] = {
      {"overlong '<'", "\xC0\xBC"},
      {"overlong '='", "\xC1\xBD"},
      {"overlong in three bytes", "\xE0\x81\xBF"},
      {"overlong in four bytes", "\xF0\x80\x81\xBF"},
      {"a surrogate", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"a lone continuation byte", "\x80"},
      {"cut short", "\xC3"},
      {"no lead byte of UTF-8", "\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ReplayToken> tokens;
    std::string error;
    EXPECT_FALSE(parseReplay(std::string("ab\n c") + c.bytes, &tokens, &error));
    EXPECT_EQ(error, "2:3: not UTF-8");
  }
}

}  // namespace
}  // namespace rt
