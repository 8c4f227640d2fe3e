// The stop window on the virtual screen, with scripted keys: every cell it
// draws, for each of its sizes, and the screen put back after it.
#include "runtime/windows/stop_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "testkit/scripted_terminal.h"

namespace rt {
namespace {

class StopWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::install(&terminal_);
    Screen& s = Console::get().screen();
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        s.at(r, c) = Cell{static_cast<uint8_t>('a' + (r * 5 + c) % 26),
                          static_cast<uint8_t>((r * 11 + c) % 256)};
    s.showCursor(21, 7);
    before_ = s;
  }

  // The screen as the window must show it: white on red, framed, `width`
  // columns from `left` and the lines' count plus four rows from `top`; the
  // lines centred between two-column margins from its second row, and the
  // prompt, centred, a blank row below them; the cursor hidden.
  Screen picture(int top, int left, int width, const std::vector<std::string>& lines) const {
    Screen s = before_;
    const int n = static_cast<int>(lines.size());
    s.fill(top, left, n + 4, width, ' ', 0x4F);
    s.frame(top, left, n + 4, width, 0x4F);
    for (int i = 0; i < n; ++i) s.write(top + 1 + i, left + 2, centred(lines[i], width - 4), 0x4F);
    s.write(top + n + 2, left + 2,
            centred("Press Esc to quit program, Enter to continue", width - 4), 0x4F);
    s.hideCursor();
    return s;
  }

  testkit::ScriptedTerminal terminal_;
  Screen before_;
};

TEST_F(StopWindowTest, DrawsEveryCellOfEachSizeAndPutsTheScreenBack) {
  const std::string many = [] {
    std::string m;
    for (int i = 0; i < 40; ++i)
      m += (i ? " reason" : "reason") + std::string(i < 10 ? "0" : "") + std::to_string(i);
    return m;
  }();
  struct Case {
    const char* what;
    void (*open)(const std::string&);
    std::string message;
    int top, left, width;
    std::vector<std::string> lines;
  } cases[] = {
      {"a message",
       [](const std::string& m) { stopWindow(m); },
       "gas: INVALID KEY FILE",
       10,
       13,
       54,
       {"'gas: INVALID KEY FILE'"}},
      {"a message cut to 46 characters",
       [](const std::string& m) { stopWindow(m); },
       std::string(60, 'm'),
       10,
       13,
       54,
       {"'" + std::string(45, 'm')}},
      {"Ctrl-Break", [](const std::string&) { ctrlBreakWindow(); }, "", 10, 13, 54, {"Ctrl-Break"}},
      {"a wide window, one line",
       [](const std::string& m) { stopWindowWide(m); },
       "PRINTER: busy",
       10,
       5,
       72,
       {"'PRINTER: busy'"}},
      {"a wide window, two lines",
       [](const std::string& m) { stopWindowWide(m); },
       "PRINTER: the printer's command ended with status 1: no queue named office is known here",
       10,
       5,
       72,
       {"'PRINTER: the printer's command ended with status 1: no queue named",
        "office is known here'"}},
      {"a wide window, three lines and more",
       [](const std::string& m) { stopWindowWide(m); },
       many,
       9,
       5,
       72,
       {"'reason00 reason01 reason02 reason03 reason04 reason05 reason06",
        "reason07 reason08 reason09 reason10 reason11 reason12 reason13",
        "reason14 reason15 reason16 reason17 reason18 reason19 reason20..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A key of no meaning there beeps; Enter and Ctrl-Enter close it.
    for (int closer : {key::kEnter, key::kCtrlEnter}) {
      terminal_.script({'x', closer});
      c.open(c.message);
      ASSERT_EQ(terminal_.atKeys.size(), 2u);
      EXPECT_TRUE(terminal_.atKeys[0] == picture(c.top, c.left, c.width, c.lines));
      EXPECT_TRUE(terminal_.atKeys[1] == terminal_.atKeys[0]);
      EXPECT_EQ(terminal_.beeps, 1);
      EXPECT_TRUE(Console::get().screen() == before_);
    }
  }
}

// A Ctrl-Break while the window waits opens another over it; closing that
// one puts back the first, and closing the first the screen.
TEST_F(StopWindowTest, ACtrlBreakOverTheWindowClosesBackToIt) {
  terminal_.script({key::kCtrlBreak, key::kEnter, key::kEnter});
  stopWindowWide("PRINTER: busy");
  ASSERT_EQ(terminal_.atKeys.size(), 3u);
  const Screen wide = picture(10, 5, 72, {"'PRINTER: busy'"});
  EXPECT_TRUE(terminal_.atKeys[0] == wide);
  EXPECT_EQ(terminal_.atKeys[1].at(11, 13).ch, 0xBA);  // the narrow window's left edge
  EXPECT_TRUE(terminal_.atKeys[2] == wide);
  EXPECT_TRUE(Console::get().screen() == before_);
}

}  // namespace
}  // namespace rt
