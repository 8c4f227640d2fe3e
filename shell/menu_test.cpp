// The three menus and the information screen, run as the program itself.
#include <fstream>
#include <string>
#include <vector>

#include "testkit/program.h"

namespace {

using testkit::Outcome;
using testkit::Snapshot;

class MenuTest : public testkit::ProgramTest {};

// The item of a menu whose first cell is in the highlight colour; 0 none.
struct MenuShape {
  std::vector<std::pair<int, int>> items;  // row, column of each item
  int highlight;
};
const MenuShape kMain{{{11, 34}, {13, 35}, {15, 35}, {17, 35}}, 0x31};
const MenuShape kReports{{{7, 30}, {9, 32}, {11, 33}, {13, 30}, {15, 32}, {17, 28}, {19, 31}},
                         0x31};
const MenuShape kInput{{{8, 40}, {10, 38}, {12, 39}, {14, 39}, {16, 39}, {18, 32}}, 0x13};

int highlighted(const Snapshot& s, const MenuShape& m) {
  int found = 0;
  for (size_t i = 0; i < m.items.size(); ++i)
    if (s.attr(m.items[i].first, m.items[i].second) == m.highlight) {
      EXPECT_EQ(found, 0) << "two items highlighted";
      found = static_cast<int>(i) + 1;
    }
  return found;
}

// Every cell of a rectangle in one attribute.
void expectAttr(const Snapshot& s, int row, int col, int rows, int cols, int attr) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c) EXPECT_EQ(s.attr(r, c), attr) << "at " << r << "," << c;
}

TEST_F(MenuTest, MainMenuAsItFirstStands) {
  Outcome r = run("");
  EXPECT_EQ(r.status, 124);  // waiting in the main menu when the keys ran out
  ASSERT_EQ(r.snaps.size(), 1u);
  const Snapshot& s = r.snaps[0];
  const std::string shade = "▓", bg22 = [] {
    std::string t;
    for (int i = 0; i < 22; ++i) t += "▓";
    return t;
  }();
  std::string full;
  for (int i = 0; i < 80; ++i) full += shade;
  const std::vector<std::string> rows = {
      full,  // rows 1 to 7 are all shade
      bg22 + "╔══════════════════════════════════╗" + bg22,
      bg22 + "║     Housetallybook Main Menu     ║" + bg22,
      bg22 + "╟──────────────────────────────────╢" + bg22,
      bg22 + "║          Select Utility          ║" + bg22,
      bg22 + "║                                  ║" + bg22,
      bg22 + "║           Print Reports          ║" + bg22,
      bg22 + "║                                  ║" + bg22,
      bg22 + "║           Program Info           ║" + bg22,
      bg22 + "║                                  ║" + bg22,
      bg22 + "║           Return To DOS          ║" + bg22,
      bg22 + "╚══════════════════════════════════╝" + bg22,
  };
  for (int row = 1; row <= 7; ++row) EXPECT_EQ(s.row(row), full) << "row " << row;
  for (int row = 8; row <= 18; ++row) EXPECT_EQ(s.row(row), rows[row - 7]) << "row " << row;
  for (int row = 19; row <= 25; ++row) EXPECT_EQ(s.row(row), full) << "row " << row;

  // Colours: the background and the window 1B, the shadow 08 one column right
  // and one row below the frame, the first item highlighted in 31.
  expectAttr(s, 1, 1, 7, 80, 0x1B);
  expectAttr(s, 8, 23, 3, 36, 0x1B);  // the frame, around the highlighted item
  expectAttr(s, 11, 23, 1, 11, 0x1B);
  expectAttr(s, 11, 48, 1, 11, 0x1B);
  expectAttr(s, 12, 23, 7, 36, 0x1B);
  expectAttr(s, 8, 59, 1, 1, 0x1B);  // beside the frame's top edge: background
  expectAttr(s, 9, 59, 10, 1, 0x08);
  expectAttr(s, 19, 24, 1, 36, 0x08);
  expectAttr(s, 19, 23, 1, 1, 0x1B);
  expectAttr(s, 20, 1, 6, 80, 0x1B);
  EXPECT_EQ(highlighted(s, kMain), 1);
  EXPECT_EQ(s.attr(11, 47), 0x31);  // the whole item, "Select Utility"
  EXPECT_EQ(s.attr(11, 48), 0x1B);
}

// Scripts from the main menu's first display, and the item highlighted after.
TEST_F(MenuTest, MainMenuKeysMoveTheHighlight) {
  struct Case {
    const char* keys;
    int item;
    int beeps;
  } cases[] = {
      {"<Up>", 4, 0},
      {"<Down><Down><Down><Down>", 1, 0},
      {"<End>", 4, 0},
      {"<End><Home>", 1, 0},
      {"<Tab>", 2, 0},
      {"<Shift-Tab>", 4, 0},
      {"P", 2, 0},
      {"PP", 3, 0},
      {"PPP", 2, 0},
      {"r", 4, 0},
      {"x", 1, 1},
      {"<Right>", 2, 0},
      {"<Down><Right>", 3, 0},
      {"<Down><Down><Left>", 1, 0},  // the one item further left
      {"<Ins>", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Outcome r = run(c.keys);
    ASSERT_EQ(r.snaps.size(), 1u);
    EXPECT_EQ(highlighted(r.snaps[0], kMain), c.item);
    EXPECT_EQ(r.snaps[0].header, "@screen beeps=" + std::to_string(c.beeps) + " cursor=hidden");
  }
}

TEST_F(MenuTest, ReturnFromASubmenuKeepsTheHighlightAndTheScreen) {
  Outcome r = run("<Down><dump><Enter><dump><Esc><dump>");
  ASSERT_EQ(r.snaps.size(), 4u);
  const Snapshot &before = r.snaps[0], &reports = r.snaps[1], &after = r.snaps[2];
  EXPECT_EQ(highlighted(reports, kReports), 1);
  EXPECT_EQ(reports.text(4, 35, 12), "Reports Menu");
  // The reports window's shadow keeps the main menu's shade in 08; its two
  // corner cells beside the shadow are untouched.
  EXPECT_EQ(reports.text(10, 65, 1), "▓");
  expectAttr(reports, 4, 65, 19, 1, 0x08);
  expectAttr(reports, 22, 17, 1, 49, 0x08);
  EXPECT_EQ(reports.attr(3, 65), 0x1B);
  EXPECT_EQ(reports.attr(22, 16), 0x1B);
  // Back in the main menu: exactly as it was, "Print Reports" highlighted.
  EXPECT_EQ(after.rows, before.rows);
  EXPECT_EQ(after.attrs, before.attrs);
  EXPECT_EQ(highlighted(after, kMain), 2);
}

TEST_F(MenuTest, ReportsLettersCycleThroughTheItems) {
  Outcome r = run("<Down><Enter>P<dump>P<dump>P<dump>P<dump>P<dump>P<dump>R<dump>");
  std::vector<int> seen;
  for (size_t i = 0; i + 1 < r.snaps.size(); ++i) seen.push_back(highlighted(r.snaps[i], kReports));
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 6, 1, 7}));
}

TEST_F(MenuTest, UtilityMenuStandsOverTheMainMenu) {
  Outcome r = run("<Enter>");
  ASSERT_EQ(r.snaps.size(), 1u);
  const Snapshot& s = r.snaps[0];
  EXPECT_EQ(highlighted(s, kInput), 1);
  EXPECT_EQ(s.text(6, 33, 17), "Utility Selection");
  expectAttr(s, 6, 30, 1, 25, 0x3F);
  EXPECT_EQ(s.text(20, 21, 40), "Highlight Your Selection And Press ENTER");
  expectAttr(s, 20, 21, 1, 40, 0x3E);
  EXPECT_EQ(s.text(7, 20, 1), "╟");
  EXPECT_EQ(s.text(19, 61, 1), "╢");
  expectAttr(s, 6, 62, 17, 1, 0x08);
  expectAttr(s, 22, 21, 1, 42, 0x08);
  // The corners beside the shadow keep the main menu's cells.
  EXPECT_EQ(s.text(5, 62, 1), "▓");
  EXPECT_EQ(s.attr(5, 62), 0x1B);
  EXPECT_EQ(s.text(22, 20, 1), "▓");
  EXPECT_EQ(s.attr(22, 20), 0x1B);
}

TEST_F(MenuTest, WaysOutOfTheMenus) {
  struct Case {
    const char* keys;
    int status;
    int mainItem;  // 0: the program ended
  } cases[] = {
      {"<Esc>", 0, 0},
      {"<Ctrl-Esc>", 0, 0},
      {"<End><Enter>", 0, 0},          // Return To DOS
      {"<Up><Ctrl-Enter>", 0, 0},      // Ctrl-Enter chooses like Enter
      {"<Down><Enter><Esc>", 124, 2},  // Esc from the reports menu
      {"<Down><Enter><Ctrl-Esc>", 124, 2},
      {"<Enter><End><Enter>", 124, 1},  // Return to Main Menu
      {"<Down><Ctrl-Enter><Esc>", 124, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Outcome r = run(c.keys);
    EXPECT_EQ(r.status, c.status);
    ASSERT_EQ(r.snaps.size(), 1u);
    if (c.mainItem) {
      EXPECT_EQ(highlighted(r.snaps[0], kMain), c.mainItem);
    } else {
      EXPECT_TRUE(r.snaps[0].blankRows(1, 25));  // the screen before the menu
    }
  }
}

TEST_F(MenuTest, InformationScreen) {
  // Program Info, a letter (beep), Up (no beep), then Enter back.
  Outcome r = run("<Down><Down><Enter><dump>x<dump><Up><dump><Enter><dump>");
  ASSERT_EQ(r.snaps.size(), 5u);
  const Snapshot& s = r.snaps[0];
  EXPECT_EQ(s.text(8, 36, 12), "Program Info");
  expectAttr(s, 8, 22, 1, 41, 0x31);
  EXPECT_EQ(s.text(10, 22, 38), "Housetallybook Was Written By Its Team");
  EXPECT_EQ(s.text(11, 21, 39), "As A Place To Keep The Information From");
  EXPECT_EQ(s.text(19, 26, 32), "Press ESC To Return To Main Menu");
  expectAttr(s, 19, 26, 1, 32, 0x3E);
  expectAttr(s, 18, 25, 1, 2, 0x3E);
  expectAttr(s, 10, 22, 1, 38, 0x30);
  expectAttr(s, 8, 64, 14, 1, 0x08);
  expectAttr(s, 21, 20, 1, 45, 0x08);
  EXPECT_EQ(s.attr(7, 64), 0x1B);
  EXPECT_EQ(s.attr(21, 19), 0x1B);
  EXPECT_EQ(s.header, "@screen beeps=0 cursor=hidden");
  EXPECT_EQ(r.snaps[1].header, "@screen beeps=1 cursor=hidden");
  EXPECT_EQ(r.snaps[1].rows, s.rows);
  EXPECT_EQ(r.snaps[2].header, "@screen beeps=1 cursor=hidden");
  EXPECT_EQ(r.snaps[2].rows, s.rows);
  EXPECT_EQ(highlighted(r.snaps[3], kMain), 3);
}

TEST_F(MenuTest, InformationScreenLeftWithEsc) {
  Outcome r = run("<Down><Down><Enter><Esc><dump><Esc>");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.snaps.size(), 2u);
  EXPECT_EQ(highlighted(r.snaps[0], kMain), 3);
}

// F1 where no help can be shown says why.
TEST_F(MenuTest, HelpWithoutAHelpFile) {
  Outcome r = run("<F1><dump><Esc><dump>");
  ASSERT_GE(r.snaps.size(), 2u);
  bool said = false;
  for (int row = 1; row <= 25; ++row)
    said |= r.snaps[0].row(row).find("Help file cannot be found") != std::string::npos;
  EXPECT_TRUE(said);
  EXPECT_EQ(highlighted(r.snaps[1], kMain), 1);
}

TEST_F(MenuTest, HelpForATopicTheFileLacks) {
  std::ofstream(data_ / "util.hlp") << "@topic other\nNothing here.\n";
  Outcome r = run("<F1><dump>");
  ASSERT_GE(r.snaps.size(), 1u);
  bool said = false;
  for (int row = 1; row <= 25; ++row)
    said |= r.snaps[0].row(row).find("No help for this topic can be found") != std::string::npos;
  EXPECT_TRUE(said);
}

}  // namespace

namespace {

// Select Utility, Gas: an empty file opens the add form; the bill typed in
// is stored, listed, and listed again when the program starts anew.
TEST_F(MenuTest, GasBillAddedSurvivesARestart) {
  Outcome first =
      run("<Enter><Enter>91<Enter>3<Enter>5<Enter><Enter>12.5<Enter><Enter><Esc><Esc><Esc>");
  EXPECT_EQ(first.status, 0);
  Outcome again = run("<Enter><Enter><dump><Esc><Esc><Esc>");
  EXPECT_EQ(again.status, 0);
  ASSERT_GE(again.snaps.size(), 1u);
  const Snapshot& list = again.snaps[0];
  EXPECT_EQ(list.text(4, 19, 43), "║                Gas Bills                ║");
  EXPECT_EQ(list.text(9, 19, 43), "║  91   3       $5.00     $0.00    12.50  ║");
  EXPECT_EQ(list.attr(9, 21), 0x31);  // the bar on it
  EXPECT_TRUE(list.row(10).find("$") == std::string::npos);
}

}  // namespace
