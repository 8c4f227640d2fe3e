// The five bill lists and their forms, run as the program itself from the
// main menu through --replay, in a temporary data directory.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/program_test_support.h"

namespace {

using testkit::Outcome;
using testkit::Snapshot;

// A text placed at a screen column.
struct Piece {
  int col;
  std::string_view text;
};

struct Utility {
  const char* name;
  int item;  // its place in the utility menu, from 0
  Piece title;
  std::vector<Piece> hints;  // on row 22, with the diamonds between them
  int listCol, listWidth;    // the list field on rows 9 to 20
  int messageRow;            // the form's message line, columns 26 to 55
  int monthRow, entryCol;    // the form's month field
  // Keys after the month's Enter up to and including the Enter at the
  // accept prompt, and the list row they give: pieces[1] is the month,
  // pieces[2] the first amount.
  const char* rest;
  std::vector<Piece> pieces;
  int fieldsAfterAmount;  // entry fields after the first amount
};

const Utility kUtilities[] = {
    {"gas",
     0,
     {36, "Gas Bills"},
     {{24, "ENTER=Edit"}, {35, "♦"}, {37, "INS=Add"}, {45, "♦"}, {47, "DEL=Delete"}},
     21,
     39,
     9,
     12,
     42,
     "5<Enter><Enter>12.5<Enter><Enter>",
     {{22, "91"}, {26, " 3"}, {33, "  $5.00"}, {43, "  $0.00"}, {53, " 12.50"}},
     2},
    {"electric",
     1,
     {34, "Electric Bills"},
     {{24, "ENTER=Edit"}, {35, "♦"}, {37, "INS=Add"}, {45, "♦"}, {47, "DEL=Delete"}},
     21,
     39,
     9,
     12,
     42,
     "42.5<Enter>650.5<Enter>12.34<Enter><Enter>",
     {{22, "91"}, {26, " 3"}, {33, " $42.50"}, {44, " 650.5"}, {54, "12.34"}},
     2},
    {"phone",
     2,
     {36, "Phone Bills"},
     {{20, "ENTER To Edit"}, {34, "♦"}, {36, "INS To Add"}, {47, "♦"}, {49, "DEL To Delete"}},
     6,
     69,
     7,
     10,
     47,
     "25<Enter>3.4<Enter><Enter>18.25<Enter><Enter>101<Enter><Enter>",
     {{7, "91"},
      {11, " 3"},
      {16, " $25.00"},
      {26, "  $3.40"},
      {36, "  $0.00"},
      {47, " $18.25"},
      {57, "  $0.00"},
      {67, "$101.00"}},
     5},
    {"water",
     3,
     {27, "Water, Sewer, And Trash Bills"},
     {{25, "ENTER=Edit"}, {36, "♦"}, {38, "INS=Add"}, {46, "♦"}, {48, "DEL=Delete"}},
     19,
     42,
     8,
     11,
     42,
     "20<Enter>15.5<Enter>9.75<Enter>45<Enter><Enter>",
     {{20, "91"}, {23, " 3"}, {30, " $20.00"}, {39, " $15.50"}, {48, "  $9.75"}, {58, "45"}},
     3},
    {"cable",
     4,
     {34, "Cable TV Bills"},
     {{24, "ENTER=EDIT"}, {35, "♦"}, {37, "INS=ADD"}, {45, "♦"}, {47, "DEL=DELETE"}},
     20,
     41,
     10,
     12,
     42,
     "29.95<Enter>10<Enter><Enter><Enter>",
     {{21, "91"}, {25, " 3"}, {32, " $29.95"}, {42, " $10.00"}, {53, "  $0.00"}},
     2},
};

void PrintTo(const Utility& u, std::ostream* os) { *os << u.name; }

// The places of the utility menu's items, and its highlight colour.
const std::pair<int, int> kItems[] = {{8, 40}, {10, 38}, {12, 39}, {14, 39}, {16, 39}};
constexpr int kItemHighlight = 0x13;

std::string times(int n, const std::string& key) {
  std::string out;
  for (int i = 0; i < n; ++i) out += key;
  return out;
}

// From the main menu into the utility's list.
std::string openList(const Utility& u) {
  std::string keys = "<Enter>";
  keys += times(u.item, "<Down>");
  keys += "<Enter>";
  return keys;
}

// A bill typed into the form from its year field, and stored.
std::string bill(const Utility& u, int year, int month) {
  std::string keys = std::to_string(year);
  keys += "<Enter>";
  keys += std::to_string(month);
  keys += "<Enter>";
  keys += u.rest;
  return keys;
}

// The list row the utility's typed bill gives, with `month` and, when not
// empty, `amount` in the first amount column.
std::string listRow(const Utility& u, const std::string& month, const std::string& amount = "") {
  std::string row(u.listWidth, ' ');
  std::vector<Piece> pieces = u.pieces;
  pieces[1].text = month;
  if (!amount.empty()) pieces[2].text = amount;
  for (const Piece& p : pieces) row.replace(p.col - u.listCol, p.text.size(), p.text);
  return row;
}

std::string shownRow(const Snapshot& s, const Utility& u, int listRow) {
  return s.text(8 + listRow, u.listCol, u.listWidth);
}

// The bar covers the list field's whole width on one row.
void expectBarOn(const Snapshot& s, const Utility& u, int listRow) {
  for (int r = 1; r <= 12; ++r)
    for (int c = u.listCol; c < u.listCol + u.listWidth; c += u.listWidth - 1)
      EXPECT_EQ(s.attr(8 + r, c) == 0x31, r == listRow) << "row " << r << " column " << c;
}

std::string message(const Snapshot& s, const Utility& u) { return s.text(u.messageRow, 26, 30); }

int beeps(const Snapshot& s) { return std::stoi(s.header.substr(s.header.find("beeps=") + 6)); }

// The month field is the one being edited (the reverse of its colour 74),
// the year field above it is not.
void expectEditingTheMonth(const Snapshot& s, const Utility& u) {
  EXPECT_EQ(s.attr(u.monthRow, u.entryCol), 0x47);
  EXPECT_EQ(s.attr(u.monthRow - 1, u.entryCol), 0x74);
}

class BillsReplayTest : public filetest::ProgramFilesTest {};
class EveryUtility : public BillsReplayTest, public ::testing::WithParamInterface<Utility> {};

INSTANTIATE_TEST_SUITE_P(Utilities, EveryUtility, ::testing::ValuesIn(kUtilities),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EveryUtility, EmptyFileOpensTheAddFormAndTheBillIsListedAndKept) {
  const Utility& u = GetParam();
  Outcome first = run(openList(u) + "<dump>" + bill(u, 91, 3) + "<dump><Esc><dump><Esc><Esc>");
  EXPECT_EQ(first.status, 0) << first.err;
  ASSERT_GE(first.snaps.size(), 3u);

  const Snapshot& form = first.snaps[0];
  EXPECT_EQ(message(form, u), "     Record will be Added     ");
  EXPECT_EQ(form.attr(u.messageRow, 26), 0x79);

  const Snapshot& list = first.snaps[1];
  EXPECT_EQ(list.text(4, u.title.col, static_cast<int>(u.title.text.size())), u.title.text);
  EXPECT_EQ(list.attr(4, u.title.col), 0x1F);
  for (const Piece& h : u.hints) {
    const int n = h.text == "♦" ? 1 : static_cast<int>(h.text.size());
    EXPECT_EQ(list.text(22, h.col, n), h.text);
    EXPECT_EQ(list.attr(22, h.col), h.text == "♦" ? 0x1D : 0x1E) << h.text;
  }
  EXPECT_EQ(shownRow(list, u, 1), listRow(u, " 3"));
  expectBarOn(list, u, 1);
  for (int r = 2; r <= 12; ++r) EXPECT_EQ(shownRow(list, u, r), std::string(u.listWidth, ' '));
  EXPECT_EQ(beeps(list), 0);

  // Esc: back in the utility menu, on this utility's item.
  const Snapshot& menu = first.snaps[2];
  EXPECT_EQ(menu.attr(kItems[u.item].first, kItems[u.item].second), kItemHighlight);
  EXPECT_EQ(menu.row(4).find(u.title.text), std::string::npos);

  Outcome again = run(openList(u) + "<dump><Esc><Esc><Esc>");
  EXPECT_EQ(again.status, 0) << again.err;
  ASSERT_GE(again.snaps.size(), 1u);
  EXPECT_EQ(shownRow(again.snaps[0], u, 1), listRow(u, " 3"));
  expectBarOn(again.snaps[0], u, 1);
}

TEST_P(EveryUtility, ChangeAndDeleteFromTheList) {
  const Utility& u = GetParam();
  const std::string change =
      "<Enter><Enter>77<Enter>" + times(u.fieldsAfterAmount, "<Enter>") + "<Enter>";
  Outcome r =
      run(openList(u) + bill(u, 91, 3) + "<Ins>" + bill(u, 91, 4) + "<Up><dump>" + "<Enter><dump>" +
          change + "<dump>" + "<Del><dump><Enter><dump>" + "<Esc><Esc><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 5u);

  const Snapshot& two = r.snaps[0];
  EXPECT_EQ(shownRow(two, u, 1), listRow(u, " 3"));
  EXPECT_EQ(shownRow(two, u, 2), listRow(u, " 4"));
  expectBarOn(two, u, 1);

  EXPECT_EQ(message(r.snaps[1], u), "    Record will be Changed    ");

  const Snapshot& changed = r.snaps[2];
  EXPECT_EQ(shownRow(changed, u, 1), listRow(u, " 3", " $77.00"));
  EXPECT_EQ(shownRow(changed, u, 2), listRow(u, " 4"));
  expectBarOn(changed, u, 1);

  const Snapshot& asked = r.snaps[3];
  EXPECT_EQ(message(asked, u), "     Press Enter to Delete    ");

  const Snapshot& deleted = r.snaps[4];
  EXPECT_EQ(shownRow(deleted, u, 1), listRow(u, " 4"));
  EXPECT_EQ(shownRow(deleted, u, 2), std::string(u.listWidth, ' '));
  expectBarOn(deleted, u, 1);
  EXPECT_EQ(beeps(deleted), 0);

  // What the list showed is what the file holds.
  Outcome again = run(openList(u) + "<dump><Esc><Esc><Esc>");
  ASSERT_GE(again.snaps.size(), 1u);
  EXPECT_EQ(shownRow(again.snaps[0], u, 1), listRow(u, " 4"));
  EXPECT_EQ(shownRow(again.snaps[0], u, 2), std::string(u.listWidth, ' '));
}

TEST_P(EveryUtility, MonthThirteenIsRefusedAndTwelveTaken) {
  const Utility& u = GetParam();
  Outcome r = run(openList(u) + "91<Enter>13<Enter><dump>12<Enter>" + u.rest + "<dump>" +
                  "<Esc><Esc><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u);
  const Snapshot& refused = r.snaps[0];
  EXPECT_EQ(beeps(refused), 1);
  EXPECT_EQ(message(refused, u), "     Record will be Added     ");
  expectEditingTheMonth(refused, u);
  EXPECT_EQ(shownRow(r.snaps[1], u, 1), listRow(u, "12"));
  EXPECT_EQ(beeps(r.snaps[1]), 1);
}

TEST_P(EveryUtility, DeletingTheOnlyBillOffersTheAddFormThenEndsTheList) {
  const Utility& u = GetParam();
  Outcome r = run(openList(u) + bill(u, 91, 3) + "<Del><Enter><dump><Esc><dump><Esc><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u);
  EXPECT_EQ(message(r.snaps[0], u), "     Record will be Added     ");
  const Snapshot& menu = r.snaps[1];
  EXPECT_EQ(menu.attr(kItems[u.item].first, kItems[u.item].second), kItemHighlight);
  EXPECT_EQ(menu.row(4).find(u.title.text), std::string::npos);
}

const Utility& utility(const char* name) {
  for (const Utility& u : kUtilities)
    if (std::string(u.name) == name) return u;
  throw std::out_of_range(name);
}

TEST_F(BillsReplayTest, CableRefusesMonthZero) {
  const Utility& u = utility("cable");
  Outcome r =
      run(openList(u) + "91<Enter>0<Enter><dump>1<Enter>" + u.rest + "<dump>" + "<Esc><Esc><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u);
  EXPECT_EQ(beeps(r.snaps[0]), 1);
  expectEditingTheMonth(r.snaps[0], u);
  EXPECT_EQ(shownRow(r.snaps[1], u, 1), listRow(u, " 1"));
}

// Enter in the year left at 0 beeps and shows blocks; the year typed at once
// after them keeps its first digit.
TEST_F(BillsReplayTest, AYearTypedStraightAfterTheBlocksIsKeptWhole) {
  const Utility& u = utility("gas");
  Outcome r = run(openList(u) + "<Enter>" + bill(u, 91, 3) + "<dump><Esc><Esc><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 1u);
  EXPECT_EQ(shownRow(r.snaps[0], u, 1), listRow(u, " 3"));
  EXPECT_EQ(beeps(r.snaps[0]), 1);
}

TEST_F(BillsReplayTest, WaterRefusesASecondBillOfTheSameMonth) {
  firstRun();  // water bills of June and July 91
  const Utility& u = utility("water");
  Outcome r = run(openList(u) + "<Ins>91<Enter>6<Enter><dump>8<Enter>" + u.rest + "<dump>" +
                  "<Esc><Esc><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u);
  const Snapshot& refused = r.snaps[0];
  EXPECT_EQ(message(refused, u), "    CREATES DUPLICATE ENTRY   ");
  EXPECT_EQ(beeps(refused), 1);
  expectEditingTheMonth(refused, u);

  // August instead: three bills, the bar on the new one.
  const Snapshot& list = r.snaps[1];
  EXPECT_EQ(list.text(9, 20, 5), "91  6");
  EXPECT_EQ(list.text(10, 20, 5), "91  7");
  EXPECT_EQ(shownRow(list, u, 3), listRow(u, " 8"));
  expectBarOn(list, u, 3);
  WaterFile w;
  w.setLocation(rt::Env::posix(), data_.string());
  w.open();
  EXPECT_EQ(w.records(), 3u);
}

// A gas file of `n` bills, one a month from January 80, made after a first
// run has created the files.
class GasPagingTest : public BillsReplayTest {
 protected:
  void fill(int n) {
    ASSERT_EQ(run("<Esc>").status, 0);
    GasFile g;
    g.setLocation(rt::Env::posix(), data_.string());
    g.open();
    ASSERT_EQ(rt::errorCode(), 0);
    for (int i = 0; i < n; ++i) {
      g.clear();
      g.YEARE = 80 + i / 12;
      g.MONTH = 1 + i % 12;
      g.CUFT = i + 1;  // tells the bills apart
      g.add();
    }
    ASSERT_EQ(rt::errorCode(), 0);
  }
  // The cubic feet column of list row r, the bill's number from 1.
  static std::string cuft(const Snapshot& s, int r) { return s.text(8 + r, 53, 6); }
  static std::string number(int i) {
    std::string t = std::to_string(i) + ".00";
    return std::string(6 - t.size(), ' ') + t;
  }
  static void expectPage(const Snapshot& s, int firstBill, int bills = 12) {
    for (int r = 1; r <= 12; ++r)
      EXPECT_EQ(cuft(s, r), r <= bills ? number(firstBill + r - 1) : std::string(6, ' '))
          << "row " << r;
  }
};

TEST_F(GasPagingTest, MovingThroughThirtyBills) {
  fill(30);
  const Utility& u = utility("gas");
  Outcome r = run(openList(u) + "<dump>" + times(11, "<Down>") + "<dump><Down><dump>" +
                  "<PgDn><dump><PgDn><dump><Ctrl-PgUp><dump><Ctrl-PgDn><dump><PgUp><dump>" +
                  "<Esc><Esc><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 8u);
  expectPage(r.snaps[0], 1);
  expectBarOn(r.snaps[0], u, 1);
  expectPage(r.snaps[1], 1);
  expectBarOn(r.snaps[1], u, 12);
  expectPage(r.snaps[2], 2);  // Down on row 12 scrolls by one
  expectBarOn(r.snaps[2], u, 12);
  EXPECT_EQ(r.snaps[2].text(20, 22, 6), "81   1");  // bill 13 on the bottom row
  expectPage(r.snaps[3], 14);                       // PgDn: twelve on
  expectPage(r.snaps[4], 19);                       // then only as far as the last bill
  expectBarOn(r.snaps[4], u, 12);
  expectPage(r.snaps[5], 1);
  expectBarOn(r.snaps[5], u, 1);
  expectPage(r.snaps[6], 19);
  expectBarOn(r.snaps[6], u, 12);
  expectPage(r.snaps[7], 7);
  EXPECT_EQ(beeps(r.snaps[7]), 0);
}

TEST_F(GasPagingTest, BillAddedInTheMiddleTopsThePage) {
  fill(30);
  const Utility& u = utility("gas");
  // 81/3 is bill 15; a second one of that month comes after it.
  Outcome r = run(openList(u) + "<Ins>81<Enter>3<Enter><Enter><Enter>99<Enter><Enter><dump>" +
                  "<Esc><Esc><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 1u);
  const Snapshot& s = r.snaps[0];
  EXPECT_EQ(s.text(9, 21, 39),
            std::string(" 81") + "   3" + "       $0.00" + "     $0.00" + "    99.00" + " ");
  expectBarOn(s, u, 1);
  EXPECT_EQ(cuft(s, 2), number(16));
  EXPECT_EQ(cuft(s, 12), number(26));
}

}  // namespace
