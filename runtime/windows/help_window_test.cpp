// The help window on a virtual screen, with scripted keys, a temporary
// current directory and PATH.
#include "runtime/windows/help_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "runtime/windows/help.h"
#include "testkit/files.h"
#include "testkit/scratch_dir.h"
#include "testkit/screen_text.h"
#include "testkit/scripted_terminal.h"

namespace fs = std::filesystem;

namespace {

using namespace rt::key;
using testkit::cp437Rows;
using testkit::cp437Text;
using testkit::shows;
using testkit::writeFileBytes;

// The help window's text area: rows 4 to 19, from column 8, 66 wide.
constexpr int kTextTop = 4, kTextBottom = 19, kTextLeft = 8, kTextWidth = 66;
std::string textRow(const rt::Screen& s, int row) {
  std::string t = cp437Text(s, row, kTextLeft, kTextWidth);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

// Runs in a fresh temporary directory as the current directory, with a
// help file named util.hlp not yet looked for, and a screen full of varied
// characters and colours with the cursor shown.
class HelpWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    fs::current_path(dir_.path());
    if (const char* path = std::getenv("PATH")) oldPath_ = path;
    rt::Console::install(&term_);
    rt::Screen& s = rt::Console::get().screen();
    for (int r = 1; r <= rt::kRows; ++r)
      for (int c = 1; c <= rt::kCols; ++c)
        s.at(r, c) = rt::Cell{static_cast<uint8_t>('!' + (r * 7 + c) % 90),
                              static_cast<uint8_t>((r * 3 + c) % 256)};
    s.showCursor(12, 34);
    before_ = s;
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    if (oldPath_) ::setenv("PATH", oldPath_->c_str(), 1);
  }

  // Shows the topic with these keys; the terminal tells what was shown.
  testkit::ScriptedTerminal& run(std::string_view topic, const std::vector<int>& keys) {
    term_.script(keys);
    rt::showHelp(help_, topic);
    EXPECT_TRUE(term_.keys.empty()) << "the window closed before the script ended";
    return term_;
  }

  rt::Screen& screen() { return rt::Console::get().screen(); }

  testkit::ScratchDir dir_{"help"};
  rt::HelpFile help_{"util.hlp"};
  fs::path oldCwd_;
  std::optional<std::string> oldPath_;
  testkit::ScriptedTerminal term_;
  rt::Screen before_;
};

const std::string kTwoTopics =
    "# A comment before the first topic\n"
    "# @topic hidden is no topic\n"
    "@topic main\n"
    "\n"
    "The main menu.\n"
    "# not a comment inside a topic\n"
    "\n"
    "@topic Second Another screen\n"
    "Text of the second topic.\n";

TEST_F(HelpWindowTest, MessagesWhenThereIsNoHelp) {
  struct Case {
    const char* what;
    const char* fileName;  // the help file's name, "" for none
    bool fileThere;
    const char* topic;
    const char* message;
  } cases[] = {
      {"no help file named", "", true, "main", "No help is available"},
      {"the file nowhere", "util.hlp", false, "main", "Help file cannot be found"},
      {"topic not in the file", "util.hlp", true, "nosuch", "No help for this topic can be found"},
      {"no topic", "util.hlp", true, "", "No help for this topic can be found"},
      {"a comment is no topic", "util.hlp", true, "hidden", "No help for this topic can be found"},
      {"a name cut short", "util.hlp", true, "mai", "No help for this topic can be found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("PATH", dir_.path().c_str(), 1);  // only the current directory, again
    fs::remove("util.hlp");
    if (c.fileThere) writeFileBytes("util.hlp", kTwoTopics);
    help_ = rt::HelpFile(c.fileName);
    // Any key closes a message, without a beep.
    testkit::ScriptedTerminal& t = run(c.topic, {'x'});
    ASSERT_EQ(t.atKeys.size(), 1u);
    EXPECT_TRUE(shows(t.atKeys[0], c.message)) << cp437Rows(t.atKeys[0]);
    EXPECT_TRUE(shows(t.atKeys[0], "Press any key"));
    EXPECT_FALSE(t.atKeys[0].cursorShown());
    EXPECT_EQ(t.beeps, 0);
    EXPECT_TRUE(screen() == before_);
  }
}

TEST_F(HelpWindowTest, ShowsTheTopicInAFramedWindow) {
  writeFileBytes("util.hlp", kTwoTopics);
  testkit::ScriptedTerminal& t = run("main", {kEsc});
  const rt::Screen& s = t.atKeys.at(0);
  EXPECT_EQ(s.at(3, 6).ch, 0xC9);
  EXPECT_EQ(s.at(3, 75).ch, 0xBB);
  EXPECT_EQ(s.at(22, 6).ch, 0xC8);
  EXPECT_EQ(s.at(22, 75).ch, 0xBC);
  EXPECT_EQ(s.at(3, 40).ch, 0xCD);
  EXPECT_EQ(s.at(10, 6).ch, 0xBA);
  EXPECT_EQ(cp437Text(s, 3, 8, 12), " Help: main ");
  // Blank lines at the start are dropped; a # line inside a topic is text.
  EXPECT_EQ(textRow(s, kTextTop), "The main menu.");
  EXPECT_EQ(textRow(s, kTextTop + 1), "# not a comment inside a topic");
  for (int r = kTextTop + 2; r <= kTextBottom; ++r) EXPECT_EQ(textRow(s, r), "") << r;
  EXPECT_TRUE(shows(s, "Esc Return"));
  EXPECT_FALSE(shows(s, "second topic"));
  EXPECT_FALSE(s.cursorShown());
  EXPECT_EQ(s.at(kTextTop, kTextLeft).attr, s.at(3, 6).attr);
  EXPECT_EQ(t.beeps, 0);
}

// Every cell of the two windows: the message window, and the topic window
// with a title cut to its top edge and the text scrolled a line.
TEST_F(HelpWindowTest, DrawsEveryCellOfItsWindows) {
  std::string body = "@topic long " + std::string(80, 'T') + "\n";
  for (int i = 1; i <= 40; ++i) body.append("line ").append(std::to_string(i)).push_back('\n');
  writeFileBytes("util.hlp", body);

  rt::Screen message = before_;
  message.fill(10, 18, 5, 46, ' ', 0x1F);
  message.frame(10, 18, 5, 46, 0x1F);
  message.write(10, 20, " Help ", 0x1E);
  message.write(11, 20, rt::centred("No help for this topic can be found", 42), 0x1F);
  message.write(13, 20, rt::centred("Press any key to go on", 42), 0x1E);
  message.hideCursor();
  EXPECT_TRUE(run("nosuch", {'x'}).atKeys.at(0) == message) << cp437Rows(term_.atKeys[0]);

  rt::Screen topic = before_;
  topic.fill(3, 6, 20, 70, ' ', 0x1F);
  topic.frame(3, 6, 20, 70, 0x1F);
  topic.fill(20, 7, 1, 68, 0xC4, 0x1F);
  topic.at(20, 6).ch = 0xC7;
  topic.at(20, 75).ch = 0xB6;
  topic.write(3, 8, " Help: " + std::string(58, 'T') + " ", 0x1E);
  topic.write(21, 8, rt::centred("Esc Return   PgUp PgDn Home End Up Down Scroll", 66), 0x1E);
  topic.hideCursor();
  auto scrolled = [&](int first) {
    rt::Screen s = topic;
    for (int r = 0; r < 16; ++r) s.write(4 + r, 8, "line " + std::to_string(first + r), 0x1F);
    s.at(4, 75) = first > 1 ? rt::Cell{0x18, 0x1E} : rt::Cell{0xBA, 0x1F};
    s.at(19, 75) = rt::Cell{0x19, 0x1E};
    return s;
  };
  testkit::ScriptedTerminal& t = run("long", {kDown, kEsc});
  EXPECT_TRUE(t.atKeys.at(0) == scrolled(1)) << cp437Rows(t.atKeys[0]);
  EXPECT_TRUE(t.atKeys.at(1) == scrolled(2)) << cp437Rows(t.atKeys[1]);
  EXPECT_TRUE(screen() == before_);
}

TEST_F(HelpWindowTest, TopicNamesIgnoreCase) {
  writeFileBytes("util.hlp", kTwoTopics);
  for (const char* topic : {"SECOND", "second", "Second"}) {
    SCOPED_TRACE(topic);
    testkit::ScriptedTerminal& t = run(topic, {kEsc});
    EXPECT_EQ(textRow(t.atKeys.at(0), kTextTop), "Text of the second topic.");
    // The title written after the name is shown in its place.
    EXPECT_EQ(cp437Text(t.atKeys[0], 3, 8, 22), " Help: Another screen ");
  }
}

TEST_F(HelpWindowTest, LooksAlongPathWhenNotInTheCurrentDirectory) {
  fs::create_directories(dir_ / "empty");
  fs::create_directories(dir_ / "bin");
  writeFileBytes(dir_ / "bin" / "util.hlp", "@topic main\nFound along PATH.\n");
  ::setenv("PATH", ((dir_ / "empty").string() + "::" + (dir_ / "bin").string()).c_str(), 1);
  testkit::ScriptedTerminal& t = run("main", {kEsc});
  EXPECT_EQ(textRow(t.atKeys.at(0), kTextTop), "Found along PATH.");
}

TEST_F(HelpWindowTest, ReadsTheFileOnceAndRemembersItsAbsence) {
  ::setenv("PATH", dir_.path().c_str(), 1);
  // Not there at the first request: later requests do not look again.
  EXPECT_TRUE(shows(run("main", {kEsc}).atKeys.at(0), "Help file cannot be found"));
  writeFileBytes("util.hlp", "@topic main\nFirst text.\n");
  EXPECT_TRUE(shows(run("main", {kEsc}).atKeys.at(0), "Help file cannot be found"));

  // Read at the first request: later changes to the file do not show.
  help_ = rt::HelpFile("util.hlp");
  EXPECT_EQ(textRow(run("main", {kEsc}).atKeys.at(0), kTextTop), "First text.");
  writeFileBytes("util.hlp", "@topic main\nSecond text.\n");
  EXPECT_EQ(textRow(run("main", {kEsc}).atKeys.at(0), kTextTop), "First text.");
  fs::remove("util.hlp");
  EXPECT_EQ(textRow(run("main", {kEsc}).atKeys.at(0), kTextTop), "First text.");
}

// A topic of 40 lines "line 1" .. "line 40"; the window shows 16.
class HelpScrollTest : public HelpWindowTest {
 protected:
  void SetUp() override {
    HelpWindowTest::SetUp();
    std::string body = "@topic long\n";
    for (int i = 1; i <= 40; ++i) body.append("line ").append(std::to_string(i)).push_back('\n');
    writeFileBytes("util.hlp", body);
  }
  // The number of the line on the window's first text row after each key.
  std::vector<int> firstLines(const testkit::ScriptedTerminal& t) {
    std::vector<int> out;
    for (size_t i = 1; i < t.atKeys.size(); ++i) {
      const std::string row = textRow(t.atKeys[i], kTextTop);
      out.push_back(std::stoi(row.substr(5)));
      // The rows below go on in order.
      EXPECT_EQ(textRow(t.atKeys[i], kTextBottom), "line " + std::to_string(out.back() + 15));
    }
    return out;
  }
};

TEST_F(HelpScrollTest, KeysMoveTheText) {
  testkit::ScriptedTerminal& t = run("long", {kDown, kDown, kPgDn, kPgDn, kDown, kUp, kPgUp, kHome,
                                              kUp, kEnd, kCtrlPgUp, kPgDn, kPgDn, kPgDn, kEsc});
  EXPECT_EQ(textRow(t.atKeys.at(0), kTextTop), "line 1");
  EXPECT_EQ(textRow(t.atKeys.at(0), kTextBottom), "line 16");
  // Down, Down, PgDn, PgDn (stops at the end), Down (nothing more), Up,
  // PgUp, Home, Up (nothing above), End, Ctrl-PgUp, PgDn x3.
  EXPECT_EQ(firstLines(t), (std::vector<int>{2, 3, 19, 25, 25, 24, 8, 1, 1, 25, 1, 17, 25, 25}));
  EXPECT_EQ(t.beeps, 0);
}

TEST_F(HelpScrollTest, MarksShowMoreTextAboveAndBelow) {
  testkit::ScriptedTerminal& t = run("long", {kDown, kEnd, kEsc});
  EXPECT_EQ(t.atKeys.at(0).at(kTextTop, 75).ch, 0xBA);
  EXPECT_EQ(t.atKeys[0].at(kTextBottom, 75).ch, 0x19);
  EXPECT_EQ(t.atKeys[1].at(kTextTop, 75).ch, 0x18);
  EXPECT_EQ(t.atKeys[1].at(kTextBottom, 75).ch, 0x19);
  EXPECT_EQ(t.atKeys[2].at(kTextTop, 75).ch, 0x18);
  EXPECT_EQ(t.atKeys[2].at(kTextBottom, 75).ch, 0xBA);
}

TEST_F(HelpScrollTest, OtherKeysBeepAndKeepTheWindow) {
  testkit::ScriptedTerminal& t = run("long", {kDown, 'q', kLeft, kIns, f(2), kEsc});
  EXPECT_EQ(t.beeps, 4);
  for (size_t i = 2; i < t.atKeys.size(); ++i) EXPECT_EQ(textRow(t.atKeys[i], kTextTop), "line 2");
}

TEST_F(HelpScrollTest, ClosingPutsBackTheScreenExactly) {
  for (int closer : {kEsc, kEnter, f(1), shiftF(1), kCtrlEsc, kCtrlEnter}) {
    SCOPED_TRACE(closer);
    testkit::ScriptedTerminal& t = run("long", {kPgDn, kEnd, closer});
    EXPECT_FALSE(t.atKeys.at(0) == before_);
    EXPECT_TRUE(screen() == before_);
    EXPECT_EQ(screen().cursorRow(), 12);
    EXPECT_EQ(screen().cursorCol(), 34);
  }
  // A hidden cursor stays hidden.
  screen().hideCursor();
  before_ = screen();
  run("long", {kEsc});
  EXPECT_TRUE(screen() == before_);
}

TEST_F(HelpWindowTest, LongLinesWrapAtBlanks) {
  const std::string words =
      "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho";
  const std::string longWord(70, 'w');
  writeFileBytes("util.hlp",
                 "@topic wrap\n" + words + "\n  indented " + words + "\n" + longWord + "\nend\n");
  const rt::Screen& s = run("wrap", {kEsc}).atKeys.at(0);
  EXPECT_EQ(textRow(s, 4), "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu");
  EXPECT_EQ(textRow(s, 5), "nu xi omicron pi rho");
  EXPECT_EQ(textRow(s, 6), "  indented alpha beta gamma delta epsilon zeta eta theta iota");
  EXPECT_EQ(textRow(s, 7), "  kappa lambda mu nu xi omicron pi rho");
  EXPECT_EQ(textRow(s, 8), std::string(66, 'w'));
  EXPECT_EQ(textRow(s, 9), "wwww");
  EXPECT_EQ(textRow(s, 10), "end");
  // Nothing is written over the margin or the frame.
  for (int r = 4; r <= 19; ++r) {
    EXPECT_EQ(s.at(r, 74).ch, ' ') << r;
    EXPECT_EQ(s.at(r, 7).ch, ' ') << r;
  }
}

TEST_F(HelpWindowTest, TextIsConvertedToTheScreenCharacters) {
  // é (82), ½ (AB), ─ (C4), € (none), a stray byte, a tab, and CR LF ends.
  writeFileBytes("util.hlp",
                 "\xEF\xBB\xBF@topic chars\r\ncaf\xC3\xA9 \xC2\xBD \xE2\x94\x80 \xE2\x82\xAC "
                 "\xFF!\r\na\tb\r\n");
  const rt::Screen& s = run("chars", {kEsc}).atKeys.at(0);
  EXPECT_EQ(textRow(s, 4), "caf\x82 \xAB \xC4 ? ?!");
  EXPECT_EQ(textRow(s, 5), "a       b");
}

// Bytes that only look like UTF-8 (overlong forms, surrogates, code points
// past U+10FFFF) were once shown as the character they spell: an overlong
// tab even opened a tab stop. They are not UTF-8: each byte is a '?'.
TEST_F(HelpWindowTest, BytesThatOnlyLookLikeUtf8ShowAsQuestionMarks) {
  struct Case {
    const char* what;
    const char* bytes;
    const char* shown;
  } cases[] = {
      {"overlong '<'", "\xC0\xBC", "??"},
      {"overlong tab", "\xC0\x89", "??"},
      {"overlong in three bytes", "\xE0\x80\xA0", "???"},
      {"a surrogate", "\xED\xA0\x80", "???"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
  };
  std::string body = "@topic chars\n";
  for (const Case& c : cases) body.append("A").append(c.bytes).append("B\n");
  writeFileBytes("util.hlp", body);
  const rt::Screen& s = run("chars", {kEsc}).atKeys.at(0);
  int row = kTextTop;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(textRow(s, row++), std::string("A") + c.shown + "B");
  }
}

// A directory, a pipe or a device of the help file's name is passed over
// (reading a pipe would wait for a writer, a device might never end): the
// search goes on along PATH.
TEST_F(HelpWindowTest, OnlyARegularFileIsTheHelpFile) {
  fs::create_directories(dir_ / "bin");
  writeFileBytes(dir_ / "bin" / "util.hlp", "@topic main\nFound along PATH.\n");
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
  } cases[] = {
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("util.hlp");
    c.make(dir_ / "util.hlp");
    help_ = rt::HelpFile("util.hlp");
    EXPECT_EQ(textRow(run("main", {kEsc}).atKeys.at(0), kTextTop), "Found along PATH.");
  }
}

// However large the file, only its first MiB is read: a topic past it is
// not found, one before it is.
TEST_F(HelpWindowTest, OnlyTheFirstMiBOfTheFileIsRead) {
  std::string body = "@topic early\nEarly text.\n";
  while (body.size() < (1u << 20)) body.append(99, 'x').push_back('\n');
  body.append("@topic late\nLate text.\n");
  writeFileBytes("util.hlp", body);
  EXPECT_EQ(textRow(run("early", {kEsc}).atKeys.at(0), kTextTop), "Early text.");
  EXPECT_TRUE(shows(run("late", {'x'}).atKeys.at(0), "No help for this topic can be found"));
}

// A line as long as the file can hold is wrapped in time in proportion to
// its length: it once took time in proportion to its square (seconds for
// a 1 MiB line, and more under the sanitizers).
TEST_F(HelpWindowTest, ALineAsLongAsTheFileCanHoldWrapsPromptly) {
  std::string body = "@topic long\n";
  while (body.size() < (1u << 20) - 16) body.append("ab ");
  body.append("end\n");
  writeFileBytes("util.hlp", body);
  const auto start = std::chrono::steady_clock::now();
  testkit::ScriptedTerminal& t = run("long", {kEnd, kEsc});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 2.0);
  // 22 words of "ab" to a row, the last row ending the line.
  std::string row = "ab";
  for (int i = 1; i < 22; ++i) row.append(" ab");
  EXPECT_EQ(textRow(t.atKeys.at(0), kTextTop), row);
  EXPECT_EQ(textRow(t.atKeys.at(1), kTextTop), row);
  const std::string bottom = textRow(t.atKeys.at(1), kTextBottom);
  EXPECT_EQ(bottom.substr(bottom.size() - 7), " ab end");
}

// The program's own help file has a topic for every screen, in plain
// printable text, and the main topic is long enough to scroll.
TEST_F(HelpWindowTest, TheProgramsHelpFileCoversEveryScreen) {
  const fs::path source = fs::path(__FILE__).parent_path().parent_path().parent_path() / "util.hlp";
  ASSERT_TRUE(fs::exists(source)) << source;
  fs::copy_file(source, "util.hlp");
  std::ifstream in("util.hlp", std::ios::binary);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    for (char c : line) EXPECT_TRUE(c >= ' ' && c <= '~') << "line " << n << ": " << line;
  for (const char* topic : {"main", "input", "reports", "gas", "elect", "water", "phone", "cable",
                            "updgas", "updele", "updwat", "updphone", "updcable", "info"}) {
    SCOPED_TRACE(topic);
    const rt::Screen& s = run(topic, {kEsc}).atKeys.at(0);
    EXPECT_EQ(s.at(3, 6).ch, 0xC9) << cp437Rows(s);
    EXPECT_NE(textRow(s, kTextTop), "");
  }
  testkit::ScriptedTerminal& t = run("main", {kEnd, kEsc});
  EXPECT_NE(textRow(t.atKeys.at(0), kTextTop), textRow(t.atKeys.at(1), kTextTop));
}

}  // namespace
