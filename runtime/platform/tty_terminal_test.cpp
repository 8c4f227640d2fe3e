// The real terminal, in tmux: tty_demo (runtime/tty_demo_main.cpp) runs in
// an 80x25 pane of a tmux server of the test's own, and the test reads the
// pane back, types keys and sends signals. Skipped where tmux or bash is
// not installed. One test runs the demo on a pseudo-terminal of its own, to
// hang it up.
#include "runtime/platform/tty_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testkit/tmux_pane.h"

namespace {

#ifdef HTB_TTY_DEMO
const char* const kDemo = HTB_TTY_DEMO;
#else
const char* const kDemo = "";
#endif

using namespace testkit::tmux;
using testkit::kRgb;
using testkit::Pen;
using testkit::tmux::PaneCell;

// A tmux server of the test's own, running tty_demo in a pane under a bash
// with job control (so that a stop really stops it). The script records the
// terminal settings before and after, and the demo's exit status; while the
// demo is stopped it records the settings again and waits for "go" on a
// FIFO before bringing it back with fg. After the demo it waits on the FIFO
// again, keeping the pane alive (tmux hides the cursor of a dead pane).
// The demo runs in a UTF-8 locale unless `locale` names another; after F9
// it holds until a line is written to the FIFO "hold".
class DemoPane : public Pane {
 public:
  explicit DemoPane(const std::string& colorterm, const std::string& locale = "C.UTF-8")
      : Pane("htb-tty",
             "set -g status off\n"
             "set -g remain-on-exit on\n"
             "set -s escape-time 10\n"
             "set -s extended-keys on\n",
             "demo") {
    ::mkfifo((dir() + "/go").c_str(), 0600);
    ::mkfifo((dir() + "/hold").c_str(), 0600);
    std::string script = R"(ulimit -c 0
stty -g > @DIR@/before
@COLORTERM@
unset LC_ALL LC_CTYPE
export LANG=@LOCALE@
export HTB_DEMO_HOLD=@DIR@/hold
set -m
@DEMO@
status=$?
while [ $status = 148 ]; do
  stty -g > @DIR@/stopped
  read -r go < @DIR@/go
  fg > /dev/null
  status=$?
done
stty -g > @DIR@/after
echo $status > @DIR@/status
read -r go < @DIR@/go
)";
    replaceAll(script, "@DIR@", shellWord(dir()));
    replaceAll(script, "@DEMO@", shellWord(kDemo));
    replaceAll(script, "@LOCALE@", shellWord(locale));
    replaceAll(script, "@COLORTERM@",
               colorterm.empty() ? "unset COLORTERM" : "export COLORTERM=" + colorterm);
    write("run.sh", script);
    start("bash " + shellWord(dir() + "/run.sh"));
  }

  bool waitForDemo() {
    return waitFor([](const std::vector<std::string>& l) {
      return l.size() >= 25 && l[2].find("Housetallybook terminal") != std::string::npos &&
             l[24].rfind("pid ", 0) == 0;
    });
  }
  // The keys line reads "Keys:" and then `codes`.
  bool waitForKeys(const std::string& codes) {
    return waitFor([&](const std::vector<std::string>& l) {
      return l.size() >= 10 && l[9] == "Keys:" + codes;
    });
  }
  // The demo's process id, from its bottom line.
  std::string pid() {
    std::vector<std::string> l = capture();
    return l.size() >= 25 && l[24].rfind("pid ", 0) == 0 ? l[24].substr(4, l[24].find(' ', 4) - 4)
                                                         : "";
  }
  void signal(const char* name) { runCommand("kill -" + std::string(name) + " " + pid()); }
  // The alternate screen, the cursor's visibility and the keypad's
  // application mode, as tmux keeps them for the pane.
  std::string modes() { return format("#{alternate_on} #{cursor_flag} #{keypad_flag}"); }
};

// The pane's modes while the demo has the terminal, and once it is given
// back.
const char* const kTaken = "1 0 1";
const char* const kGivenBack = "0 1 0";

class TtyTerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!installed("tmux")) GTEST_SKIP() << "tmux is not installed";
    if (!installed("bash")) GTEST_SKIP() << "bash is not installed";
    ASSERT_NE(*kDemo, '\0') << "built without HTB_TTY_DEMO";
  }
};

// The demo's frame and glyphs, rows 2, 4 and 8, as a UTF-8 terminal shows
// them and as one with another character set does.
struct DemoGlyphs {
  const char* top;
  const char* symbols;
  const char* bottom;
};
const DemoGlyphs kUtf8Glyphs = {
    "    ╔══════════════════════════════════════╗",
    "    ║ ▓▓▓ ♦ ☺                              ║",
    "    ╚══════════════════════════════════════╝",
};
const DemoGlyphs kAsciiGlyphs = {
    "    +======================================+",
    "    | ### * o                              |",
    "    +======================================+",
};

// Checks the demo's drawing: the frame, the glyphs, the bottom-right cell
// written without scrolling, and the colours as the terminal received them.
void expectDemoDrawing(DemoPane& pane, Pen frame, Pen title, Pen blink, Pen grey,
                       const DemoGlyphs& want = kUtf8Glyphs) {
  std::vector<std::string> l = pane.capture();
  ASSERT_EQ(l.size(), 25u);
  EXPECT_EQ(l[0], "Top line") << "nothing scrolled";
  EXPECT_EQ(l[1], want.top);
  EXPECT_EQ(l[3], want.symbols);
  EXPECT_EQ(l[7], want.bottom);
  std::vector<std::string> bottom = glyphs(l[24]);
  ASSERT_EQ(bottom.size(), 80u);
  EXPECT_EQ(bottom[79], "#");

  auto cells = parseEscapes(pane.captureEscapes());
  ASSERT_GE(cells.size(), 6u);
  auto penAt = [&](int row, int col) { return cells[row - 1].at(col - 1).pen; };
  EXPECT_EQ(penAt(2, 5), frame) << "frame";
  EXPECT_EQ(penAt(3, 7), title) << "title";
  EXPECT_EQ(penAt(3, 29), title) << "title";
  EXPECT_EQ(penAt(5, 7), blink) << "blinking text";
  EXPECT_EQ(penAt(5, 15), frame) << "after the blinking text";
  EXPECT_EQ(penAt(6, 7), grey) << "black on grey";
}

TEST_F(TtyTerminalTest, DrawsTheScreenInAnsiColours) {
  DemoPane pane("");
  ASSERT_TRUE(pane.waitForDemo());
  EXPECT_EQ(pane.modes(), kTaken);
  EXPECT_EQ(pane.capture()[6], "    ║ 16 colours                           ║");
  expectDemoDrawing(pane, Pen{96, 44}, Pen{93, 44}, Pen{97, 40, true}, Pen{30, 47});
}

// A locale whose character set is not UTF-8: ASCII stand-ins, one column
// each, so that every row keeps its shape. A locale that is not installed
// is judged by its name.
TEST_F(TtyTerminalTest, DrawsAsciiWhereTheLocaleIsNotUtf8) {
  const std::pair<const char*, bool> cases[] = {
      {"C", true},
      {"POSIX", true},
      {"xx_XX.ISO-8859-1", true},
      {"xx_XX.UTF-8", false},
  };
  for (auto [locale, ascii] : cases) {
    SCOPED_TRACE(locale);
    DemoPane pane("", locale);
    ASSERT_TRUE(pane.waitForDemo());
    std::vector<std::string> l = pane.capture();
    ASSERT_EQ(l.size(), 25u);
    EXPECT_EQ(l[6], ascii ? "    | 16 colours                           |"
                          : "    ║ 16 colours                           ║");
    expectDemoDrawing(pane, Pen{96, 44}, Pen{93, 44}, Pen{97, 40, true}, Pen{30, 47},
                      ascii ? kAsciiGlyphs : kUtf8Glyphs);
    if (!ascii) continue;
    for (const std::string& line : l)
      for (char c : line) ASSERT_TRUE(c >= 0x20 && c < 0x7f) << line;
  }
}

TEST_F(TtyTerminalTest, DrawsTheScreenInTrueColourWhenColortermSaysSo) {
  for (const char* colorterm : {"truecolor", "24bit"}) {
    SCOPED_TRACE(colorterm);
    DemoPane pane(colorterm);
    ASSERT_TRUE(pane.waitForDemo());
    EXPECT_EQ(pane.capture()[6], "    ║ 24-bit colour                        ║");
    expectDemoDrawing(pane, Pen{kRgb | 0x55FFFF, kRgb | 0x0000AA},
                      Pen{kRgb | 0xFFFF55, kRgb | 0x0000AA}, Pen{kRgb | 0xFFFFFF, kRgb, true},
                      Pen{kRgb, kRgb | 0xAAAAAA});
  }
}

TEST_F(TtyTerminalTest, KeysArriveRaw) {
  // Each key is typed once the one before has shown, so that Esc is seen on
  // its own (after the lone-Esc delay) and not as the start of the next.
  const std::pair<const char*, int> keys[] = {
      {"a", 'a'},
      {"Enter", 257},                  // CR: not turned into LF
      {"Escape", 256},                 // alone, after the delay
      {"C-c", 4096},                   // Ctrl-Break: no SIGINT
      {"C-q", 279},                    // Ctrl-Esc's fallback: no flow control
      {"C-Enter", 280},                // through modifyOtherKeys
      {"KPEnter", 257},                // in keypad application mode: ESC O M, not LF
      {"-H 1b 4f 4d", 257},            // ESC O M from the terminal itself
      {"-H 1b 4f 6b", '+'},            // keypad plus, ESC O k
      {"-H 1b 5b 34 68", 271},         // Ins as st sends it, CSI 4h
      {"-H 1b 5b 50", 2049},           // F1 as kitty sends it, CSI P
      {"-H 1b 5b 31 3b 32 50", 3585},  // Shift-F1, CSI 1;2P
      {"F1", 2049},                    // ESC O P
  };
  DemoPane pane("");
  ASSERT_TRUE(pane.waitForDemo());
  std::string codes;
  for (auto [name, code] : keys) {
    pane.tmux(std::string("send-keys -t demo ") + name);
    codes += ' ';
    codes += std::to_string(code);
    ASSERT_TRUE(pane.waitForKeys(codes)) << "after " << name << ": " << pane.capture()[9];
  }
}

TEST_F(TtyTerminalTest, GivesTheTerminalBack) {
  struct Case {
    const char* how;  // a key to type, or a signal to send
    bool signal;
    const char* status;
  };
  const Case cases[] = {
      {"q", false, "0"},
      {"TERM", true, "143"},
      {"HUP", true, "129"},
#ifdef __SANITIZE_ADDRESS__
      {"F10", false, "1"},  // the sanitizer's handler reports the fault
#else
      {"F10", false, "139"},  // a real fault: SIGSEGV
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    DemoPane pane("");
    ASSERT_TRUE(pane.waitForDemo());
    ASSERT_EQ(pane.modes(), kTaken);
    if (c.signal)
      pane.signal(c.how);
    else
      pane.tmux(std::string("send-keys -t demo ") + c.how);
    ASSERT_TRUE(pane.waitFor([&](const auto&) { return !pane.file("status").empty(); }));
    EXPECT_EQ(pane.file("status"), std::string(c.status) + "\n");
    EXPECT_TRUE(pane.waitFor([&](const auto&) { return pane.modes() == kGivenBack; }))
        << pane.modes();
    EXPECT_FALSE(pane.file("before").empty());
    EXPECT_EQ(pane.file("after"), pane.file("before")) << "the terminal settings";
  }
}

TEST_F(TtyTerminalTest, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  DemoPane pane("");
  ASSERT_TRUE(pane.waitForDemo());
  pane.signal("TSTP");
  ASSERT_TRUE(pane.waitFor([&](const auto&) { return pane.modes() == kGivenBack; }))
      << pane.modes();
  ASSERT_TRUE(pane.waitFor([&](const auto&) { return !pane.file("stopped").empty(); }));
  EXPECT_EQ(pane.file("stopped"), pane.file("before")) << "the terminal settings while stopped";

  pane.write("go", "go\n");
  ASSERT_TRUE(pane.waitForDemo()) << "redrawn";
  EXPECT_EQ(pane.modes(), kTaken);
  pane.tmux("send-keys -t demo C-c");
  EXPECT_TRUE(pane.waitForKeys(" 4096")) << "raw mode again";
}

// A screen shown by a program that then stays away from the keys is
// written all the same, by the terminal's own thread: the demo after F9
// shows "Busy" and holds on its FIFO; after F8 it shows "Ahead", takes the
// key typed ahead before that screen is written, and holds.
TEST_F(TtyTerminalTest, AScreenShownWhileTheProgramIsBusyIsWritten) {
  struct Case {
    const char* keys;
    const char* shows;
    const char* codes;  // the keys the demo reports once it goes on
  } cases[] = {{"F9", "Busy", " 2057"}, {"F8 x", "Ahead", " 120"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    DemoPane pane("");
    ASSERT_TRUE(pane.waitForDemo());
    pane.tmux(std::string("send-keys -t demo ") + c.keys);
    const bool shown = pane.waitFor(
        [&](const std::vector<std::string>& l) { return l.size() >= 9 && l[8] == c.shows; });
    pane.write("hold", "go\n");  // lets the demo go on either way
    EXPECT_TRUE(shown) << pane.capture()[8];
    EXPECT_TRUE(pane.waitForKeys(c.codes)) << pane.capture()[9];
    EXPECT_TRUE(pane.waitFor([](const std::vector<std::string>& l) {
      return l.size() >= 9 && l[8].empty();
    })) << "the demo went on";
  }
}

// A program that looks for keys again and again without reading them (the
// demo after F7) sees one typed meanwhile, and reads it next.
TEST_F(TtyTerminalTest, AKeyTypedWhileTheProgramLooksForKeysIsSeen) {
  DemoPane pane("");
  ASSERT_TRUE(pane.waitForDemo());
  pane.tmux("send-keys -t demo F7");
  ASSERT_TRUE(pane.waitFor(
      [](const std::vector<std::string>& l) { return l.size() >= 9 && l[8] == "Looking"; }));
  pane.tmux("send-keys -t demo x");
  EXPECT_TRUE(pane.waitForKeys(" 2055 120")) << pane.capture()[9];
  EXPECT_TRUE(pane.capture()[8].empty());
}

// The hidden cursor waits at the top left (0,0 for tmux) after every
// drawing: xterm and st lose the shell's text when a resize finds it on the
// alternate screen's last row.
const char* const kCursorAt = "#{cursor_x},#{cursor_y}";

TEST_F(TtyTerminalTest, TooSmallTerminalAsksToBeMadeLargerThenRedraws) {
  DemoPane pane("");
  ASSERT_TRUE(pane.waitForDemo());
  EXPECT_TRUE(pane.waitForFormat(kCursorAt, "0,0")) << pane.format(kCursorAt);
  pane.tmux("resize-window -t demo -x 60 -y 20");
  std::string text;
  ASSERT_TRUE(pane.waitFor([&](const std::vector<std::string>& l) {
    text.clear();
    for (const std::string& line : l) text += line.empty() ? "" : line + " ";
    return text == "Please make the terminal at least 80 columns by 25 rows (now 60x20) ";
  })) << text;
  EXPECT_TRUE(pane.waitForFormat(kCursorAt, "0,0")) << pane.format(kCursorAt);

  // Keys typed now would act on a screen no one sees: they are dropped with
  // a beep (the session is detached, so a bell marks the window). Ctrl-C is
  // kept for when the screen is back.
  EXPECT_EQ(pane.format("#{window_bell_flag}"), "0");
  pane.tmux("send-keys -t demo x Enter C-c y");
  EXPECT_TRUE(pane.waitForFormat("#{window_bell_flag}", "1"));

  pane.tmux("resize-window -t demo -x 80 -y 25");
  ASSERT_TRUE(pane.waitForDemo());
  EXPECT_EQ(pane.capture()[1], "    ╔══════════════════════════════════════╗");
  EXPECT_TRUE(pane.waitForKeys(" 4096")) << "only the Ctrl-Break: " << pane.capture()[9];
  pane.tmux("send-keys -t demo a");
  EXPECT_TRUE(pane.waitForKeys(" 4096 97"));
  EXPECT_TRUE(pane.waitForFormat(kCursorAt, "0,0")) << pane.format(kCursorAt);

  pane.tmux("resize-window -t demo -x 100 -y 30");
  ASSERT_TRUE(pane.waitForFormat("#{pane_width}x#{pane_height}", "100x30"));
  pane.tmux("send-keys -t demo b");
  ASSERT_TRUE(pane.waitForKeys(" 4096 97 98"));
  std::vector<std::string> l = pane.capture();
  EXPECT_EQ(l[0], "Top line") << "drawn from the top left";
  EXPECT_EQ(glyphs(l[24]).size(), 80u) << "nothing beyond the 80 columns";
}

// A line of the demo's list (columns 6 to 43), as it draws item `item`.
std::vector<std::string> listLine(int item) {
  char line[40];
  std::snprintf(line, sizeof line, " Item %2d  %5d.%02d  %4d", item, item * 7919 % 10000,
                item * 37 % 100, item * 131 % 1000);
  std::string text = line;
  text.resize(38, ' ');
  std::vector<std::string> glyphs;
  for (char c : text) glyphs.emplace_back(1, c);
  return glyphs;
}

// The renderer scrolls the demo's list (a scroll region and a line
// deleted) for Down on its last row and writes a page over it for PgDn: the
// pane shows what the demo drew, cell for cell, in both colour modes.
TEST_F(TtyTerminalTest, AScrolledListAndAPageShowAsDrawn) {
  constexpr int kTop = 12, kRows = 12, kLeft = 6, kWidth = 38;
  for (const char* colorterm : {"", "truecolor"}) {
    SCOPED_TRACE(*colorterm ? colorterm : "16 colours");
    DemoPane pane(colorterm);
    ASSERT_TRUE(pane.waitForDemo());
    const std::string log = pane.dir() + "/out";
    pane.tmux("pipe-pane -o -t demo " + shellWord("cat >> " + shellWord(log)));
    // The first drawing: the bar on the top row; the pens of the bar and
    // of the other lines, and everything outside the list, come from it.
    const auto drawn = parseEscapes(pane.captureEscapes());
    ASSERT_EQ(drawn.size(), 25u);
    auto expectList = [&](int first, int bar, const std::string& keys) {
      std::vector<std::vector<PaneCell>> want = drawn, seen;
      for (int i = 0; i < kRows; ++i) {
        const std::vector<std::string> text = listLine(first + i);
        for (int c = 0; c < kWidth; ++c) {
          PaneCell& cell = want[kTop - 1 + i].at(kLeft - 1 + c);
          cell.glyph = text[c];
          cell.pen = drawn[i == bar ? kTop - 1 : kTop].at(kLeft - 1 + c).pen;
        }
      }
      ASSERT_TRUE(pane.waitForKeys(keys));
      const bool shown = pane.waitFor([&](const std::vector<std::string>&) {
        seen = parseEscapes(pane.captureEscapes());
        if (seen.size() != want.size()) return false;
        seen[9] = want[9];  // the keys line
        return seen == want;
      });
      std::string differ;
      for (size_t r = 0; r < seen.size() && r < want.size(); ++r)
        for (size_t c = 0; c < seen[r].size() && c < want[r].size(); ++c)
          if (!(seen[r][c] == want[r][c])) {
            differ += ' ';
            differ += std::to_string(r + 1);
            differ += ',';
            differ += std::to_string(c + 1);
          }
      EXPECT_TRUE(shown) << "item " << first
                         << " on top; cells that differ:" << differ.substr(0, 300);
    };
    std::string keys;
    for (int i = 0; i < 11; ++i) {
      pane.key("Down");
      keys += " 269";
    }
    ASSERT_NO_FATAL_FAILURE(expectList(1, 11, keys));
    pane.key("Down");
    keys += " 269";
    ASSERT_NO_FATAL_FAILURE(expectList(2, 11, keys));
    EXPECT_TRUE(pane.waitFor([&](const auto&) {
      return pane.file("out").find("\x1b[M") != std::string::npos;
    })) << "a line deleted in a scroll region";
    pane.key("PgDn");
    keys += " 270";
    ASSERT_NO_FATAL_FAILURE(expectList(14, 11, keys));
  }
}

// The terminal goes away under the demo: its input ends (with SIGHUP
// ignored, as under nohup, so that the end of input is what the demo sees).
// It gives up with status 1.
TEST(TtyTerminalHangupTest, EndOfInputEndsTheProgramWithStatus1) {
  ASSERT_NE(*kDemo, '\0') << "built without HTB_TTY_DEMO";
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string slave = ::ptsname(master);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A session of its own, with the pseudo-terminal as its terminal.
    ::setsid();
    int fd = ::open(slave.c_str(), O_RDWR);
    if (fd < 0) ::_exit(120);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(master);
    ::signal(SIGHUP, SIG_IGN);
    ::execl(kDemo, kDemo, static_cast<char*>(nullptr));
    ::_exit(121);
  }

  // Read what it draws (a pseudo-terminal reports no size: it counts as
  // large enough) until its last line, then hang up.
  std::string shown;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (shown.find("pid ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p = {master, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(shown.find("Housetallybook terminal"), std::string::npos);
  ::close(master);

  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline + std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the demo did not end when its terminal went away";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// The locale's character set as the environment chooses it: LC_ALL before
// LC_CTYPE before LANG, an empty one skipped; an installed locale by its
// character set, one not installed by its name.
TEST(LocaleTest, Utf8AsTheEnvironmentChoosesTheLocale) {
  struct Case {
    const char *all, *ctype, *lang;
    bool utf8;
  };
  const Case kCases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "C.utf8", true},
      {"C", nullptr, "C.UTF-8", false},
      {"", "POSIX", "C.UTF-8", false},
      {"", "", "C.UTF-8", true},
      {nullptr, "C.UTF-8", "C", true},
      {nullptr, nullptr, "xx_XX.UTF-8", true},
      {nullptr, nullptr, "xx_XX.ISO-8859-1", false},
      {nullptr, nullptr, "xx_XX", false},
  };
  const char* const kVars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::vector<std::pair<std::string, bool>> saved;
  for (const char* var : kVars) {
    const char* v = std::getenv(var);
    saved.emplace_back(v ? v : "", v != nullptr);
  }
  for (const Case& c : kCases) {
    const char* values[] = {c.all, c.ctype, c.lang};
    std::string trace;
    for (size_t i = 0; i < 3; ++i) {
      if (values[i]) {
        ::setenv(kVars[i], values[i], 1);
        trace += std::string(kVars[i]) + "=" + values[i] + " ";
      } else {
        ::unsetenv(kVars[i]);
      }
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(rt::localeIsUtf8(), c.utf8);
  }
  for (size_t i = 0; i < 3; ++i) {
    if (saved[i].second) {
      ::setenv(kVars[i], saved[i].first.c_str(), 1);
    } else {
      ::unsetenv(kVars[i]);
    }
  }
}

}  // namespace
