// The bill list engine on the virtual screen, with the gas list's window,
// GAS.DAT in a temporary directory and a stand-in entry form.
#include "bills/bill_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "bills/gas.h"
#include "bills/procedures.h"
#include "records/records.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/key_decoder.h"
#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "testkit/scratch_dir.h"
#include "testkit/screen_text.h"
#include "testkit/scripted_terminal.h"
#include "testkit/utf8.h"

namespace {

using rt::Decimal;
namespace key = rt::key;
using testkit::utf8Text;

// A gas bill: year, month, and amount, budget and cubic feet in hundredths.
struct Bill {
  int year, month;
  int64_t amt = 0, bud = 0, cuft = 0;
};

void setBuffer(const Bill& b) {
  GAS.YEARE = Decimal(b.year);
  GAS.MONTH = Decimal(b.month);
  GAS.AMT = Decimal::fromUnits(b.amt, 2);
  GAS.BUD = Decimal::fromUnits(b.bud, 2);
  GAS.CUFT = Decimal::fromUnits(b.cuft, 2);
}

// The stand-in form: each call takes the next step; a step that stores
// adds (GLO.ACTION kAdd) or puts (kChange) its bill, or deletes (kDelete),
// and sets GLO.ACTION to kNone. What the form was handed is kept.
struct FormStep {
  bool store;
  Bill bill = {0, 0};
};
struct FormSeen {
  int action, year;
  uint32_t record;
};
std::deque<FormStep> formSteps;
std::vector<FormSeen> formSeen;

void standInForm() {
  formSeen.push_back({GLO.ACTION, static_cast<int>(GAS.YEARE.units()), GAS.pointer()});
  if (formSteps.empty()) {
    ADD_FAILURE() << "the form was run once more than expected";
    return;
  }
  const FormStep step = formSteps.front();
  formSteps.pop_front();
  if (!step.store) return;
  if (GLO.ACTION == kDelete) {
    GAS.erase();
  } else {
    setBuffer(step.bill);
    if (GLO.ACTION == kAdd) {
      GAS.add();
    } else {
      GAS.put();
    }
  }
  GLO.ACTION = kNone;
}

// The years on the twelve list rows (0 for a blank row).
std::vector<int> years(const rt::Screen& s) {
  std::vector<int> out;
  for (int r = 9; r <= 20; ++r) {
    const std::string y = utf8Text(s, r, 22, 2);
    out.push_back(y == "  " ? 0 : std::atoi(y.c_str()));
  }
  return out;
}

// The list row the bar is on (0: none).
int bar(const rt::Screen& s) {
  for (int r = 9; r <= 20; ++r)
    if (s.at(r, 21).attr == 0x31) return r - 8;
  return 0;
}

std::vector<int> run(int from, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(from + i);
  return out;
}

class BillListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terminal_.script({});
    rt::Console::install(&terminal_);
    rt::Screen& s = rt::Console::get().screen();
    for (int r = 1; r <= rt::kRows; ++r)
      for (int c = 1; c <= rt::kCols; ++c)
        s.at(r, c) =
            rt::Cell{static_cast<uint8_t>('a' + (r * 3 + c) % 26), static_cast<uint8_t>(0x40 + c)};
    before_ = s;
    GAS.setLocation(rt::Env::withoutSyncs(), dir_.path());
    GAS.create();
    ASSERT_EQ(rt::errorCode(), 0);
    GLO.ACTION = kNone;
    formSteps.clear();
    formSeen.clear();
  }
  void TearDown() override { GAS.close(); }

  // A new empty GAS.DAT and a new script, for the next case of a table.
  void fresh() {
    TearDown();
    dir_.clear();
    SetUp();
  }
  void add(const Bill& b) {
    GAS.clear();
    setBuffer(b);
    GAS.add();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  // Bills of the years from, from + 1, ..., month 1, amount = the year.
  void addYears(int from, int count) {
    for (int y = from; y < from + count; ++y) add({y, 1, y * 100});
  }
  // Runs the gas list on the keys with the stand-in form; every key and
  // form step is used.
  void list(std::vector<int> keys, std::vector<FormStep> steps = {}) {
    terminal_.keys.assign(keys.begin(), keys.end());
    formSteps.assign(steps.begin(), steps.end());
    proc::runBillList(proc::gas_list::params(standInForm));
    EXPECT_TRUE(terminal_.keys.empty()) << terminal_.keys.size() << " keys left";
    EXPECT_TRUE(formSteps.empty()) << formSteps.size() << " form steps left";
  }
  const rt::Screen& seen(size_t i) {
    if (i >= terminal_.atKeys.size()) {
      ADD_FAILURE() << "no screen at key " << i;
      return terminal_.atKeys.back();
    }
    return terminal_.atKeys[i];
  }

  testkit::ScriptedTerminal terminal_;
  rt::Screen before_;
  testkit::ScratchDir dir_{"bill-list"};
};

TEST_F(BillListTest, GasWindowCellForCell) {
  add({91, 3, 500, 0, 1250});
  GLO.ACTION = kChange;  // as after a report: the list keeps it
  list({key::kEsc});
  // Columns 19 to 62 of rows 3 to 24; "~" is what was there before.
  const char* chars[] = {
      "╔═════════════════════════════════════════╗~",  // 3
      "║                Gas Bills                ║~",  // 4
      "║              Find Year:                 ║~",  // 5
      "╟───────────┬─────────────────────────────╢~",  // 6
      "║  Yr  Mo   │  Amount    Budget    Cu Ft  ║~",  // 7
      "╟───────────┴─────────────────────────────╢~",  // 8
      "║  91   3       $5.00     $0.00    12.50  ║~",  // 9
      "║                                         ║~",  // 10
      "║                                         ║~",  // 11
      "║                                         ║~",  // 12
      "║                                         ║~",  // 13
      "║                                         ║~",  // 14
      "║                                         ║~",  // 15
      "║                                         ║~",  // 16
      "║                                         ║~",  // 17
      "║                                         ║~",  // 18
      "║                                         ║~",  // 19
      "║                                         ║~",  // 20
      "╟─────────────────────────────────────────╢~",  // 21
      "║    ENTER=Edit ♦ INS=Add ♦ DEL=Delete    ║~",  // 22
      "╚═════════════════════════════════════════╝~",  // 23
      "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~",  // 24
  };
  // b 1B, w 1F title, y 1E hints, m 1D diamonds, r 31 the bar, s 08 the
  // shadow over what was there; "." the colour that was there.
  const char* attrs[] = {
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.",  // 3
      "bbbbbbbbbbbwwwwwwwwwwwwwwwwwbbbbbbbbbbbbbbbs",  // 4
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 5
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 6
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 7
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 8
      "bbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbbs",  // 9
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 10
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 11
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 12
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 13
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 14
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 15
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 16
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 17
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 18
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 19
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 20
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 21
      "bbbyyyyyyyyyyyyymmyyyyyyyymmyyyyyyyyyyyyyybs",  // 22
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbs",  // 23
      ".sssssssssssssssssssssssssssssssssssssssssss",  // 24
  };
  const rt::Screen& s = seen(0);
  for (int r = 3; r <= 24; ++r) {
    const std::u32string row = testkit::decodeUtf8(chars[r - 3]);
    ASSERT_EQ(row.size(), 44u) << "row " << r;
    for (int c = 19; c <= 62; ++c) {
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
      const char32_t want = row[c - 19];
      EXPECT_EQ(s.at(r, c).ch, want == U'~' ? before_.at(r, c).ch : rt::unicodeToCp437(want));
      const char a = attrs[r - 3][c - 19];
      const uint8_t wantAttr = a == 'b'   ? 0x1B
                               : a == 'w' ? 0x1F
                               : a == 'y' ? 0x1E
                               : a == 'm' ? 0x1D
                               : a == 'r' ? 0x31
                               : a == 's' ? 0x08
                                          : before_.at(r, c).attr;
      EXPECT_EQ(s.at(r, c).attr, wantAttr);
    }
  }
  // Closed: what was under the window is back, and so is GLO.ACTION.
  EXPECT_EQ(rt::Console::get().screen(), before_);
  EXPECT_EQ(GLO.ACTION, kChange);
}

TEST_F(BillListTest, EmptyFileGoesStraightToTheAddForm) {
  // Left without a bill: the list ends without reading a key.
  list({}, {{false}});
  ASSERT_EQ(formSeen.size(), 1u);
  EXPECT_EQ(formSeen[0].action, kAdd);
  EXPECT_EQ(formSeen[0].record, 0u);
  EXPECT_TRUE(terminal_.atKeys.empty());
  EXPECT_EQ(rt::Console::get().screen(), before_);
}

TEST_F(BillListTest, BillAddedOnAnEmptyFileIsListedWithTheBarOnIt) {
  list({key::kEsc}, {{true, {91, 3, 500, 0, 1250}}});
  const rt::Screen& s = seen(0);
  EXPECT_EQ(utf8Text(s, 9, 19, 43), "║  91   3       $5.00     $0.00    12.50  ║");
  EXPECT_EQ(bar(s), 1);
  EXPECT_EQ(years(s), (std::vector<int>{91, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(GAS.records(), 1u);
}

TEST_F(BillListTest, PagingThroughThirtyBills) {
  addYears(60, 30);  // 60 .. 89
  struct Move {
    std::vector<int> keys;
    int top, bar;  // after the keys: the top row's year and the bar row
  };
  const std::vector<Move> moves = {
      {{}, 60, 1},
      {std::vector<int>(11, key::kDown), 60, 12},
      {{key::kDown}, 61, 12},  // scrolls by one: the next bill on the bottom row
      {std::vector<int>(11, key::kUp), 61, 1},
      {{key::kUp}, 60, 1},
      {{key::kUp}, 60, 1},  // nothing before the first bill
      {{key::kPgDn}, 72, 1},
      {{key::kPgDn}, 78, 1},  // by as many as follow: the page ends with the last bill
      {{key::kPgDn}, 78, 1},
      {{key::kDown}, 78, 2},
      {{key::kPgUp}, 66, 2},
      {{key::kPgUp}, 60, 2},
      {{key::kCtrlPgDn}, 78, 12},
      {{key::kDown}, 78, 12},  // nothing after the last bill
      {{key::kCtrlPgUp}, 60, 1},
  };
  std::vector<int> keys;
  std::vector<size_t> at;  // the screen read with the key after each move
  for (const Move& m : moves) {
    keys.insert(keys.end(), m.keys.begin(), m.keys.end());
    at.push_back(keys.size());
  }
  keys.push_back(key::kEsc);
  list(keys);
  for (size_t i = 0; i < moves.size(); ++i) {
    SCOPED_TRACE("move " + std::to_string(i));
    EXPECT_EQ(years(seen(at[i])), run(moves[i].top, 12));
    EXPECT_EQ(bar(seen(at[i])), moves[i].bar);
  }
}

TEST_F(BillListTest, EdgesOfShortPages) {
  struct Case {
    const char* name;
    int bills;
    std::vector<int> keys;
    int bar;  // on the screen read after the keys
  };
  const Case cases[] = {
      // The bar passes the blank rows to row 12, no bill follows, and the
      // list field starts again on a blank row: the first bill.
      {"five bills: Down from the fifth goes to the first", 5, std::vector<int>(5, key::kDown), 1},
      {"five bills: End goes to the fifth", 5, {key::kDown, key::kEnd}, 5},
      {"five bills: Tab on the fifth as Down", 5, {key::kEnd, key::kTab}, 1},
      {"twelve bills: Down on row 12 and PgDn change nothing",
       12,
       {key::kEnd, key::kDown, key::kPgDn, key::kPgUp},
       12},
      {"a character changes nothing", 12, {key::kDown, 'x', '7'}, 2},
      {"Left on row 1 leaves and comes back", 12, {key::kDown, key::kUp, key::kLeft}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    addYears(70, c.bills);
    std::vector<int> keys = c.keys;
    keys.push_back(key::kEsc);
    list(keys);
    std::vector<int> want = run(70, c.bills);
    want.resize(12, 0);
    EXPECT_EQ(years(seen(c.keys.size())), want);
    EXPECT_EQ(bar(seen(c.keys.size())), c.bar);
  }
}

TEST_F(BillListTest, PageRebuiltAroundTheBillAfterTheForm) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // the last one runs the form
    FormStep step;
    std::vector<int> years;  // then listed
    int bar;
    int handedAction, handedYear;  // what the form was handed
  };
  const std::vector<int> first = run(70, 12);
  std::vector<int> afterTopGone = run(71, 12);
  std::vector<int> afterChange = {79, 80, 81, 82, 83, 84, 85, 85, 86, 87, 88, 89};
  const Case cases[] = {
      {"added before all others: on the top row",
       {key::kDown, key::kIns},
       {true, {50, 6, 100}},
       {50, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80},
       1,
       kAdd,
       0},
      // 72 becomes 85/6, after 85/1; fewer than 11 follow it: the last page.
      {"changed year: found at its new place",
       {key::kDown, key::kDown, key::kEnter},
       {true, {85, 6, 100}},
       afterChange,
       8,
       kChange,
       72},
      {"Ctrl-Enter changes as Enter does",
       {key::kDown, key::kDown, key::kCtrlEnter},
       {true, {85, 6, 100}},
       afterChange,
       8,
       kChange,
       72},
      {"change left without storing: the page stays",
       {key::kDown, key::kDown, key::kEnter},
       {false},
       first,
       3,
       kChange,
       72},
      {"top bill deleted: from the one after it",
       {key::kDel},
       {true},
       afterTopGone,
       1,
       kDelete,
       70},
      {"deleted under the bar: the bar row stays",
       {key::kDown, key::kDown, key::kDown, key::kDel},
       {true},
       {70, 71, 72, 74, 75, 76, 77, 78, 79, 80, 81, 82},
       4,
       kDelete,
       73},
      {"delete left without storing", {key::kDel}, {false}, first, 1, kDelete, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    addYears(70, 20);  // 70 .. 89
    std::vector<int> keys = c.keys;
    keys.push_back(key::kEsc);
    list(keys, {c.step});
    ASSERT_EQ(formSeen.size(), 1u);
    EXPECT_EQ(formSeen[0].action, c.handedAction);
    EXPECT_EQ(formSeen[0].year, c.handedYear);
    EXPECT_EQ(years(seen(c.keys.size())), c.years);
    EXPECT_EQ(bar(seen(c.keys.size())), c.bar);
  }
}

TEST_F(BillListTest, DeletingTheOnlyBillOffersTheAddFormThenEnds) {
  add({91, 3, 500});
  list({key::kDel}, {{true}, {false}});
  ASSERT_EQ(formSeen.size(), 2u);
  EXPECT_EQ(formSeen[0].action, kDelete);
  EXPECT_EQ(formSeen[1].action, kAdd);
  EXPECT_EQ(GAS.records(), 0u);
  EXPECT_EQ(rt::Console::get().screen(), before_);
}

TEST_F(BillListTest, OrderIsYearThenMonthThenRecordNumber) {
  add({99, 1, 100});
  add({91, 3, 200});
  add({1, 12, 300});
  add({91, 3, 400});
  add({91, 2, 500});
  list({key::kEsc});
  const rt::Screen& s = seen(0);
  const char* rows[] = {
      "   1  12       $3.00     $0.00     0.00 ",  // year 01 before 99
      "  91   2       $5.00     $0.00     0.00 ",
      "  91   3       $2.00     $0.00     0.00 ",  // one month: record order
      "  91   3       $4.00     $0.00     0.00 ", "  99   1       $1.00     $0.00     0.00 ",
  };
  for (int r = 0; r < 5; ++r) EXPECT_EQ(utf8Text(s, 9 + r, 20, 40), rows[r]) << "row " << r + 1;
}

// The keys that a terminal's bytes give.
std::vector<int> keysFromBytes(std::string_view bytes) {
  rt::KeyDecoder d;
  for (char ch : bytes) d.feed(static_cast<uint8_t>(ch));
  d.timeout();
  std::vector<int> keys;
  while (d.hasKey()) keys.push_back(d.nextKey());
  return keys;
}

// kitty's F1 with the keyboard protocol the program asks for (CSI P), then
// Enter and Esc, in the gas list with its own form: F1 opens the help and
// Enter closes it; no form opens and the bill stays.
TEST_F(BillListTest, KittysF1OpensTheHelpAndNeverTheDeleteForm) {
  add({91, 3, 500});
  const std::vector<int> keys = keysFromBytes("\x1b[P\r\x1b[27u");
  terminal_.keys.assign(keys.begin(), keys.end());
  proc::runBillList(proc::gas_list::params(proc::UPD_GAS));
  EXPECT_TRUE(terminal_.keys.empty()) << terminal_.keys.size() << " keys left";
  ASSERT_EQ(terminal_.atKeys.size(), 3u);
  EXPECT_TRUE(testkit::shows(seen(1), "No help is available")) << testkit::cp437Rows(seen(1));
  for (const rt::Screen& s : terminal_.atKeys)
    EXPECT_FALSE(testkit::shows(s, "Press Enter to Delete")) << testkit::cp437Rows(s);
  EXPECT_EQ(utf8Text(seen(2), 9, 20, 40), "  91   3       $5.00     $0.00     0.00 ");
  EXPECT_EQ(GAS.records(), 1u);
}

TEST_F(BillListTest, EscAndCtrlEscLeave) {
  const std::vector<int> ways[] = {{key::kEsc}, {key::kCtrlEsc}, {key::kDown, key::kCtrlEsc}};
  for (const auto& keys : ways) {
    fresh();
    addYears(70, 3);
    GLO.ACTION = kChange;
    list(keys);
    EXPECT_EQ(rt::Console::get().screen(), before_);
    EXPECT_EQ(GLO.ACTION, kChange);
    EXPECT_TRUE(formSeen.empty());
  }
}

}  // namespace

// ---- the check beside the list tables --------------------------------------------

// The gas list's columns, spoiled one way at a time, in the gas window.
TEST(ListTableChecks, ColumnsMustFitTheirFormatsAndTheListField) {
  using namespace rt::layout;
  using proc::Column;
  namespace gas = proc::gas_list;
  struct Case {
    const char* name;
    void (*spoil)(Column (&)[5]);
    bool fits;
  };
  const Case cases[] = {
      {"as the gas list has them", [](Column(&)[5]) {}, true},
      {"narrower than its format", [](Column(&c)[5]) { c[2].cols = cols(33, 38); }, false},
      {"left of the list field", [](Column(&c)[5]) { c[0].cols = cols(20, 21); }, false},
      {"past the list field", [](Column(&c)[5]) { c[4].cols = cols(55, 60); }, false},
      {"out of order", [](Column(&c)[5]) { std::swap(c[2], c[3]); }, false},
      {"on no record field", [](Column(&c)[5]) { c[3].field = {}; }, false},
      {"the month not a whole number", [](Column(&c)[5]) { c[1].field = GAS.AMT; }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Column columns[5];
    std::copy(std::begin(gas::kColumns), std::end(gas::kColumns), columns);
    k.spoil(columns);
    const auto fields = proc::listFields(gas::kListCols, columns);
    const rt::ScreenDesc screen = proc::listScreen(gas::kWindow, gas::kLayout, fields, "gas");
    EXPECT_EQ(proc::listFits(screen, columns), k.fits);
  }
}
