// The program itself in a real terminal: an 80x25 tmux pane of a server of
// the test's own, the program started in an empty data directory (the first
// run creates its files), its screen and colours read back with
// capture-pane. Skipped where tmux is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/tmux_test_support.h"

namespace {

using tmux_test::PaneCell;
using tmux_test::Pen;

using Cells = std::vector<std::vector<PaneCell>>;

// The colours as the 16 ANSI colours show them (no COLORTERM): the window
// 1B light cyan on blue, the highlight 31 blue on cyan, the shadow 08 dark
// grey on black.
const Pen kWindow{96, 44}, kHighlight{34, 46}, kShadow{90, 40};

struct Item {
  int row, col;
  std::string text;
};
const std::vector<Item> kMainItems = {
    {11, 34, "Select Utility"},
    {13, 35, "Print Reports"},
    {15, 35, "Program Info"},
    {17, 35, "Return To DOS"},
};

std::string repeat(const std::string& glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

// The main menu's 25 rows: the shade, the frame at rows 8 to 18 and columns
// 23 to 58 with its separator at row 10, the title and the items.
std::vector<std::string> mainMenuRows() {
  const std::string shade = "▓", side = repeat(shade, 22);
  auto inside = [&](const std::string& text, int col) {
    std::string row = side + "║";
    row += std::string(static_cast<size_t>(col - 24), ' ');
    row += text;
    row += std::string(static_cast<size_t>(58 - col - static_cast<int>(text.size())), ' ');
    row += "║";
    row += side;
    return row;
  };
  std::vector<std::string> rows(25, repeat(shade, 80));
  std::string top = side + "╔", rule = side + "╟", bottom = side + "╚";
  top += repeat("═", 34) + "╗" + side;
  rule += repeat("─", 34) + "╢" + side;
  bottom += repeat("═", 34) + "╝" + side;
  rows[7] = top;
  rows[8] = inside("Housetallybook Main Menu", 29);
  rows[9] = rule;
  for (int r = 11; r <= 17; ++r) rows[r - 1] = inside("", 24);
  for (const Item& item : kMainItems) rows[item.row - 1] = inside(item.text, item.col);
  rows[17] = bottom;
  return rows;
}

// The pen each cell of the main menu is drawn with, item `highlighted`
// (1-based) in the highlight.
Pen mainMenuPen(int row, int col, int highlighted) {
  const Item& item = kMainItems.at(static_cast<size_t>(highlighted - 1));
  if (row == item.row && col >= item.col && col < item.col + static_cast<int>(item.text.size()))
    return kHighlight;
  if ((col == 59 && row >= 9 && row <= 18) || (row == 19 && col >= 24 && col <= 59)) return kShadow;
  return kWindow;
}

// Where a captured screen differs from the main menu with item
// `highlighted`; empty when it is the main menu.
std::string mainMenuDifferences(const Cells& cells, int highlighted) {
  const std::vector<std::string> rows = mainMenuRows();
  std::string out;
  int shown = 0;
  if (cells.size() != 25) return "rows: " + std::to_string(cells.size());
  for (int r = 1; r <= 25; ++r) {
    std::string text;
    for (const PaneCell& c : cells[r - 1]) text += c.glyph;
    if (text != rows[r - 1]) {
      out += "row " + std::to_string(r) + ": " + text + "\n";
      continue;
    }
    for (int c = 1; c <= 80; ++c) {
      const Pen want = mainMenuPen(r, c, highlighted), got = cells[r - 1][c - 1].pen;
      if (got == want || ++shown > 5) continue;
      std::ostringstream s;
      s << "at " << r << "," << c << ": " << got << ", not " << want << "\n";
      out += s.str();
    }
  }
  return out;
}

// The text of `n` cells from (row, col), 1-based.
std::string textAt(const Cells& cells, int row, int col, int n) {
  std::string out;
  if (cells.size() < static_cast<size_t>(row)) return out;
  const std::vector<PaneCell>& line = cells[row - 1];
  for (int c = col; c < col + n && c <= static_cast<int>(line.size()); ++c)
    out += line[c - 1].glyph;
  return out;
}

// The program in a pane: a script changes to the empty data directory,
// runs it with a PATH that holds no help file, records its exit status and
// then keeps the pane alive (tmux hides the cursor of a dead pane).
class ProgramPane : public tmux_test::Pane {
 public:
  // `printer`, when given, is the printer setting the program runs with.
  ProgramPane(const std::string& program, bool extendedKeys, const std::string& printer = "")
      : Pane("htb-e2e", config(extendedKeys), "program") {
    ::mkdir((dir() + "/data").c_str(), 0755);
    ::mkdir((dir() + "/bin").c_str(), 0755);
    std::string script = "unset COLORTERM\ncd ";
    script += tmux_test::shellWord(dir() + "/data");
    script += " || exit 99\nPATH=";
    script += tmux_test::shellWord(dir() + "/bin");
    script += ' ';
    if (!printer.empty()) script += "HOUSETALLYBOOK_PRINTER=" + tmux_test::shellWord(printer) + ' ';
    script += tmux_test::shellWord(program);
    script += "\necho status=$? > ";
    script += tmux_test::shellWord(dir() + "/status");
    script += "\nread -r go\n";
    write("run.sh", script);
    start("sh " + tmux_test::shellWord(dir() + "/run.sh"));
  }

  Cells cells() { return tmux_test::parseEscapes(captureEscapes()); }
  // Polls until `ready` holds for the pane's cells, for up to 5 seconds;
  // the last cells seen.
  bool waitForCells(const std::function<bool(const Cells&)>& ready, Cells* seen) {
    return waitFor([&](const std::vector<std::string>&) {
      *seen = cells();
      return ready(*seen);
    });
  }
  bool waitForMainMenu(int highlighted, Cells* seen) {
    return waitForCells([&](const Cells& c) { return mainMenuDifferences(c, highlighted).empty(); },
                        seen);
  }
  bool waitForReportsMenu(Cells* seen) {
    return waitForCells(
        [](const Cells& c) {
          return textAt(c, 4, 35, 12) == "Reports Menu" && c.size() >= 7 && c[6].size() >= 30 &&
                 c[6][29].pen == kHighlight;
        },
        seen);
  }
  // The program has ended: its status as the script recorded it.
  std::string waitForStatus() {
    waitFor([&](const std::vector<std::string>&) { return !file("status").empty(); });
    return file("status");
  }

 private:
  static std::string config(bool extendedKeys) {
    std::string c =
        "set -g status off\n"
        "set -s escape-time 10\n";
    c += extendedKeys ? "set -s extended-keys on\n" : "set -s extended-keys off\n";
    return c;
  }
};

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_test::installed("tmux")) GTEST_SKIP() << "tmux is not installed";
    const char* program = std::getenv("HTB_PROGRAM");
#ifdef HTB_DEFAULT_PROGRAM
    if (!program || !*program) program = HTB_DEFAULT_PROGRAM;
#endif
    ASSERT_NE(program, nullptr) << "HTB_PROGRAM names the program under test";
    program_ = program;
  }
  std::string program_;
};

TEST_F(TerminalTest, MainMenuReportsMenuAndBackThenEscEnds) {
  ProgramPane pane(program_, true);
  Cells first;
  ASSERT_TRUE(pane.waitForMainMenu(1, &first)) << mainMenuDifferences(first, 1);
  EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag}"), "1 0");

  pane.key("Down");
  Cells before;
  ASSERT_TRUE(pane.waitForMainMenu(2, &before)) << mainMenuDifferences(before, 2);

  pane.key("Enter");
  Cells reports;
  ASSERT_TRUE(pane.waitForReportsMenu(&reports)) << textAt(reports, 4, 1, 80);
  EXPECT_EQ(textAt(reports, 7, 30, 22), "Print Telephone Report");
  EXPECT_EQ(textAt(reports, 3, 16, 1), "╔");
  EXPECT_EQ(reports.at(3).at(15).pen, kWindow);

  pane.key("Escape");
  Cells after;
  EXPECT_TRUE(pane.waitForCells([&](const Cells& c) { return c == before; }, &after))
      << "the main menu as it was before the reports menu:\n"
      << mainMenuDifferences(after, 2);

  pane.key("Escape");
  EXPECT_EQ(pane.waitForStatus(), "status=0\n");
  EXPECT_TRUE(pane.waitForFormat("#{alternate_on} #{cursor_flag}", "0 1"))
      << pane.format("#{alternate_on} #{cursor_flag}");
}

// Ctrl-Enter chooses and Ctrl-Esc leaves, through modifyOtherKeys where
// tmux has extended keys, and through Ctrl-J and Ctrl-Q where it has not.
// Neither may arrive as anything more: a stray key would beep.
TEST_F(TerminalTest, CtrlEnterAndCtrlEscArriveDistinctly) {
  struct Case {
    bool extendedKeys;
    const char* choose;
    const char* leave;
  };
  const Case cases[] = {
      {true, "C-Enter", "C-Escape"},
      {false, "C-j", "C-q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choose);
    ProgramPane pane(program_, c.extendedKeys);
    Cells before;
    ASSERT_TRUE(pane.waitForMainMenu(1, &before)) << mainMenuDifferences(before, 1);
    pane.key("Down");
    ASSERT_TRUE(pane.waitForMainMenu(2, &before)) << mainMenuDifferences(before, 2);

    pane.key(c.choose);
    Cells reports;
    ASSERT_TRUE(pane.waitForReportsMenu(&reports)) << textAt(reports, 4, 1, 80);

    pane.key(c.leave);
    Cells after;
    EXPECT_TRUE(pane.waitForCells([&](const Cells& s) { return s == before; }, &after))
        << mainMenuDifferences(after, 2);

    pane.key(c.leave);
    EXPECT_EQ(pane.waitForStatus(), "status=0\n");
    EXPECT_TRUE(pane.waitForFormat("#{alternate_on} #{cursor_flag}", "0 1"));
    // The session is detached, so any bell marks the window.
    EXPECT_EQ(pane.format("#{window_bell_flag}"), "0") << "a key arrived as more than one";
  }
}

// A printer command's output and errors go nowhere near the screen: the
// report's bytes reach the command, the screen stays the program's.
TEST_F(TerminalTest, APrinterCommandDoesNotWriteOnTheScreen) {
  const std::string command =
      "|echo printer-out; echo printer-err >&2; /bin/cat > printed.txt; echo done >&2";
  ProgramPane pane(program_, true, command);
  Cells seen;
  ASSERT_TRUE(pane.waitForMainMenu(1, &seen)) << mainMenuDifferences(seen, 1);
  pane.key("Down");
  ASSERT_TRUE(pane.waitForMainMenu(2, &seen));
  pane.key("Enter");
  ASSERT_TRUE(pane.waitForReportsMenu(&seen));
  pane.key("Enter");
  ASSERT_TRUE(pane.waitForCells(
      [](const Cells& c) {
        return textAt(c, 12, 20, 38) == "Please Enter The Year For This Report:";
      },
      &seen));
  pane.key("9");
  pane.key("1");
  pane.key("Enter");
  // The report is out once the command has written its file and ended.
  ASSERT_TRUE(pane.waitFor([&](const std::vector<std::string>&) {
    return pane.file("data/printed.txt").find('\f') != std::string::npos;
  }));
  auto expectClean = [](const Cells& cells, const char* when) {
    for (size_t r = 0; r < cells.size(); ++r) {
      const std::string row = textAt(cells, static_cast<int>(r + 1), 1, 80);
      EXPECT_EQ(row.find("printer-"), std::string::npos)
          << when << ", row " << r + 1 << ": " << row;
      EXPECT_EQ(row.find("done"), std::string::npos) << when << ", row " << r + 1 << ": " << row;
    }
  };
  // The prompt waits again, showing the year.
  ASSERT_TRUE(
      pane.waitForCells([](const Cells& c) { return textAt(c, 12, 59, 2) == "91"; }, &seen));
  expectClean(pane.cells(), "after the report");
  pane.key("Escape");
  ASSERT_TRUE(pane.waitForReportsMenu(&seen));
  expectClean(seen, "back in the menu");
  EXPECT_NE(pane.file("data/printed.txt").find("Telephone Report For '91"), std::string::npos);
  pane.key("Escape");
  pane.key("Escape");
  EXPECT_EQ(pane.waitForStatus(), "status=0\n");
}

// While the program waits for its printer (a command that has taken the
// report and not ended, a pipe no one has open for reading), Ctrl-C opens
// the Ctrl-Break window. Enter goes on waiting: the pipe's reader, come
// later, gets the report. Esc ends the program at once, long before the
// command would, and gives the terminal back.
TEST_F(TerminalTest, CtrlCWhileThePrinterWaits) {
  for (const bool toPipe : {false, true}) {
    SCOPED_TRACE(toPipe ? "a pipe" : "a command");
    // The pipe is made in the pane's directory, beside the data directory.
    ProgramPane pane(program_, true,
                     toPipe ? "../printer" : "|/bin/cat > printed.txt; /bin/sleep 25");
    if (toPipe) {
      ASSERT_EQ(::mkfifo((pane.dir() + "/printer").c_str(), 0600), 0);
    }
    Cells seen;
    ASSERT_TRUE(pane.waitForMainMenu(1, &seen)) << mainMenuDifferences(seen, 1);
    pane.key("Down");
    ASSERT_TRUE(pane.waitForMainMenu(2, &seen));
    pane.key("Enter");
    ASSERT_TRUE(pane.waitForReportsMenu(&seen));
    pane.key("Enter");
    ASSERT_TRUE(pane.waitForCells(
        [](const Cells& c) {
          return textAt(c, 12, 20, 38) == "Please Enter The Year For This Report:";
        },
        &seen));
    pane.key("9");
    pane.key("1");
    pane.key("Enter");
    if (toPipe) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the job is waiting
    } else {
      ASSERT_TRUE(pane.waitFor([&](const std::vector<std::string>&) {
        return pane.file("data/printed.txt").find('\f') != std::string::npos;
      })) << "the command did not get the report";
    }
    auto breakWindow = [](const Cells& c) { return textAt(c, 11, 35, 10) == "Ctrl-Break"; };
    pane.key("C-c");
    ASSERT_TRUE(pane.waitForCells(breakWindow, &seen)) << textAt(seen, 11, 1, 80);
    pane.key("Enter");
    ASSERT_TRUE(pane.waitForCells([&](const Cells& c) { return !breakWindow(c); }, &seen));
    if (toPipe) {
      // The job is still there to be read.
      const int fd = ::open((pane.dir() + "/printer").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(fd, 0);
      std::string got;
      // Read to its end: no writer, once some bytes have come.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      for (char buf[4096]; std::chrono::steady_clock::now() < until;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        if (n == 0 && !got.empty()) break;
        if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ::close(fd);
      EXPECT_NE(got.find("Telephone Report For '91"), std::string::npos) << got.size();
      // Printed: the prompt takes keys again.
      pane.key("Escape");
      ASSERT_TRUE(pane.waitForReportsMenu(&seen));
    }
    pane.key("C-c");
    ASSERT_TRUE(pane.waitForCells(breakWindow, &seen)) << textAt(seen, 11, 1, 80);
    pane.key("Escape");
    EXPECT_EQ(pane.waitForStatus(), "status=0\n");
    EXPECT_TRUE(pane.waitForFormat("#{alternate_on} #{cursor_flag}", "0 1"));
  }
}

}  // namespace
