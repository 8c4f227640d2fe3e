// The five bill entry forms on the virtual screen, with scripted keys and the
// bill files in a temporary directory.
#include "bills/bill_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bills/procedures.h"
#include "records/formats.h"
#include "records/records.h"
#include "runtime/platform/keys.h"
#include "runtime/platform/renderer.h"
#include "runtime/windows/console.h"
#include "testkit/scratch_dir.h"
#include "testkit/screen_text.h"
#include "testkit/scripted_terminal.h"
#include "testkit/utf8.h"

namespace {

using namespace rt::key;
using testkit::cp437Text;

// What lies under a form: varied characters and colours in every cell.
rt::Cell underCell(int r, int c) {
  return rt::Cell{static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(r * 7 + c)};
}

rt::KeyedFile* const kFiles[] = {&GAS, &ELE, &PHO, &WAT, &CAB};

// Digits, then Enter: one entry field typed and completed.
std::vector<int> typed(const std::string& digits) {
  std::vector<int> k(digits.begin(), digits.end());
  k.push_back(kEnter);
  return k;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<int> times(int n, int key) { return std::vector<int>(n, key); }

class BillFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::Console::install(&terminal_);
    rt::Screen& s = screen();
    for (int r = 1; r <= rt::kRows; ++r)
      for (int c = 1; c <= rt::kCols; ++c) s.at(r, c) = underCell(r, c);
    s.showCursor(3, 4);
    under_ = s;
    for (rt::KeyedFile* f : kFiles) {
      f->setLocation(rt::Env::posix(), dir_.path());
      f->create();
      ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
      f->clear();
    }
    GLO.ACTION = kNone;
    GLO.MESSAGE.clear();
  }
  void TearDown() override {
    for (rt::KeyedFile* f : kFiles) f->close();
  }
  rt::FatalHandlerScope fatal_{
      [](const rt::FatalError& e) { throw std::runtime_error(e.message()); }};

  static rt::Screen& screen() { return rt::Console::get().screen(); }

  // Runs a form on the keys; every key must be read, and closing the form
  // must put back what was under it.
  void run(void (*form)(), const std::vector<int>& keys) {
    terminal_.script(keys);
    EXPECT_NO_THROW(form());
    EXPECT_TRUE(terminal_.keys.empty()) << terminal_.keys.size() << " keys left unread";
    EXPECT_EQ(screen(), under_) << "the screen under the form is not as it was";
  }
  // The screen at the n-th key read (0-based); the last one when n < 0.
  const rt::Screen& at(int n) {
    static const rt::Screen none;
    if (terminal_.atKeys.empty()) return none;
    if (n < 0) return terminal_.atKeys.back();
    return terminal_.atKeys.at(static_cast<size_t>(n));
  }

  // Adds a gas bill to GAS.DAT and leaves it as the record last read.
  void seedGas(int year, int month, int64_t amountCents) {
    GAS.clear();
    GAS.YEARE = rt::Decimal::fromUnits(year, 0);
    GAS.MONTH = rt::Decimal::fromUnits(month, 0);
    GAS.AMT = rt::Decimal::fromUnits(amountCents, 2);
    GAS.CUFT = rt::Decimal::fromUnits(1234, 2);
    GAS.add();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  void seedWater(int year, int month) {
    WAT.clear();
    WAT.YEARE = rt::Decimal::fromUnits(year, 0);
    WAT.MONTH = rt::Decimal::fromUnits(month, 0);
    WAT.CUFT = rt::Decimal::fromUnits(7, 0);
    WAT.add();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  // Reads the first bill of a file in date order into its buffer.
  static void readFirst(rt::KeyedFile& f) {
    f.clear();
    f.set(f.key(2));
    f.next();
  }

  testkit::ScriptedTerminal terminal_;
  rt::Screen under_;
  testkit::ScratchDir dir_{"forms"};
};

// ---- the gas form's screen --------------------------------------------------------

// The gas form as its layout table draws it, over `under`: the message, the
// entry fields' texts (rows 11 to 15 from column 42), the one being edited.
rt::Screen gasScreen(const rt::Screen& under, std::string_view message,
                     const std::vector<std::string>& fields, int edited) {
  rt::Screen s = under;
  s.hideCursor();
  s.fill(7, 23, 12, 36, ' ', 0x71);
  s.frame(7, 23, 12, 36, 0x71);
  s.fill(8, 33, 1, 17, ' ', 0x7F);
  s.write(8, 33, "Update", 0x7F);
  s.fill(8, 40, 1, 3, ' ', 0x7E);
  s.write(8, 40, "Gas", 0x7E);
  s.write(8, 44, "Bills", 0x7F);
  s.write(9, 26, message, 0x79);
  s.write(11, 35, "YEAR :", 0x71);
  s.write(12, 35, "MONTH:", 0x71);
  s.write(13, 34, "AMOUNT:", 0x71);
  s.write(14, 34, "BUDGET:", 0x71);
  s.write(15, 30, "CUBIC FEET:", 0x71);
  for (int i = 0; i < 5; ++i) s.write(11 + i, 42, fields[i], i + 2 == edited ? 0x47 : 0x74);
  s.fill(17, 26, 1, 1, ' ', 0xFE);
  for (int r = 8; r <= 19; ++r) s.at(r, 59).attr = 0x08;
  for (int c = 24; c <= 59; ++c) s.at(19, c).attr = 0x08;
  return s;
}

std::vector<std::string> gasFields(int year, int month, int64_t amt, int64_t bud, int64_t cuft) {
  return {rt::formatDecimal(rt::Decimal::fromUnits(year, 0), fmt::NUM2),
          rt::formatDecimal(rt::Decimal::fromUnits(month, 0), fmt::NUM2),
          rt::formatDecimal(rt::Decimal::fromUnits(amt, 2), fmt::MONEY7),
          rt::formatDecimal(rt::Decimal::fromUnits(bud, 2), fmt::MONEY7),
          rt::formatDecimal(rt::Decimal::fromUnits(cuft, 2), fmt::DEC6_2)};
}

TEST_F(BillFormTest, GasFormOpensAsItsLayoutSays) {
  GLO.ACTION = kAdd;
  GAS.YEARE = rt::Decimal::fromUnits(91, 0);
  GAS.MONTH = rt::Decimal::fromUnits(4, 0);
  GAS.AMT = rt::Decimal::fromUnits(2345, 2);
  GAS.BUD = rt::Decimal::fromUnits(3000, 2);
  GAS.CUFT = rt::Decimal::fromUnits(1250, 2);
  run(proc::UPD_GAS, {kCtrlEsc});
  ASSERT_EQ(terminal_.atKeys.size(), 1u);
  const rt::Screen& shown = at(0);
  const rt::Screen want =
      gasScreen(under_, "     Record will be Added     ", gasFields(91, 4, 2345, 3000, 1250), 2);
  for (int r = 1; r <= rt::kRows; ++r)
    for (int c = 1; c <= rt::kCols; ++c) {
      SCOPED_TRACE(testing::Message() << "row " << r << ", column " << c);
      EXPECT_EQ(shown.at(r, c).ch, want.at(r, c).ch);
      EXPECT_EQ(shown.at(r, c).attr, want.at(r, c).attr);
    }
  EXPECT_FALSE(shown.cursorShown());
  // The two corners beside the shadow keep what was there.
  EXPECT_EQ(shown.at(7, 59), underCell(7, 59));
  EXPECT_EQ(shown.at(19, 23), underCell(19, 23));
}

TEST_F(BillFormTest, AcceptPromptBlinksWhileItWaitsAndEscReturnsToTheLastField) {
  GLO.ACTION = kAdd;
  run(proc::UPD_GAS, typed("91") + typed("4") + typed("12") + typed("") + typed("5") +
                         std::vector<int>{kEsc} + typed("6") + std::vector<int>{kEnter});
  // Reads: year 3, month 2, amount 3, budget 1, cubic feet 2, the prompt,
  // then the cubic feet again, 6 and Enter, and the prompt again.
  const int prompt = 3 + 2 + 3 + 1 + 2;
  const rt::Screen& p = at(prompt);
  EXPECT_EQ(cp437Text(p, 17, 26, 30), "ENTER To Accept Or ESC To Edit");
  for (int c = 26; c < 56; ++c) EXPECT_EQ(p.at(17, c).attr, 0xFE) << c;
  // Esc at the prompt: the cubic feet are edited again, their value kept.
  const rt::Screen& back = at(prompt + 1);
  EXPECT_EQ(back.at(15, 42).attr, 0x47);
  EXPECT_EQ(cp437Text(back, 15, 42, 6),
            rt::formatDecimal(rt::Decimal::fromUnits(5, 0), fmt::DEC6_2));
  EXPECT_EQ(cp437Text(back, 17, 26, 30), std::string(30, ' '));
  EXPECT_EQ(GLO.ACTION, kNone);
  readFirst(GAS);
  EXPECT_EQ(GAS.CUFT.value(), rt::Decimal::fromUnits(6, 0));
}

// ---- the same behaviour in every form -----------------------------------------

struct FormCase {
  const char* name;
  void (*form)();
  rt::KeyedFile* file;
  int messageRow;
  int yearRow, entryCol;
  int promptRow;
  // Keys from the field after the month up to the accept prompt, with a
  // value in each required field.
  std::vector<int> rest;
  bool monthRequired;
  std::function<std::pair<int, int>()> date;  // the buffer's year and month
};

const FormCase kForms[] = {
    {"gas", proc::UPD_GAS, &GAS, 9, 11, 42, 17, typed("") + typed("") + typed("5"), true,
     [] { return std::pair<int, int>(GAS.YEARE.units(), GAS.MONTH.units()); }},
    {"electric", proc::UPD_ELE, &ELE, 9, 11, 42, 17, typed("") + typed("7") + typed(""), true,
     [] { return std::pair<int, int>(ELE.YEARE.units(), ELE.MONTH.units()); }},
    {"water", proc::UPD_WATER, &WAT, 8, 10, 42, 17, times(3, kEnter) + typed("3"), true,
     [] { return std::pair<int, int>(WAT.YEARE.units(), WAT.MONTH.units()); }},
    {"phone", proc::UPD_PHONE, &PHO, 7, 9, 47, 18, times(6, kEnter), true,
     [] { return std::pair<int, int>(PHO.YEARE.units(), PHO.MONTH.units()); }},
    {"cable", proc::UPD_CABLE, &CAB, 10, 11, 42, 17, times(3, kEnter), false,
     [] { return std::pair<int, int>(CAB.YEARE.units(), CAB.MN.units()); }},
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class EveryForm : public BillFormTest, public ::testing::WithParamInterface<FormCase> {};

INSTANTIATE_TEST_SUITE_P(Forms, EveryForm, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EveryForm, AddsABillTypedInAndAcceptedWithEnter) {
  const FormCase& c = GetParam();
  GLO.ACTION = kAdd;
  run(c.form, typed("91") + typed("12") + c.rest + std::vector<int>{kEnter});
  EXPECT_EQ(GLO.ACTION, kNone);
  EXPECT_EQ(terminal_.beeps, 0);
  EXPECT_EQ(c.file->records(), 1u);
  readFirst(*c.file);
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(c.date(), std::make_pair(91, 12));
  // The message, centred, on the form's own message line.
  EXPECT_EQ(cp437Text(at(0), c.messageRow, 26, 30), "     Record will be Added     ");
  EXPECT_EQ(at(0).at(c.messageRow, 26).attr, 0x79);
  EXPECT_EQ(cp437Text(at(-1), c.promptRow, 26, 30), proc::kAcceptPrompt);
  EXPECT_EQ(at(-1).at(c.promptRow, 26).attr, 0xFE);
}

// The glyphs a frame's bytes write while blink is on (SGR 5 since the last
// SGR 0 or 25; the 24-bit colours hold no 5 or 25 of their own): blanks, which blink
// does not change, and the rest.
struct Blinking {
  int blanks = 0, others = 0;
};
Blinking blinkingGlyphs(const std::string& out) {
  Blinking b;
  bool blink = false;
  for (size_t i = 0; i < out.size();) {
    if (out[i] == '\x1b') {
      const size_t end = out.find_first_not_of("0123456789;?", i + 2);
      if (out[end] == 'm') {
        std::stringstream params(out.substr(i + 2, end - i - 2));
        for (std::string p; std::getline(params, p, ';');)
          blink = p == "5" || (blink && p != "0" && p != "25");
      }
      i = end + 1;
      continue;
    }
    const size_t n = testkit::utf8Length(static_cast<unsigned char>(out[i]));
    const std::string glyph = out.substr(i, n);
    if (blink) ++(glyph == " " || glyph == "\u00A0" ? b.blanks : b.others);
    i += n;
  }
  return b;
}

// urxvt draws blink as a bright background, on a blank too: a form's
// blinking blank (the accept prompt's place) is sent without it, before the
// prompt shows, while the prompt's text blinks.
TEST_P(EveryForm, SendsNoBlinkForItsBlankCells) {
  const FormCase& c = GetParam();
  GLO.ACTION = kAdd;
  run(c.form, typed("91") + typed("12") + c.rest + std::vector<int>{kCtrlEsc});
  const rt::Screen& first = at(0);
  const rt::Screen& prompt = at(-1);
  ASSERT_EQ(first.at(c.promptRow, 26), (rt::Cell{' ', 0xFE})) << "a blinking blank";
  ASSERT_EQ(prompt.at(c.promptRow, 26), (rt::Cell{'E', 0xFE})) << "the prompt";
  for (bool truecolor : {false, true}) {
    const rt::Renderer r(truecolor);
    EXPECT_EQ(blinkingGlyphs(r.frame(nullptr, first)).blanks, 0);
    const Blinking shown = blinkingGlyphs(r.frame(&first, prompt));
    EXPECT_EQ(shown.blanks, 0);
    EXPECT_GT(shown.others, 20) << "the prompt's letters";
  }
}

TEST_P(EveryForm, RefusesAMonthOutsideOneToTwelveBackToTheMonth) {
  const FormCase& c = GetParam();
  GLO.ACTION = kAdd;
  // Month 13, refused; then 12, accepted: the field after it is edited.
  run(c.form, typed("91") + typed("13") + typed("12") + std::vector<int>{kCtrlEsc});
  EXPECT_EQ(terminal_.beeps, 1);
  const rt::Screen& again = at(6);  // the key read after 13 and Enter
  EXPECT_EQ(again.at(c.yearRow + 1, c.entryCol).attr, 0x47);
  EXPECT_EQ(cp437Text(again, c.yearRow + 1, c.entryCol, 2), "13");
  EXPECT_EQ(cp437Text(again, c.messageRow, 26, 30), "     Record will be Added     ");
  const rt::Screen& on = at(-1);
  EXPECT_EQ(on.at(c.yearRow + 1, c.entryCol).attr, 0x74);
  EXPECT_EQ(on.at(c.yearRow + 2, c.entryCol).attr, 0x47);
  EXPECT_EQ(GLO.ACTION, kAdd);
  EXPECT_EQ(c.file->records(), 0u);
}

TEST_P(EveryForm, RefusesMonthZero) {
  const FormCase& c = GetParam();
  GLO.ACTION = kAdd;
  // A required month refuses 0 itself (a beep and blocks until the next
  // key, here the 1 typed); the cable month is refused by the month check.
  run(c.form, typed("91") + typed("0") + typed("1") + std::vector<int>{kCtrlEsc});
  EXPECT_EQ(terminal_.beeps, 1);
  if (c.monthRequired) {
    EXPECT_EQ(cp437Text(at(5), c.yearRow + 1, c.entryCol, 2), "\xDB\xDB");
  } else {
    EXPECT_EQ(at(5).at(c.yearRow + 1, c.entryCol).attr, 0x47);
  }
  EXPECT_EQ(at(-1).at(c.yearRow + 2, c.entryCol).attr, 0x47);
  EXPECT_EQ(c.file->records(), 0u);
}

TEST_P(EveryForm, RefusesANegativeYearBackToTheYear) {
  const FormCase& c = GetParam();
  GLO.ACTION = kAdd;
  // 91 and minus: refused; plus makes it 91 again and completes it. A
  // negative amount (5 and minus in the first amount field, which every form
  // has after the month) is taken.
  const std::vector<int> afterAmount(c.rest.begin() + 1, c.rest.end());
  run(c.form, std::vector<int>{'9', '1', '-', '+'} + typed("12") + std::vector<int>{'5', '-'} +
                  afterAmount + std::vector<int>{kEnter});
  EXPECT_EQ(terminal_.beeps, 1);
  const rt::Screen& again = at(3);  // the key read after the minus
  EXPECT_EQ(again.at(c.yearRow, c.entryCol).attr, 0x47);
  EXPECT_EQ(cp437Text(again, c.yearRow, c.entryCol, 2), "91");
  EXPECT_EQ(again.at(c.yearRow + 1, c.entryCol).attr, 0x74);
  EXPECT_EQ(GLO.ACTION, kNone);
  ASSERT_EQ(c.file->records(), 1u);
  readFirst(*c.file);
  EXPECT_EQ(c.date(), std::make_pair(91, 12));
}

TEST_P(EveryForm, CtrlEscLeavesFromAnyFieldWithoutStoring) {
  const FormCase& c = GetParam();
  for (Action action : {kAdd, kChange, kDelete}) {
    SCOPED_TRACE(action);
    GLO.ACTION = action;
    c.file->clear();
    // In the year field, the month field, or (delete) the delete pause.
    run(c.form, std::vector<int>{kCtrlEsc});
    EXPECT_EQ(GLO.ACTION, action);
    if (action == kAdd) {
      run(c.form, typed("91") + std::vector<int>{kCtrlEsc});
      EXPECT_EQ(GLO.ACTION, kAdd);
    }
  }
  EXPECT_EQ(c.file->records(), 0u);
}

TEST_P(EveryForm, DeletesTheBillOnEnterAtTheDeletePause) {
  const FormCase& c = GetParam();
  GLO.ACTION = kAdd;
  run(c.form, typed("91") + typed("3") + c.rest + std::vector<int>{kEnter});
  ASSERT_EQ(c.file->records(), 1u);
  readFirst(*c.file);
  GLO.ACTION = kDelete;
  run(c.form, {'x', kEnter});
  EXPECT_EQ(terminal_.beeps, 1);  // a key other than Enter waits again
  EXPECT_EQ(GLO.ACTION, kNone);
  EXPECT_EQ(c.file->records(), 0u);
  EXPECT_EQ(cp437Text(at(0), c.messageRow, 26, 30), "     Press Enter to Delete    ");
  EXPECT_EQ(at(0).at(c.yearRow, c.entryCol).attr, 0x74);  // nothing being edited
  EXPECT_EQ(cp437Text(at(0), c.yearRow, c.entryCol, 2), "91");
}

// ---- gas: change, delete, leaving, Ctrl-Enter ------------------------------------

TEST_F(BillFormTest, ChangeRewritesTheBillReadLast) {
  seedGas(90, 1, 1000);
  seedGas(90, 2, 2000);
  readFirst(GAS);
  GLO.ACTION = kChange;
  run(proc::UPD_GAS,
      typed("") + typed("") + typed("50") + typed("") + typed("") + std::vector<int>{kEnter});
  EXPECT_EQ(GLO.ACTION, kNone);
  EXPECT_EQ(cp437Text(at(0), 9, 26, 30), "    Record will be Changed    ");
  EXPECT_EQ(GAS.records(), 2u);
  readFirst(GAS);
  EXPECT_EQ(GAS.MONTH.units(), 1);
  EXPECT_EQ(GAS.AMT.value(), rt::Decimal::fromUnits(50, 0));
  GAS.next();
  EXPECT_EQ(GAS.AMT.value(), rt::Decimal::fromUnits(20, 0));
}

TEST_F(BillFormTest, EscAtTheDeletePauseKeepsTheBill) {
  seedGas(90, 1, 1000);
  readFirst(GAS);
  GLO.ACTION = kDelete;
  run(proc::UPD_GAS, {kEsc});
  EXPECT_EQ(GLO.ACTION, kDelete);
  EXPECT_EQ(GAS.records(), 1u);
  // Up goes back to field 1 too, which sends a delete to its pause again.
  run(proc::UPD_GAS, {kUp, kEnter});
  EXPECT_EQ(GLO.ACTION, kNone);
  EXPECT_EQ(GAS.records(), 0u);
}

TEST_F(BillFormTest, CtrlEnterAtTheDeletePauseDeletes) {
  seedGas(90, 1, 1000);
  readFirst(GAS);
  GLO.ACTION = kDelete;
  run(proc::UPD_GAS, {kCtrlEnter});
  EXPECT_EQ(GLO.ACTION, kNone);
  EXPECT_EQ(GAS.records(), 0u);
}

TEST_F(BillFormTest, EscLeavesWithoutStoring) {
  struct Case {
    const char* name;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"Esc in the unchanged year", {kEsc}},
      {"Esc undoes the typing, then leaves", {'9', '1', kEsc, kEsc}},
      {"Up, then Esc from the month back through the year", {kEnter, kUp, kEsc}},
  };
  seedGas(90, 1, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readFirst(GAS);
    GLO.ACTION = kChange;
    run(proc::UPD_GAS, c.keys);
    EXPECT_EQ(GLO.ACTION, kChange);
    readFirst(GAS);
    EXPECT_EQ(GAS.YEARE.units(), 90);
  }
}

TEST_F(BillFormTest, UpInTheYearGoesOnWithTheYear) {
  GLO.ACTION = kAdd;
  run(proc::UPD_GAS, {kUp, kCtrlEsc});
  EXPECT_EQ(terminal_.atKeys.size(), 2u);
  EXPECT_EQ(at(1).at(11, 42).attr, 0x47);
}

TEST_F(BillFormTest, YearZeroCannotBeLeftForward) {
  GLO.ACTION = kAdd;
  run(proc::UPD_GAS, {kEnter, kDown, kCtrlEsc});
  EXPECT_EQ(terminal_.beeps, 2);
  for (int n : {1, 2}) EXPECT_EQ(cp437Text(at(n), 11, 42, 2), "\xDB\xDB") << n;
  EXPECT_EQ(at(-1).at(11, 42).attr, 0x47);  // still the year
  EXPECT_EQ(at(-1).at(12, 42).attr, 0x74);
  EXPECT_EQ(GAS.records(), 0u);
}

TEST_F(BillFormTest, CtrlEnterStoresTheValuesOnTheScreen) {
  seedGas(90, 1, 1000);
  readFirst(GAS);
  GLO.ACTION = kChange;
  run(proc::UPD_GAS, {'9', '2', kCtrlEnter});
  EXPECT_EQ(GLO.ACTION, kNone);
  readFirst(GAS);
  EXPECT_EQ(GAS.YEARE.units(), 92);
  EXPECT_EQ(GAS.records(), 1u);
}

TEST_F(BillFormTest, CtrlEnterStopsAtAMonthOutOfRange) {
  GLO.ACTION = kAdd;
  run(proc::UPD_GAS, typed("91") + std::vector<int>{'1', '3', kCtrlEnter, kCtrlEsc});
  EXPECT_EQ(terminal_.beeps, 1);
  EXPECT_EQ(at(-1).at(12, 42).attr, 0x47);
  EXPECT_EQ(GLO.ACTION, kAdd);
  EXPECT_EQ(GAS.records(), 0u);
}

TEST_F(BillFormTest, CtrlEnterStopsAtARequiredFieldLeftZero) {
  GLO.ACTION = kAdd;
  // The cubic feet are zero: the run stops there for input.
  run(proc::UPD_GAS, typed("91") + std::vector<int>{'4', kCtrlEnter, '8', kEnter, kEnter});
  EXPECT_EQ(GLO.ACTION, kNone);
  readFirst(GAS);
  EXPECT_EQ(GAS.MONTH.units(), 4);
  EXPECT_EQ(GAS.CUFT.value(), rt::Decimal::fromUnits(8, 0));
}

TEST_F(BillFormTest, TheRequestReplacesTheLastMessage) {
  GLO.MESSAGE = "CREATES DUPLICATE KEY";
  GLO.ACTION = kAdd;
  run(proc::UPD_GAS, {kCtrlEsc});
  EXPECT_EQ(cp437Text(at(0), 9, 26, 30), "     Record will be Added     ");
  EXPECT_EQ(GLO.MESSAGE.view(), "     Record will be Added     ");
}

// Bills stored with a negative year are kept: a delete deletes one, a change
// stores it only once its year is made positive.
TEST_F(BillFormTest, ABillStoredWithANegativeYear) {
  seedGas(-91, 3, 1000);
  seedGas(-91, 4, 2000);
  readFirst(GAS);
  GLO.ACTION = kDelete;
  run(proc::UPD_GAS, {kEnter});
  EXPECT_EQ(GLO.ACTION, kNone);
  EXPECT_EQ(GAS.records(), 1u);

  readFirst(GAS);
  GLO.ACTION = kChange;
  // Ctrl-Enter stops at the year; plus completes it as 91, and Ctrl-Enter
  // in the month stores the bill.
  run(proc::UPD_GAS, {kCtrlEnter, '+', kCtrlEnter});
  EXPECT_EQ(terminal_.beeps, 1);
  EXPECT_EQ(at(1).at(11, 42).attr, 0x47);
  EXPECT_EQ(cp437Text(at(1), 11, 42, 2), "91");
  EXPECT_EQ(GLO.ACTION, kNone);
  ASSERT_EQ(GAS.records(), 1u);
  readFirst(GAS);
  EXPECT_EQ(GAS.YEARE.units(), 91);
  EXPECT_EQ(GAS.MONTH.units(), 4);
}

// ---- editing inside an entry field ----------------------------------------------

// Keys typed into the gas form's amount field (row 13, columns 42 to 48),
// then Enter unless they complete it: what the field shows and the amount it
// gives.
TEST_F(BillFormTest, EditingInsideTheAmountField) {
  struct Case {
    const char* name;
    int64_t startCents;  // the amount before
    std::vector<int> keys;
    const char* shown;
    int64_t cents;
    int beeps;
  };
  const Case cases[] = {
      {"Home, Ctrl-End clears the field", 0, {'1', '2', '3', kHome, kCtrlEnd}, "  $0.00", 0, 0},
      {"a digit goes in at Home", 0, {'1', '2', kHome, '9'}, "$912.00", 91200, 0},
      {"Backspace deletes the digit before",
       0,
       {'1', '2', '3', kLeft, kBackspace},
       " $13.00",
       1300,
       0},
      {"Home, Ctrl-End clears the places too",
       0,
       {'1', '2', '.', '3', '4', kHome, kCtrlEnd},
       "  $0.00",
       0,
       0},
      {"a digit goes in where Left moved", 0, {'1', '2', kLeft, '7'}, "$172.00", 17200, 0},
      {"a full whole part beeps wherever the digit goes",
       0,
       {'1', '2', '3', '4', kHome, '5'},
       "$123.00",
       12300,
       2},
      {"full places beep wherever the digit goes",
       0,
       {'1', '.', '2', '3', '4', kLeft, '5'},
       "  $1.23",
       123,
       2},
      {"Left over the point to the whole digits",
       0,
       {'1', '2', '.', '3', '4', kLeft, kLeft, kLeft, '5'},
       "$125.34",
       12534,
       0},
      {"Right over the point to the places", 0, {'1', '2', kRight, '5'}, " $12.50", 1250, 0},
      {"Shift-Tab to the whole digits", 0, {'1', '.', '5', kShiftTab, '2'}, " $12.50", 1250, 0},
      {"End goes past the places", 1250, {kEnd, '7'}, " $12.57", 1257, 0},
      {"Backspace at the start deletes nothing",
       0,
       {'1', '2', kHome, kBackspace},
       " $12.00",
       1200,
       0},
      {"Backspace passes over the point",
       0,
       {'1', '2', '.', '3', kLeft, kBackspace, kBackspace},
       "  $1.30",
       130,
       0},
      {"Ctrl-End in the places keeps what is before",
       0,
       {'1', '2', '.', '3', '4', kLeft, kCtrlEnd},
       " $12.30",
       1230,
       0},
      {"the point key types the places anew", 1234, {kHome, '.', '5'}, " $12.50", 1250, 0},
      {"the first digit replaces the old number", 4567, {'8'}, "  $8.00", 800, 0},
      {"after a move a digit goes in", 4567, {kHome, '8'}, "$845.67", 84567, 0},
      {"Ctrl-Home clears the field", 4567, {kLeft, kCtrlHome, '8'}, "  $8.00", 800, 0},
      // st sends Ctrl-Home as Home: Ctrl-U clears too, in every terminal.
      {"Ctrl-U clears the field", 4567, {kLeft, ctrl('U'), '8'}, "  $8.00", 800, 0},
      {"minus completes the field as negative", 0, {'1', '2', '-'}, " $12.00", -1200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLO.ACTION = kAdd;
    GAS.clear();
    GAS.YEARE = rt::Decimal::fromUnits(91, 0);
    GAS.MONTH = rt::Decimal::fromUnits(3, 0);
    GAS.AMT = rt::Decimal::fromUnits(c.startCents, 2);
    std::vector<int> keys = std::vector<int>{kEnter, kEnter} + c.keys;
    if (c.keys.back() != '-') keys.push_back(kEnter);
    run(proc::UPD_GAS, keys + std::vector<int>{kCtrlEsc});
    // At Ctrl-Esc the budget is being edited; the amount shows what it took.
    EXPECT_EQ(cp437Text(at(-1), 13, 42, 7), c.shown);
    EXPECT_EQ(at(-1).at(13, 42).attr, 0x74);
    EXPECT_EQ(at(-1).at(14, 42).attr, 0x47);
    EXPECT_EQ(GAS.AMT.units(), c.cents);
    EXPECT_EQ(terminal_.beeps, c.beeps);
  }
}

// A required field left at 0 beeps and shows solid blocks until the next key,
// which is then handled in the field edited again.
TEST_F(BillFormTest, TheKeyThatEndsTheBlocksIsHandled) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // after Enter in the year left at 0
    int beeps;
    int year;               // the year taken
    const char* yearShown;  // at the last key read
    bool monthEdited;       // at the last key read
    int helpRead;           // the key read in the help window, or -1
  };
  const char* const kBlocks = "\xDB\xDB";
  const Case cases[] = {
      {"a digit is typed", {'9', '1', kEnter, kCtrlEsc}, 1, 91, "91", true, -1},
      {"Ctrl-Esc leaves the form", {kCtrlEsc}, 1, 0, kBlocks, false, -1},
      {"F1 opens the help", {rt::key::f(1), kEsc, kCtrlEsc}, 1, 0, " 0", false, 2},
      {"Enter is refused again", {kEnter, kCtrlEsc}, 2, 0, kBlocks, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLO.ACTION = kAdd;
    GAS.clear();
    run(proc::UPD_GAS, std::vector<int>{kEnter} + c.keys);
    EXPECT_EQ(terminal_.beeps, c.beeps);
    EXPECT_EQ(cp437Text(at(1), 11, 42, 2), kBlocks);
    EXPECT_EQ(GAS.YEARE.units(), c.year);
    EXPECT_EQ(cp437Text(at(-1), 11, 42, 2), c.yearShown);
    EXPECT_EQ(at(-1).at(12, 42).attr, c.monthEdited ? 0x47 : 0x74);
    if (c.helpRead >= 0) {
      EXPECT_TRUE(testkit::shows(at(c.helpRead), "elp")) << "no help window";
    }
    EXPECT_EQ(GLO.ACTION, kAdd);
    EXPECT_EQ(GAS.records(), 0u);
  }
}

// ---- water: one bill a month -----------------------------------------------------

TEST_F(BillFormTest, WaterRefusesAYearAndMonthAnotherBillHas) {
  seedWater(90, 5);
  seedWater(91, 1);  // the bill last read, as the list leaves it
  WAT.clear();
  GLO.ACTION = kAdd;
  run(proc::UPD_WATER, typed("90") + typed("5") + typed("6") + times(3, kEnter) + typed("3") +
                           std::vector<int>{kEnter});
  EXPECT_EQ(terminal_.beeps, 1);
  const rt::Screen& refused = at(5);  // back in the month
  EXPECT_EQ(cp437Text(refused, 8, 26, 30), "    CREATES DUPLICATE ENTRY   ");
  EXPECT_EQ(refused.at(11, 42).attr, 0x47);
  // Once the month is completed again the request's message is back.
  EXPECT_EQ(cp437Text(at(7), 8, 26, 30), "     Record will be Added     ");
  EXPECT_EQ(GLO.ACTION, kNone);
  EXPECT_EQ(WAT.records(), 3u);
}

TEST_F(BillFormTest, WaterChangeKeepingItsDateIsNoDuplicate) {
  seedWater(90, 5);
  readFirst(WAT);
  GLO.ACTION = kChange;
  run(proc::UPD_WATER, times(5, kEnter) + typed("4") + std::vector<int>{kEnter});
  EXPECT_EQ(terminal_.beeps, 0);
  EXPECT_EQ(GLO.ACTION, kNone);
  readFirst(WAT);
  EXPECT_EQ(WAT.CUFT.units(), 4);
  EXPECT_EQ(WAT.records(), 1u);
}

TEST_F(BillFormTest, ARefusedStoreGoesBackToTheYearWithTheErrorText) {
  // Adding the bill just read: the month check lets its own date pass, the
  // file refuses the second bill of the month.
  seedWater(90, 5);
  readFirst(WAT);
  GLO.ACTION = kAdd;
  run(proc::UPD_WATER, {kCtrlEnter, kCtrlEsc});
  EXPECT_EQ(cp437Text(at(-1), 8, 26, 30), "     CREATES DUPLICATE KEY    ");
  EXPECT_EQ(at(-1).at(10, 42).attr, 0x47);
  EXPECT_EQ(GLO.ACTION, kAdd);
  EXPECT_EQ(WAT.records(), 1u);
}

// ---- the checks beside the form tables ------------------------------------------

// A form table as the forms have it, to spoil one way at a time.
std::vector<proc::FormField> soundTable() {
  using proc::Role;
  using rt::Kind;
  return {{Role::kStart, {Kind::kStop, 9, 56}},    {Role::kYear, {Kind::kEntry, 11, 42}},
          {Role::kMonth, {Kind::kEntry, 12, 42}},  {Role::kValue, {Kind::kEntry, 13, 42}},
          {Role::kPrompt, {Kind::kPause, 17, 26}}, {Role::kStore, {Kind::kStop, 17, 56}},
          {Role::kDelete, {Kind::kPause, 17, 56}}};
}

TEST(FormTableChecks, RolesOnceEachOnTheirKindOfField) {
  using proc::Role;
  using rt::Kind;
  struct Case {
    const char* name;
    std::function<void(std::vector<proc::FormField>&)> spoil;
    bool fits;
  };
  const Case cases[] = {
      {"as the forms have it", [](auto&) {}, true},
      {"a second year", [](auto& t) { t[3].role = Role::kYear; }, false},
      {"no delete pause", [](auto& t) { t.pop_back(); }, false},
      {"the prompt on a stop", [](auto& t) { t[4].field.kind = Kind::kStop; }, false},
      {"the month on a pause", [](auto& t) { t[2].field.kind = Kind::kPause; }, false},
      {"a value on a pause", [](auto& t) { t[3].field.kind = Kind::kPause; }, false},
      {"the start not first", [](auto& t) { std::swap(t[0], t[5]); }, false},
      {"no fields", [](auto& t) { t.clear(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<proc::FormField> table = soundTable();
    c.spoil(table);
    EXPECT_EQ(proc::rolesFit(table), c.fits);
  }
  const std::vector<proc::FormField> table = soundTable();
  EXPECT_EQ(proc::fieldWith(table, Role::kStart), 1);
  EXPECT_EQ(proc::fieldWith(table, Role::kMonth), 3);
  EXPECT_EQ(proc::fieldWith(table, Role::kDelete), 7);
}

TEST(FormTableChecks, EachEntryFieldEditsOneRecordField) {
  D3_0 a, b, c, d;
  struct Case {
    const char* name;
    std::function<void(std::vector<proc::FormField>&)> spoil;
    bool fits;
  };
  const Case cases[] = {
      {"every entry once", [](auto&) {}, true},
      {"an entry left unbound", [](auto& t) { t[3].variable = {}; }, false},
      {"one record field on two entries", [&](auto& t) { t[3].variable = b; }, false},
      {"a record field on the prompt", [&](auto& t) { t[4].variable = d; }, false},
      {"a record field on a stop", [&](auto& t) { t[0].variable = d; }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<proc::FormField> table = soundTable();
    table[1].variable = a;
    table[2].variable = b;
    table[3].variable = c;
    k.spoil(table);
    EXPECT_EQ(proc::variablesFit(table), k.fits);
  }
}

// A small form in the gas form's window: its message line moved, or its
// window's fields no longer those of its table.
TEST(FormTableChecks, MessageLineAndTheWindowsFields) {
  using namespace rt::layout;
  using proc::Role;
  D3_0 year, month, amount;
  const std::vector<proc::FormField> table = {
      {Role::kStart, stop(row(9), col(56))},
      {Role::kYear, entry(row(11), col(42), fmt::NUM2, kRequired), year},
      {Role::kMonth, entry(row(12), col(42), fmt::NUM2, kRequired), month},
      {Role::kValue, entry(row(13), col(42), fmt::MONEY7), amount},
      {Role::kPrompt, pause(row(17), col(26), proc::kAcceptPrompt)},
      {Role::kStore, stop(row(17), col(56))},
      {Role::kDelete, pause(row(17), col(56))},
  };
  const rt::Element layout[] = {
      frame(rows(7, 18), cols(23, 58), 0x71),
      text(row(11), col(35), "YEAR :", 0x71),
  };
  struct Case {
    const char* name;
    int messageRow, messageCol;
    bool moveAField;
    bool fits;
  };
  const Case cases[] = {
      {"as the gas form has it", 9, 26, false, true},
      {"past the window's edge", 9, 31, false, false},
      {"over a label and its field", 11, 26, false, false},
      {"over the accept prompt", 17, 26, false, false},
      {"a window's field not the table's", 9, 26, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<rt::Field> fields;
    for (const proc::FormField& f : table) fields.push_back(f.field);
    if (c.moveAField) fields[3].row = 14;
    const rt::ScreenDesc screen{.window = {rows(7, 19), cols(23, 59)},
                                .attr = 0x71,
                                .clear = false,
                                .layout = layout,
                                .fields = fields,
                                .help = "updgas"};
    const proc::BillForm form{.screen = screen,
                              .table = table,
                              .file = GAS,
                              .messageRow = c.messageRow,
                              .messageCol = c.messageCol};
    EXPECT_EQ(proc::formFits(form), c.fits);
  }
}

}  // namespace
