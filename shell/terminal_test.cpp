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

#include "testkit/files.h"
#include "testkit/program.h"
#include "testkit/tmux_pane.h"

namespace {

using testkit::Pen;
using testkit::tmux::PaneCell;

using Cells = std::vector<std::vector<PaneCell>>;

// The colours as the 16 ANSI colours show them (no COLORTERM): the window
// 1B light cyan on blue, the highlight 31 blue on cyan, the shadow 08 dark
// grey on black, a field being edited 47 light grey on red.
const Pen kWindow{96, 44}, kHighlight{34, 46}, kShadow{90, 40}, kEditing{37, 41};

// The glyphs of the shade and the frames, in a UTF-8 locale and in one
// whose character set is not UTF-8.
struct Glyphs {
  std::string shade, topLeft, top, topRight, side, ruleLeft, rule, ruleRight, bottomLeft,
      bottomRight;
};
const Glyphs kUtf8{"▓", "╔", "═", "╗", "║", "╟", "─", "╢", "╚", "╝"};
const Glyphs kAscii{"#", "+", "=", "+", "|", "+", "-", "+", "+", "+"};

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
std::vector<std::string> mainMenuRows(const Glyphs& g) {
  const std::string side = repeat(g.shade, 22);
  auto inside = [&](const std::string& text, int col) {
    std::string row = side + g.side;
    row += std::string(static_cast<size_t>(col - 24), ' ');
    row += text;
    row += std::string(static_cast<size_t>(58 - col - static_cast<int>(text.size())), ' ');
    row += g.side;
    row += side;
    return row;
  };
  std::vector<std::string> rows(25, repeat(g.shade, 80));
  std::string top = side + g.topLeft, rule = side + g.ruleLeft, bottom = side + g.bottomLeft;
  top += repeat(g.top, 34) + g.topRight + side;
  rule += repeat(g.rule, 34) + g.ruleRight + side;
  bottom += repeat(g.top, 34) + g.bottomRight + side;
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
std::string mainMenuDifferences(const Cells& cells, int highlighted, const Glyphs& g = kUtf8) {
  const std::vector<std::string> rows = mainMenuRows(g);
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
class ProgramPane : public testkit::tmux::Pane {
 public:
  // `printer`, when given, is the printer setting the program runs with;
  // `locale` is its LANG.
  // `gasCsv`, when given, is imported into the gas file before the program
  // starts.
  ProgramPane(const std::string& program, bool extendedKeys, const std::string& printer = "",
              const std::string& locale = "C.UTF-8", const std::string& gasCsv = "")
      : Pane("htb-e2e", config(extendedKeys), "program") {
    ::mkdir((dir() + "/data").c_str(), 0755);
    ::mkdir((dir() + "/bin").c_str(), 0755);
    std::string script = "unset COLORTERM LC_ALL LC_CTYPE\nexport LANG=";
    script += testkit::tmux::shellWord(locale);
    script += "\ncd ";
    script += testkit::tmux::shellWord(dir() + "/data");
    script += " || exit 99\n";
    if (!gasCsv.empty()) {
      write("gas.csv", gasCsv);
      script += testkit::tmux::shellWord(program) + " import gas ../gas.csv > ../import.out 2>&1";
      script += " || exit 98\n";
    }
    script += "PATH=";
    script += testkit::tmux::shellWord(dir() + "/bin");
    script += ' ';
    if (!printer.empty())
      script += "HOUSETALLYBOOK_PRINTER=" + testkit::tmux::shellWord(printer) + ' ';
    script += testkit::tmux::shellWord(program);
    script += "\necho status=$? > ";
    script += testkit::tmux::shellWord(dir() + "/status");
    script += "\nread -r go\n";
    write("run.sh", script);
    start("sh " + testkit::tmux::shellWord(dir() + "/run.sh"));
  }

  Cells cells() { return testkit::tmux::parseEscapes(captureEscapes()); }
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
  // From the main menu into the gas bills, where the empty file opens the
  // add form, and a bill typed in: back in the list, its only row under
  // the bar.
  bool openGasListWithABill(Cells* seen) {
    if (!waitForMainMenu(1, seen)) return false;
    key("Enter");  // Select Utility
    key("Enter");  // Gas
    if (!waitForCells([](const Cells& c) { return formMessage(c) == kAdded; }, seen)) return false;
    for (const char* k : {"91", "Enter", "3", "Enter", "5", "Enter", "Enter", "12.5", "Enter"})
      key(k);
    key("Enter");  // at the accept prompt
    return waitForCells([](const Cells& c) { return gasListRow(c, 1) == kGasBill; }, seen);
  }
  // The form's message line (row 9, columns 26 to 55).
  static std::string formMessage(const Cells& c) { return textAt(c, 9, 26, 30); }
  // A row of the gas list (rows 9 to 20, columns 21 to 59), from 1.
  static std::string gasListRow(const Cells& c, int row) { return textAt(c, 8 + row, 21, 39); }
  static constexpr const char* kAdded = "     Record will be Added     ";
  static constexpr const char* kChanged = "    Record will be Changed    ";
  static constexpr const char* kDeleteAsked = "     Press Enter to Delete    ";
  static constexpr const char* kGasBill = " 91   3       $5.00     $0.00    12.50 ";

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
    if (!testkit::tmux::installed("tmux")) GTEST_SKIP() << "tmux is not installed";
    const char* program = testkit::programUnderTest();
    ASSERT_NE(program, nullptr) << "HTB_PROGRAM names the program under test";
    program_ = program;
  }
  std::string program_;
};

// The alternate screen, the cursor's visibility and the keypad's
// application mode, as tmux keeps them for the pane: while the program has
// the terminal, and once it has given it back.
const char* const kModes = "#{alternate_on} #{cursor_flag} #{keypad_flag}";
const char* const kTaken = "1 0 1";
const char* const kGivenBack = "0 1 0";

TEST_F(TerminalTest, MainMenuReportsMenuAndBackThenEscEnds) {
  ProgramPane pane(program_, true);
  Cells first;
  ASSERT_TRUE(pane.waitForMainMenu(1, &first)) << mainMenuDifferences(first, 1);
  EXPECT_EQ(pane.format(kModes), kTaken);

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
  EXPECT_TRUE(pane.waitForFormat(kModes, kGivenBack)) << pane.format(kModes);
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

// From the main menu to the phone report of '91, the first in the reports
// menu, started.
void startThe91PhoneReport(ProgramPane& pane) {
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
}

// A printer command's output and errors go nowhere near the screen: the
// report's bytes reach the command, the screen stays the program's.
TEST_F(TerminalTest, APrinterCommandDoesNotWriteOnTheScreen) {
  const std::string command =
      "|echo printer-out; echo printer-err >&2; /bin/cat > printed.txt; echo done >&2";
  ProgramPane pane(program_, true, command);
  startThe91PhoneReport(pane);
  if (HasFatalFailure()) return;
  Cells seen;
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
    startThe91PhoneReport(pane);
    if (HasFatalFailure()) return;
    Cells seen;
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

// While the terminal is too small for the screen (a notice asks for more
// room) the screen is hidden: keys typed then are dropped with a beep, so
// Del and Enter delete no bill unseen. Ctrl-C is kept: the stop window
// opens once the screen is back.
TEST_F(TerminalTest, KeysTypedWhileTheTerminalIsTooSmallAreDropped) {
  ProgramPane pane(program_, true);
  Cells seen;
  ASSERT_TRUE(pane.openGasListWithABill(&seen)) << ProgramPane::gasListRow(seen, 1);
  EXPECT_EQ(pane.format("#{window_bell_flag}"), "0");

  pane.tmux("resize-window -t program -x 60 -y 20");
  ASSERT_TRUE(pane.waitFor([](const std::vector<std::string>& l) {
    return !l.empty() && l[0].rfind("Please make the terminal at least 80 columns", 0) == 0;
  }));
  pane.key("Delete");
  pane.key("Enter");
  pane.key("C-c");
  // The session is detached, so a bell marks the window.
  EXPECT_TRUE(pane.waitForFormat("#{window_bell_flag}", "1")) << "no beep";

  pane.tmux("resize-window -t program -x 80 -y 25");
  auto breakWindow = [](const Cells& c) { return textAt(c, 11, 35, 10) == "Ctrl-Break"; };
  ASSERT_TRUE(pane.waitForCells(breakWindow, &seen)) << textAt(seen, 11, 1, 80);
  EXPECT_EQ(ProgramPane::gasListRow(seen, 1), ProgramPane::kGasBill);
  pane.key("Enter");
  ASSERT_TRUE(pane.waitForCells([&](const Cells& c) { return !breakWindow(c); }, &seen));
  EXPECT_EQ(ProgramPane::gasListRow(seen, 1), ProgramPane::kGasBill) << "the bill is kept";
  EXPECT_NE(ProgramPane::formMessage(seen), ProgramPane::kDeleteAsked);

  // Keys act again.
  pane.key("Delete");
  ASSERT_TRUE(pane.waitForCells(
      [](const Cells& c) { return ProgramPane::formMessage(c) == ProgramPane::kDeleteAsked; },
      &seen));
  pane.key("Escape");
  pane.key("Escape");
  pane.key("Escape");
  pane.key("Escape");
  EXPECT_EQ(pane.waitForStatus(), "status=0\n");
}

// Keypad Enter is Enter: the program puts the keypad in application mode,
// so it arrives as ESC O M (tmux passes it on as LF otherwise, and LF is
// Ctrl-J, which completes the form at once). In the form it moves on to the
// next field; the form stays open.
TEST_F(TerminalTest, KeypadEnterMovesToTheNextFieldOfAForm) {
  struct Case {
    const char* what;
    const char* keys;  // for send-keys
  };
  const Case cases[] = {
      {"the keypad's Enter", "KPEnter"},
      {"ESC O M from the terminal", "-H 1b 4f 4d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramPane pane(program_, false);
    Cells seen;
    ASSERT_TRUE(pane.openGasListWithABill(&seen)) << ProgramPane::gasListRow(seen, 1);
    pane.key("Enter");
    ASSERT_TRUE(pane.waitForCells(
        [](const Cells& c) { return ProgramPane::formMessage(c) == ProgramPane::kChanged; },
        &seen));
    // The year field (row 11) is being edited; the keypad's Enter moves on
    // to the month (row 12).
    pane.key(c.keys);
    EXPECT_TRUE(pane.waitForCells(
        [](const Cells& c) {
          return c.size() >= 12 && c[11].size() >= 42 && c[11][41].pen == kEditing;
        },
        &seen))
        << "the month is not being edited: " << ProgramPane::formMessage(seen);
    EXPECT_EQ(ProgramPane::formMessage(seen), ProgramPane::kChanged) << "the form is still open";
    pane.key("C-q");  // leave the form without storing it
    ASSERT_TRUE(pane.waitForCells(
        [](const Cells& c) { return ProgramPane::gasListRow(c, 1) == ProgramPane::kGasBill; },
        &seen));
    pane.key("Escape");
    pane.key("Escape");
    pane.key("Escape");
    EXPECT_EQ(pane.waitForStatus(), "status=0\n");
  }
}

// CSI P is F1, as kitty sends it with the keyboard protocol the program asks
// for, never Del (st's Del with the keypad in numeric mode, which the program
// never leaves it in): in a bill list it opens the help, and the Enter that
// closes the help deletes nothing. CSI 4h (st's Ins then) still adds.
TEST_F(TerminalTest, CsiPIsF1AndCsi4hIns) {
  ProgramPane pane(program_, false);
  testkit::writeFileBytes(pane.dir() + "/data/util.hlp", "@topic gas Gas bills\nThe gas bills.\n");
  Cells seen;
  ASSERT_TRUE(pane.openGasListWithABill(&seen)) << ProgramPane::gasListRow(seen, 1);
  pane.key("-H 1b 5b 34 68");
  ASSERT_TRUE(pane.waitForCells(
      [](const Cells& c) { return ProgramPane::formMessage(c) == ProgramPane::kAdded; }, &seen))
      << ProgramPane::formMessage(seen);
  pane.key("C-q");
  ASSERT_TRUE(pane.waitForCells(
      [](const Cells& c) { return ProgramPane::gasListRow(c, 1) == ProgramPane::kGasBill; },
      &seen));
  auto helpShown = [](const Cells& c) { return textAt(c, 3, 9, 15) == "Help: Gas bills"; };
  pane.key("-H 1b 5b 50");
  ASSERT_TRUE(pane.waitForCells(helpShown, &seen))
      << textAt(seen, 3, 1, 80) << " / " << ProgramPane::formMessage(seen);
  pane.key("Enter");  // closes the help
  ASSERT_TRUE(pane.waitForCells(
      [&](const Cells& c) {
        return !helpShown(c) && ProgramPane::gasListRow(c, 1) == ProgramPane::kGasBill;
      },
      &seen))
      << ProgramPane::formMessage(seen);
  EXPECT_NE(ProgramPane::formMessage(seen), ProgramPane::kDeleteAsked);
  pane.key("Escape");
  pane.key("Escape");
  pane.key("Escape");
  EXPECT_EQ(pane.waitForStatus(), "status=0\n");
  EXPECT_EQ(pane.format("#{window_bell_flag}"), "0") << "a key arrived as more than one";
}

// Where the locale's character set is not UTF-8 the frames and the shade
// are ASCII, one column for each cell: every screen keeps its shape.
TEST_F(TerminalTest, AsciiFramesWhereTheLocaleIsNotUtf8) {
  ProgramPane pane(program_, true, "", "C");
  Cells seen;
  ASSERT_TRUE(pane.waitForCells(
      [](const Cells& c) { return mainMenuDifferences(c, 1, kAscii).empty(); }, &seen))
      << mainMenuDifferences(seen, 1, kAscii);
  pane.key("Enter");
  pane.key("Enter");
  ASSERT_TRUE(pane.waitForCells(
      [](const Cells& c) { return ProgramPane::formMessage(c) == ProgramPane::kAdded; }, &seen));
  // The form's frame (rows 7 to 18, columns 23 to 58) over the list's.
  EXPECT_EQ(textAt(seen, 7, 23, 36), "+" + std::string(34, '=') + "+");
  EXPECT_EQ(textAt(seen, 13, 23, 1) + textAt(seen, 13, 58, 1), "||");
  EXPECT_EQ(textAt(seen, 18, 23, 36), "+" + std::string(34, '=') + "+");
  EXPECT_EQ(seen.size(), 25u);
  for (size_t r = 0; r < seen.size(); ++r) {
    const std::string row = textAt(seen, static_cast<int>(r + 1), 1, 80);
    EXPECT_EQ(seen[r].size(), 80u) << "row " << r + 1;
    for (char ch : row) ASSERT_TRUE(ch >= 0x20 && ch < 0x7f) << "row " << r + 1 << ": " << row;
  }
  pane.key("Escape");
  pane.key("Escape");
  pane.key("Escape");
  EXPECT_EQ(pane.waitForStatus(), "status=0\n");
}

// The screens between two waits for a key make one frame: closing the help
// window puts back the screen under it and draws the highlight bar again,
// and the bar's text goes out once, highlighted.
TEST_F(TerminalTest, ClosingTheHelpWindowWritesTheHighlightBarOnce) {
  ProgramPane pane(program_, true);
  Cells seen;
  ASSERT_TRUE(pane.waitForMainMenu(1, &seen)) << mainMenuDifferences(seen, 1);
  pane.key("F1");
  ASSERT_TRUE(pane.waitForCells(
      [](const Cells& c) { return textAt(c, 11, 19, 44).find("Help file") != std::string::npos; },
      &seen))
      << textAt(seen, 11, 1, 80);
  const std::string written = pane.dir() + "/written";
  pane.tmux("pipe-pane -O -t program " + testkit::tmux::shellWord("cat > " + written));
  pane.key("Escape");
  ASSERT_TRUE(pane.waitForMainMenu(1, &seen)) << mainMenuDifferences(seen, 1);
  std::string out;
  EXPECT_TRUE(pane.waitFor([&](const std::vector<std::string>&) {
    out = testkit::fileBytes(written);
    return out.find("Select Utility") != std::string::npos;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // anything more to come
  pane.tmux("pipe-pane -t program");
  out = testkit::fileBytes(written);
  size_t n = 0;
  for (size_t at = out.find("Select Utility"); at != std::string::npos;
       at = out.find("Select Utility", at + 1))
    ++n;
  EXPECT_EQ(n, 1u) << out;
  pane.key("Escape");
  EXPECT_EQ(pane.waitForStatus(), "status=0\n");
}

// Bills for the gas list, one a month from January 1991: the amounts,
// budgets and cubic feet differ from bill to bill.
std::string gasBills(int n) {
  std::string csv = "year,month,amt,bud,cuft\n";
  for (int i = 0; i < n; ++i) {
    csv += std::to_string(91 + i / 12) + "," + std::to_string(1 + i % 12) + ",";
    csv += std::to_string(10 + i * 37 % 500) + "." + std::to_string(10 + i % 90) + ",";
    csv += std::to_string(20 + i * 53 % 300) + ".50," + std::to_string(100 + i * 71 % 900) + "\n";
  }
  return csv;
}

// Down on the gas list's last row scrolls it by one (a scroll region and a
// line deleted), PgDn turns a page: the pane shows what the virtual screen
// shows after the same keys (the program's --replay snapshots), glyph for
// glyph, with the bar's colours on its row only.
TEST_F(TerminalTest, AScrolledGasListAndItsNextPageShowAsTheVirtualScreen) {
  const std::string bills = gasBills(40);
  // The virtual screen, in a data directory of the same bills.
  testkit::ScratchDir replay("replay");
  testkit::writeFileBytes(replay.path() / "gas.csv", bills);
  std::string keys = "<Enter><Enter>";
  for (int i = 0; i < 12; ++i) keys += "<Down>";
  testkit::writeFileBytes(replay.path() / "keys", keys + "<dump><PgDn><dump>");
  const std::string dir = testkit::tmux::shellWord(replay.path().string());
  const std::string program = testkit::tmux::shellWord(program_);
  const std::string out = testkit::tmux::runCommand("cd " + dir + " && " + program +
                                                    " import gas gas.csv > /dev/null && " +
                                                    program + " --replay keys 2>&1");
  const std::vector<testkit::Snapshot> snaps = testkit::parseSnapshots(out);
  ASSERT_GE(snaps.size(), 2u) << out;

  ProgramPane pane(program_, true, "", "C.UTF-8", bills);
  Cells seen;
  ASSERT_TRUE(pane.waitForMainMenu(1, &seen)) << mainMenuDifferences(seen, 1);
  const std::string written = pane.dir() + "/written";
  pane.tmux("pipe-pane -O -t program " + testkit::tmux::shellWord("cat > " + written));
  pane.key("Enter");  // Select Utility
  pane.key("Enter");  // Gas: the list
  for (int i = 0; i < 12; ++i) pane.key("Down");
  auto expectShows = [&](const testkit::Snapshot& snap) {
    auto differences = [&](const Cells& c) {
      std::string d;
      for (int r = 1; r <= 25; ++r) {
        std::string want = snap.row(r), got = textAt(c, r, 1, 80);
        want.erase(want.find_last_not_of(' ') + 1);
        got.erase(got.find_last_not_of(' ') + 1);
        if (got != want) d += "row " + std::to_string(r) + ": " + got + "\n";
      }
      for (int r = 9; r <= 20 && d.empty(); ++r) {
        const Pen want = snap.attr(r, 30) == 0x31 ? kHighlight : kWindow;
        if (!(c[r - 1].at(29).pen == want)) d += "the colours of row " + std::to_string(r);
      }
      return d;
    };
    EXPECT_TRUE(pane.waitForCells([&](const Cells& c) { return differences(c).empty(); }, &seen))
        << differences(seen);
  };
  ASSERT_EQ(snaps[0].attr(20, 30), 0x31) << "the bar on the last row";
  ASSERT_NE(snaps[0].row(9), snaps[1].row(9));
  expectShows(snaps[0]);
  EXPECT_TRUE(pane.waitFor([&](const std::vector<std::string>&) {
    return testkit::fileBytes(written).find("\x1b[M") != std::string::npos;
  })) << "the scroll: a line deleted";
  pane.key("PgDn");
  expectShows(snaps[1]);
  pane.tmux("pipe-pane -t program");
}

}  // namespace
