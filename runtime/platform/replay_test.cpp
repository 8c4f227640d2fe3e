// The replay script parser: named keys, typed characters, and the errors
// with their line and column.
#include "runtime/platform/replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/base/text.h"
#include "runtime/platform/keys.h"
#include "testkit/files.h"
#include "testkit/scratch_dir.h"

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

// A control letter in a script is the key the keyboard gives for it: the
// terminal sends its control byte, read as the program reads it there.
TEST(ReplayScriptTest, ControlLettersAreTheKeysTheKeyboardGives) {
  struct Case {
    const char* name;
    int key;
  } cases[] = {
      {"<Ctrl-C>", kCtrlBreak}, {"<ctrl-j>", kCtrlEnter}, {"<CTRL-Q>", kCtrlEsc},
      {"<ctrl-h>", kBackspace}, {"<ctrl-i>", kTab},       {"<ctrl-m>", kEnter},
      {"<ctrl-a>", ctrl('A')},  {"<ctrl-u>", ctrl('U')},  {"<ctrl-z>", ctrl('Z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ReplayToken> tokens;
    std::string error;
    ASSERT_TRUE(parseReplay(c.name, &tokens, &error)) << error;
    EXPECT_EQ(keysOf(tokens), std::vector<int>{c.key});
  }
}

// Every key a script can name is a key the program takes (the fuzz targets
// hold the decoder and the parser to isKey), and what is no key is not.
TEST(ReplayScriptTest, EveryNamedKeyIsAKeyAndNothingElseIs) {
  std::vector<std::string> names;
  for (const KeyName& n : kNames) names.emplace_back(n.name);
  for (const KeyFamily& family : kFunctionKeys)
    for (int n = 1; n <= 12; ++n) names.push_back(std::string(family.prefix) + std::to_string(n));
  for (char c = 'a'; c <= 'z'; ++c) {
    names.push_back(std::string("ctrl-") + c);
    names.push_back(std::string("alt-") + c);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::vector<ReplayToken> tokens;
    std::string error;
    ASSERT_TRUE(parseReplay("<" + name + ">", &tokens, &error)) << error;
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_TRUE(isKey(tokens[0].key)) << tokens[0].key;
  }
  for (int code :
       {int{' '}, 255, kEsc, kCtrlSpace, f(12), shiftF(1), ctrl('Z'), alt('A'), kCtrlBreak})
    EXPECT_TRUE(isKey(code)) << code;
  for (int code : {0, 31, 256 + 512, kCtrlPrtSc, f(0), f(13), altF(13), ctrl('A') - 1, alt('Z') + 1,
                   kDumpToken, kCtrlBreak + 1})
    EXPECT_FALSE(isKey(code)) << code;
}

// The tokens a script gives read from `fd` as the program reads them, or
// the error that stopped them.
std::vector<ReplayToken> tokensFrom(ReplayScript& script, std::string* error) {
  std::vector<ReplayToken> tokens;
  for (ReplayToken t; script.next(&t);) tokens.push_back(t);
  *error = script.error();
  return tokens;
}

void expectSameTokens(const std::vector<ReplayToken>& a, const std::vector<ReplayToken>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].key, b[i].key);
    EXPECT_EQ(a[i].line, b[i].line);
    EXPECT_EQ(a[i].col, b[i].col);
  }
}

// A file is read a piece at a time: names and characters that a piece's end
// cuts in two come out as from the whole text, in their places.
TEST(ReplayFileTest, PiecesOfAFileGiveTheTokensOfTheWholeText) {
  testkit::ScratchDir dir("replay");
  // Blanks up to just before each 64 KiB boundary, then a token across it.
  std::string text;
  const char* across[] = {"<Enter>", "\xE2\x8C\x82", "<dump>", "\xC3\xA9", "a<Shift-F10>"};
  for (size_t k = 0; k < std::size(across); ++k) {
    text.append((k + 1) * 65536 - 2 - text.size(), k % 2 ? ' ' : '\n');
    text += across[k];
  }
  std::vector<ReplayToken> whole;
  std::string error;
  ASSERT_TRUE(parseReplay(text, &whole, &error)) << error;
  ASSERT_EQ(whole.size(), 6u);
  const std::string file = (dir.path() / "keys.txt").string();
  testkit::writeFileBytes(file, text);
  std::unique_ptr<ReplayScript> script = openReplay(file, &error);
  ASSERT_TRUE(script) << error;
  expectSameTokens(tokensFrom(*script, &error), whole);
  EXPECT_EQ(error, "");
}

// A file with an error anywhere is refused before a key is taken, with the
// file's name and the error's place; a name too long for any key is shown
// cut short.
TEST(ReplayFileTest, AFileIsCheckedToItsEndFirst) {
  testkit::ScratchDir dir("replay");
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {std::string(200000, 'x') + "\n  <Bogus>", "2:3: unknown key name <Bogus>"},
      {"<Enter>\n<" + std::string(100, 'a') + ">",
       "2:1: unknown key name <" + std::string(40, 'a') + "...>"},
      {std::string(70000, ' ') + "<Esc", "1:70001: '<' without its '>' (type < as <lt>)"},
      {std::string(65535, ' ') + "\xC3", "1:65536: not UTF-8"},
  };
  const std::string file = (dir.path() / "keys.txt").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    testkit::writeFileBytes(file, c.text);
    std::string error;
    EXPECT_FALSE(openReplay(file, &error));
    EXPECT_EQ(error, file + ":" + c.error);
  }
}

// A pipe cannot be read twice: its script is checked as it comes, and an
// error stops the tokens where it stands.
TEST(ReplayFileTest, APipeIsCheckedAsItComes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text = "ab<dump>\n<Esc><nosuch>c";
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  ReplayScript script(fds[0], "-", true);
  EXPECT_FALSE(script.rewind());
  std::string error;
  EXPECT_EQ(keysOf(tokensFrom(script, &error)), (std::vector<int>{'a', 'b', kDumpToken, kEsc}));
  EXPECT_EQ(error, "-:2:6: unknown key name <nosuch>");
  ReplayToken t;
  EXPECT_FALSE(script.next(&t)) << "stopped for good";
}

// The first column of the README's table of keys, one key name a string,
// in lower case ("PgUp, PgDn" is two).
std::vector<std::string> readmeKeys() {
  const auto readme = std::filesystem::path(__FILE__).parent_path() / "../../README.md";
  std::ifstream in(readme);
  std::string line;
  while (std::getline(in, line) && line != "## Keys") {
  }
  std::vector<std::string> keys;
  while (std::getline(in, line) && (line.empty() || line[0] != '#')) {
    if (line.rfind("| ", 0) != 0 || line.rfind("| key |", 0) == 0) continue;
    std::stringstream cell(line.substr(2, line.find(" |", 1) - 2));
    for (std::string name; std::getline(cell >> std::ws, name, ',');) {
      keys.push_back(lowered(name));
    }
  }
  return keys;
}

// The README's table of keys and the program's key names agree: each key the
// table names is a key a script can name, and each named key is in the table
// or knowingly left out.
TEST(KeyNamesTest, TheReadmeKeyTableAndTheKeyNamesAgree) {
  // Words of the table for other names.
  const std::map<std::string, std::vector<std::string>> kWords = {
      {"arrows", {"up", "down", "left", "right"}},
      {"ctrl-c", {"ctrl-break"}},  // Ctrl-C opens the stop window: Ctrl-Break
      {"keypad enter", {"enter"}},
  };
  const std::set<std::string> kLeftOut = {
      // A character: it types itself.
      "space",
      // Keys with no action of their own: they beep, or do what the plain key does.
      "shift-esc", "shift-enter", "shift-backspace", "shift-space", "ctrl-space", "ctrl-backspace",
      "ctrl-left", "ctrl-right",
      // The keypad's operators, which come from the terminal as their characters.
      "kp-star", "kp-minus", "kp-plus", "shift-kp-minus", "shift-kp-plus"};
  const std::vector<std::string> table = readmeKeys();
  ASSERT_FALSE(table.empty()) << "no table under \"## Keys\" in README.md";
  std::set<std::string> documented;
  for (const std::string& word : table) {
    const auto other = kWords.find(word);
    for (const std::string& name :
         other == kWords.end() ? std::vector<std::string>{word} : other->second) {
      SCOPED_TRACE(name);
      std::vector<ReplayToken> tokens;
      std::string error;
      EXPECT_TRUE(parseReplay("<" + name + ">", &tokens, &error)) << error;
      EXPECT_FALSE(kLeftOut.count(name)) << "in the table and in the list of keys left out";
      documented.insert(name);
    }
  }
  for (const key::KeyName& n : key::kNames) {
    EXPECT_TRUE(documented.count(std::string(n.name)) || kLeftOut.count(std::string(n.name)))
        << "<" << n.name << "> is not in the README's table of keys";
  }
}

}  // namespace
}  // namespace rt
