// Entry fields, on the virtual screen with scripted keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/platform/keys.h"
#include "runtime/windows/window_test_support.h"

namespace rt {
namespace {

using namespace rt::window_test;

// Two integer digits and no places, so the point has nowhere to go and beeps when typed.
constexpr DisplayFormat kNum2{"NUM2", 2, 2, 0, false, false};
// Six columns: four integer digits, the point and one place, which 1234.5 fills exactly.
constexpr DisplayFormat kDec6_1{"DEC6_1", 6, 4, 1, false, false};

// The entry field is number 2, with a stop on either side, so an ACCEPT can end by going back to
// field 1 as well as by going forward.
constexpr Field kMoneyFields[] = {
    {Kind::kStop, 3, 3}, entryFields(&kMoney7, false), {Kind::kStop, 3, 3}};
// The same layout with the flag set that makes the field refuse to complete on zero.
constexpr Field kRequiredFields[] = {
    {Kind::kStop, 3, 3}, entryFields(&kMoney7, true), {Kind::kStop, 3, 3}};
constexpr Field kNum2Fields[] = {
    {Kind::kStop, 3, 3}, entryFields(&kNum2, false), {Kind::kStop, 3, 3}};
constexpr Field kDec6Fields[] = {
    {Kind::kStop, 3, 3}, entryFields(&kDec6_1, false), {Kind::kStop, 3, 3}};
constexpr ScreenDesc kMoneyScreen = screenOf(kMoneyFields);
constexpr ScreenDesc kRequiredScreen = screenOf(kRequiredFields);
constexpr ScreenDesc kNum2Screen = screenOf(kNum2Fields);
constexpr ScreenDesc kDec6Screen = screenOf(kDec6Fields);

TEST_F(WindowTest, EntryFieldEditing) {
  struct Case {
    const char* name;
    const ScreenDesc& screen;
    const char* start;  // the variable's value before
    std::vector<int> keys;
    const char* value;  // after
    int ended;          // the field that ended the ACCEPT: 2 forward, 1 backward
    int beeps;
  };
  const int E = key::kEnter;
  // Editing starts just before the point: from 12.5, Backspace takes the 2 and leaves 1.50,
  // Ctrl-End drops the .5, and Right then '4' inserts ahead of the 5 to give 12.45. A digit typed
  // first replaces the whole value, but after Home it is inserted, so 12 becomes 312.
  const Case cases[] = {
      {"digits and places", kMoneyScreen, "0", {'1', '2', '.', '3', '4', E}, "12.34", 2, 0},
      {"the first digit replaces", kMoneyScreen, "5.5", {'7', E}, "7.00", 2, 0},
      {"three integer digits at most", kMoneyScreen, "0", {'1', '2', '3', '4', E}, "123.00", 2, 1},
      {"two places at most", kMoneyScreen, "0", {'1', '.', '2', '3', '4', E}, "1.23", 2, 1},
      {"no places, no point", kNum2Screen, "0", {'7', '.', E}, "7", 2, 1},
      {"minus makes negative and completes", kMoneyScreen, "12.5", {'-'}, "-12.50", 2, 0},
      {"plus makes positive and completes", kMoneyScreen, "-3", {key::kKeypadPlus}, "3.00", 2, 0},
      {"Down completes", kMoneyScreen, "0", {'4', key::kDown}, "4.00", 2, 0},
      {"Esc undoes, then editing goes on",
       kMoneyScreen,
       "12.5",
       {'9', key::kEsc, E},
       "12.50",
       2,
       0},
      {"Esc unchanged goes back", kMoneyScreen, "12.5", {key::kEsc}, "12.50", 1, 0},
      {"Up undoes and goes back", kMoneyScreen, "12.5", {'9', key::kUp}, "12.50", 1, 0},
      {"Right moves over the point", kMoneyScreen, "12.5", {key::kRight, '4', E}, "12.45", 2, 0},
      {"moved, a digit no longer replaces",
       kMoneyScreen,
       "12",
       {key::kHome, '3', E},
       "312.00",
       2,
       0},
      {"Backspace deletes", kMoneyScreen, "12.5", {key::kBackspace, E}, "1.50", 2, 0},
      {"Ctrl-Home clears", kMoneyScreen, "12.5", {key::kCtrlHome, '3', E}, "3.00", 2, 0},
      {"Ctrl-U clears, as Ctrl-Home", kMoneyScreen, "12.5", {key::ctrl('U'), '3', E}, "3.00", 2, 0},
      {"Ctrl-End clears the places", kMoneyScreen, "12.5", {key::kCtrlEnd, E}, "12.00", 2, 0},
      {"other keys beep", kMoneyScreen, "1", {'x', key::kIns, E}, "1.00", 2, 2},
      {"four digits and a place",
       kDec6Screen,
       "0",
       {'1', '2', '3', '4', '.', '5', E},
       "1234.5",
       2,
       0},
      {"zero refused where required", kRequiredScreen, "0", {E, '5', E}, "5.00", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    terminal_.script(c.keys);
    // One variable type serves every format, so it has to hold 1234.5 as well as the money
    // amounts.
    Dec<5, 2> amount;
    Decimal start;
    // A start value that does not parse ends the whole test here, and the cases after it do not
    // run.
    ASSERT_TRUE(Decimal::parse(c.start, &start));
    amount = start;
    Window w(c.screen);
    w.bindNumber(2, amount);
    w.showAll();
    w.accept();  // field 1, a stop
    // This second ACCEPT is the one that edits field 2 and reads the scripted keys.
    w.accept();
    EXPECT_EQ(w.endedField(), c.ended);
    Decimal want;
    ASSERT_TRUE(Decimal::parse(c.value, &want));
    EXPECT_EQ(amount.value(), want) << amount.value().toString();
    EXPECT_EQ(terminal_.beeps, c.beeps);
    // No key may be left over: a field that completed too early would leave some of the script
    // unread.
    EXPECT_TRUE(terminal_.keys.empty());
  }
}

TEST_F(WindowTest, EntryFieldColours) {
  terminal_.keys.assign({'1', key::kEnter, 'x', '2', key::kEnter});
  Dec<5, 2> amount;
  Window w(kRequiredScreen);
  w.bindNumber(2, amount);
  w.showAll();
  EXPECT_EQ(screen().at(5, 10).attr, 0x1B);  // shown in the field's colour
  // Going straight to field 2 spares the ACCEPT that would end at the first stop.
  w.select(2);
  w.accept();
  // While edited: the reverse colour, the value as the format shows it.
  const Screen& first = terminal_.atKeys.at(0);
  // 0x31 is 0x1B turned round: blue on cyan instead of bright cyan on blue, the background having
  // no intensity bit here.
  EXPECT_EQ(first.at(5, 10).attr, 0x31);
  // This screen was kept before the '1' took effect, so column 16 holds the last 0 of 0.00.
  EXPECT_EQ(first.at(5, 16).ch, '0');
  EXPECT_EQ(amount.value(), Decimal(1));
  // Shown again in its own colour once completed.
  EXPECT_EQ(screen().at(5, 16).ch, '0');
  // The value is set to the right of columns 10 to 16: $1.00 takes five of the seven, which puts
  // the sign in column 12.
  EXPECT_EQ(screen().at(5, 12).ch, '$');
  EXPECT_EQ(screen().at(5, 12).attr, 0x1B);
}

TEST_F(WindowTest, RequiredZeroShowsSolidBlocksUntilAKey) {
  // The key that ends the blocks is typed.
  terminal_.keys.assign({key::kEnter, '5', key::kEnter});
  // Left unset, the amount counts as zero, which is what makes the first Enter refused.
  Dec<5, 2> amount;
  Window w(kRequiredScreen);
  w.bindNumber(2, amount);
  w.select(2);
  w.accept();
  const Screen& refused = terminal_.atKeys.at(1);  // at the key after the refusal
  // The blocks cover the field's full width, all seven columns, not just those the value would
  // take.
  for (int c = 10; c < 17; ++c) {
    EXPECT_EQ(refused.at(5, c).ch, 0xDB);
    EXPECT_EQ(refused.at(5, c).attr, 0x31);
  }
  EXPECT_EQ(amount.value(), Decimal(5));
}

}  // namespace
}  // namespace rt
