// The accept cycle and windows, on the virtual screen with scripted keys.
#include "runtime/windows/screen_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "testkit/scripted_terminal.h"

namespace rt {
namespace {

using namespace rt::layout;

// Menus number their items from 1 in this order, and the accept cases name them by that number.
// Beta and Bravo share a first letter, so that typing B has more than one item to go to.
constexpr Item kItems[] = {{5, 10, "Alpha"}, {6, 10, "Beta"}, {7, 10, "Bravo"}, {8, 10, "Gamma"}};

// Three screens of fields: the menus' shape, a pause between, and a menu
// without wrap-around.
constexpr Field kStopStopMenu[] = {
    {Kind::kStop, 3, 3}, {Kind::kStop, 3, 3}, {Kind::kMenu, 3, 3, {}, kItems}};
// The pause is the middle field because going backward passes over stops but halts at a field that
// reads keys: from the menu, Esc lands on field 2 here and on field 1 in kStopStopMenu.
constexpr Field kStopPauseMenu[] = {
    {Kind::kStop, 3, 3}, {Kind::kPause, 10, 10, "Press a key"}, {Kind::kMenu, 3, 3, {}, kItems}};
constexpr Field kStopMenuNoWrap[] = {
    {Kind::kStop, 3, 3}, {.kind = Kind::kMenu, .row = 3, .col = 3, .items = kItems, .wrap = false}};
// The frame takes columns 2 to 31 and the shadow column 32 from row 3 down, so the cell at row 2,
// column 32 is drawn by no element. ClosingPutsBackWhatWasUnder counts on that cell.
constexpr Element kLayout[] = {
    frame(rows(2, 11), cols(2, 31), rules(4), 0x1B),
    shadow(rows(3, 12), col(32)),
    text(row(3), col(5), "Title", 0x1B),
};

// The fields come in as a span, which copies nothing, so the array passed must outlive the
// description. With clear false, cells that no element draws keep what was on the screen before.
constexpr ScreenDesc screenOf(std::span<const Field> fields) {
  return {.window = {rows(2, 12), cols(2, 32)},
          .attr = 0x1B,
          .clear = false,
          .layout = kLayout,
          .fields = fields,
          .help = "topic"};
}
constexpr ScreenDesc kMenuScreen = screenOf(kStopStopMenu);
constexpr ScreenDesc kPauseScreen = screenOf(kStopPauseMenu);
constexpr ScreenDesc kNoWrapScreen = screenOf(kStopMenuNoWrap);

// Gives each test its own scripted terminal and a screen that already holds something. GoogleTest
// builds a new fixture for each TEST_F, but tests that loop over cases share one terminal and must
// reset its script themselves.
class WindowTest : public ::testing::Test {
 protected:
  // The terminal is installed before the screen is fetched and filled. On a screen of 25 rows by
  // 80 columns the colour r * 7 + c is at most 175 + 80 = 255, so it fits a byte without wrapping.
  void SetUp() override {
    Console::install(&terminal_);
    Screen& s = Console::get().screen();
    // Something under the window to put back: a pattern of characters and
    // colours, and a visible cursor.
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        s.at(r, c) =
            Cell{static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(r * 7 + c)};
    s.showCursor(20, 40);
  }
  // Appends to the keys already waiting; it does not replace them.
  void keys(std::initializer_list<int> k) { terminal_.keys.insert(terminal_.keys.end(), k); }
  Screen& screen() { return Console::get().screen(); }

  // Fields take their keys from the front of keys. atKeys holds a copy of the screen for each key
  // read, which is how a test sees a highlight or bar that is gone once ACCEPT returns.
  testkit::ScriptedTerminal terminal_;
};

// One step of a run: the keys the script holds, then an ACCEPT and what it
// returned (or a procedure's move before the ACCEPT).
struct Step {
  // Added to the script just before this step's ACCEPT, which must use them all.
  std::vector<int> keys;
  int select = 0;            // a field to go to before the ACCEPT
  bool completeRun = false;  // takes all fields, then starts a complete run
  // What endedField, lastKey and chosenItem must give. An ended of 0 marks a step that only moves
  // and runs no ACCEPT; a lastKey of 0 means that the ACCEPT read no key, and a chosen of 0 that
  // no item was taken.
  int ended, lastKey, chosen;
};
// The steps of one case run on one window, so the current field and the menu's highlighted item
// carry over from step to step. The screen is held by reference and must therefore have static
// storage.
struct AcceptCase {
  const char* name;
  const ScreenDesc& screen;
  std::vector<Step> steps;
};

// Each step lists keys, select, completeRun, ended, lastKey and chosen. Take the complete run on
// the menu: the first step moves to field 3; Down, Down goes from Alpha to Bravo, and the hot key
// ends the field with no choice; the complete run then reads no key and takes the item still
// highlighted, number 3. In the letters case b, B, b goes to Beta, Bravo and round to Beta, so
// Enter gives 2.
const AcceptCase kAcceptCases[] = {
    {"stops complete at once, then the menu waits",
     kMenuScreen,
     {{{}, 0, false, 1, 0, 0},
      {{}, 0, false, 2, 0, 0},
      {{key::kDown, key::kEnter}, 0, false, 3, key::kEnter, 2},
      // The last field stays current: the menu runs again, from Beta.
      {{key::kDown, key::kEnter}, 0, false, 3, key::kEnter, 3}}},
    {"Esc in the menu passes the stops back to field 1",
     kMenuScreen,
     {{{}, 0, false, 1, 0, 0}, {{}, 0, false, 2, 0, 0}, {{key::kEsc}, 0, false, 1, key::kEsc, 0}}},
    {"backward stops at an entered field that is not a stop",
     kPauseScreen,
     {{{}, 0, false, 1, 0, 0},
      {{'x'}, 0, false, 2, 'x', 0},
      {{key::kEsc, 'y'}, 0, false, 2, 'y', 0}}},
    {"Up in the pause goes back to field 1",
     kPauseScreen,
     {{{}, 0, false, 1, 0, 0}, {{key::kUp}, 0, false, 1, key::kUp, 0}}},
    {"a hot key ends the menu with no choice",
     kMenuScreen,
     {{{}, 3, false, 0, 0, 0}, {{key::kDown, key::kCtrlEnter}, 0, false, 3, key::kCtrlEnter, 0}}},
    {"a complete run takes the menu's item without a key",
     kMenuScreen,
     {{{}, 3, false, 0, 0, 0},
      {{key::kDown, key::kDown, key::kCtrlEnter}, 0, false, 3, key::kCtrlEnter, 0},
      {{}, 3, true, 3, 0, 3}}},
    {"a complete run passes a pause",
     kPauseScreen,
     {{{}, 2, true, 2, 0, 0}, {{}, 0, false, 3, 0, 1}}},
    {"without wrap-around Down on the last item ends the menu forward",
     kNoWrapScreen,
     {{{}, 0, false, 1, 0, 0}, {{key::kEnd, key::kDown}, 0, false, 2, key::kDown, 0}}},
    {"without wrap-around Up on the first item acts as Esc",
     kNoWrapScreen,
     {{{}, 0, false, 1, 0, 0}, {{key::kUp}, 0, false, 1, key::kUp, 0}}},
    {"with wrap-around Up on the first item goes to the last",
     kMenuScreen,
     {{{}, 3, false, 0, 0, 0}, {{key::kUp, key::kEnter}, 0, false, 3, key::kEnter, 4}}},
    {"letters cycle through the items that begin with them",
     kMenuScreen,
     {{{}, 3, false, 0, 0, 0}, {{'b', 'B', 'b', key::kEnter}, 0, false, 3, key::kEnter, 2}}},
};

TEST_F(WindowTest, AcceptFollowsItsRules) {
  for (const AcceptCase& c : kAcceptCases) {
    SCOPED_TRACE(c.name);
    // Keys left by a case that failed must not feed the next one.
    terminal_.keys.clear();
    // A new window for each case starts again at field 1 with no item moved to.
    Window w(c.screen);
    std::string choice(8, ' ');
    // Field numbers start at 1 and the span's index at 0, hence f - 1. The screens differ in which
    // field is the menu, so it is looked for by kind.
    for (int f = 1; f <= static_cast<int>(c.screen.fields.size()); ++f)
      if (c.screen.fields[f - 1].kind == Kind::kMenu) w.bindMenu(f, choice);
    int n = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      terminal_.keys.insert(terminal_.keys.end(), step.keys.begin(), step.keys.end());
      // The hot keys are set anew before each ACCEPT, so that a step does not depend on those of
      // the step before.
      w.clearHotKeys();
      w.addHotKey(key::kCtrlEnter);
      if (step.select) w.select(step.select);
      // This comes after the select, so the run starts from the chosen field. It lasts over
      // several ACCEPTs: in the pause case it ends field 2 and then, in the next step, field 3,
      // both without a key.
      if (step.completeRun) {
        w.takeAll();
        w.completeRun();
      }
      if (step.ended == 0) continue;  // only a move
      w.accept();
      EXPECT_EQ(w.endedField(), step.ended);
      EXPECT_EQ(w.lastKey(), step.lastKey);
      EXPECT_EQ(w.chosenItem(), step.chosen);
      // An empty script shows that the field ended on its last key and not on an earlier one.
      EXPECT_TRUE(terminal_.keys.empty()) << "keys left unread";
    }
  }
}

TEST_F(WindowTest, ClosingPutsBackWhatWasUnder) {
  // A copy, since screen() returns a reference to the live screen that the window is about to
  // change.
  const Screen before = screen();
  {
    // The inner block ends the window's life before the final comparison; it is the destructor
    // that puts the screen back.
    Window w(kMenuScreen);
    w.hideCursor();
    // The window drew over the pattern; the shadow kept its characters.
    EXPECT_EQ(screen().at(2, 2).ch, 0xC9);
    // Row 4 carries the frame's rule, so its left edge holds a joining character instead of the
    // plain side.
    EXPECT_EQ(screen().at(4, 2).ch, 0xC7);
    EXPECT_EQ(screen().at(3, 5).ch, 'T');
    EXPECT_EQ(screen().at(3, 5).attr, 0x1B);
    EXPECT_EQ(screen().at(5, 32).ch, before.at(5, 32).ch);
    EXPECT_EQ(screen().at(5, 32).attr, 0x08);
    // Nothing draws the corner beside the shadow: it keeps what was there.
    EXPECT_EQ(screen().at(2, 32), before.at(2, 32));
    EXPECT_FALSE(screen().cursorShown());
  }
  EXPECT_EQ(screen(), before);
}

// The colour checks on reverse also show why a highlight cannot be removed by reversing twice:
// 0x1B becomes 0x31, but 0x31 becomes 0x13. The window colour has to be written back.
TEST_F(WindowTest, MenuShowsTheHighlightInTheReverseColour) {
  keys({key::kDown});
  terminal_.keys.push_back(key::kCtrlEnter);
  Window w(kMenuScreen);
  w.addHotKey(key::kCtrlEnter);
  w.select(3);
  // Before the first key: Alpha highlighted; after Down: Beta. The test
  // terminal cannot look, so the highlight is checked after the hot key:
  // it is removed, the items back in the window colour.
  w.accept();
  // Row 5 is Alpha, highlighted at first, and row 6 is Beta, highlighted when the hot key came.
  // Both must be back in the window's colour.
  EXPECT_EQ(screen().at(5, 10).attr, 0x1B);
  EXPECT_EQ(screen().at(6, 10).attr, 0x1B);
  // The two halves of the byte change places and the old foreground loses its intensity bit: in
  // 0x1B the foreground B drops to 3 and becomes the background, and the background 1 becomes the
  // foreground, giving 0x31.
  EXPECT_EQ(reverse(0x1B), 0x31);
  EXPECT_EQ(reverse(0x31), 0x13);
  EXPECT_EQ(reverse(0x71), 0x17);
  EXPECT_EQ(reverse(0x74), 0x47);
  // The blink bit 8 is set aside, leaving background 1 and foreground E. E without intensity is 6,
  // so the swap gives 0x61, and blink put back gives 0xE1.
  EXPECT_EQ(reverse(0x9E), 0xE1);  // blink stays, intensity goes
}

// ---- entry fields ---------------------------------------------------------------

constexpr DisplayFormat kMoney7{"MONEY7", 7, 3, 2, true, false};
// The numbers after the name are the width, the integer digits and the decimal places. With no
// places the field refuses the point as well.
constexpr DisplayFormat kNum2{"NUM2", 2, 2, 0, false, false};
// Four digits, the point and one place fill the width of six exactly, as in 1234.5.
constexpr DisplayFormat kDec6_1{"DEC6_1", 6, 4, 1, false, false};

// The field keeps the address of the format, so the format must live as long as the field does.
constexpr Field entryFields(const DisplayFormat* f, bool required) {
  return Field{.kind = Kind::kEntry, .row = 5, .col = 10, .format = f, .required = required};
}
// A stop on either side of the entry field tells the two directions apart: ended forward, the
// ACCEPT reports field 2; left backward, it passes to the stop and reports field 1.
constexpr Field kMoneyFields[] = {
    {Kind::kStop, 3, 3}, entryFields(&kMoney7, false), {Kind::kStop, 3, 3}};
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

// Each case starts the variable at a value, edits it through field 2 and compares the value, the
// direction in which the field ended and the number of beeps.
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
  // Editing starts just after the integer digits, and until the cursor moves the first digit typed
  // replaces the whole value. Once it has moved, digits are inserted: from 12.50, Right passes the
  // point and 4 pushes the places along to 45, giving 12.45, and Home then 3 turns 12 into 312. A
  // refused key beeps and changes nothing: after 1, 2, 3 a 4 finds the three integer digits used
  // up, so the value stays 123.00 with one beep.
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
    // The beeps are compared case by case, so each case depends on the script starting its count
    // afresh.
    terminal_.script(c.keys);
    Dec<5, 2> amount;
    Decimal start;
    ASSERT_TRUE(Decimal::parse(c.start, &start));
    amount = start;
    Window w(c.screen);
    w.bindNumber(2, amount);
    w.showAll();
    w.accept();  // field 1, a stop
    w.accept();
    EXPECT_EQ(w.endedField(), c.ended);
    Decimal want;
    ASSERT_TRUE(Decimal::parse(c.value, &want));
    // The wanted text is parsed as well, so numbers are compared and not the way they are written;
    // the message shows the value actually found.
    EXPECT_EQ(amount.value(), want) << amount.value().toString();
    EXPECT_EQ(terminal_.beeps, c.beeps);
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
  // Going straight to field 2 saves the ACCEPT that the stop in field 1 would take.
  w.select(2);
  w.accept();
  // While edited: the reverse colour, the value as the format shows it.
  const Screen& first = terminal_.atKeys.at(0);
  // This is the screen at the first read, before the 1 is handled, so it still shows the starting
  // zero, in 0x31, the reverse of 0x1B.
  EXPECT_EQ(first.at(5, 10).attr, 0x31);
  EXPECT_EQ(first.at(5, 16).ch, '0');
  EXPECT_EQ(amount.value(), Decimal(1));
  // Shown again in its own colour once completed.
  EXPECT_EQ(screen().at(5, 16).ch, '0');
  // The value stands at the right of the field's columns 10 to 16: $1.00 is five characters long
  // and so begins at column 12.
  EXPECT_EQ(screen().at(5, 12).ch, '$');
  EXPECT_EQ(screen().at(5, 12).attr, 0x1B);
}

TEST_F(WindowTest, RequiredZeroShowsSolidBlocksUntilAKey) {
  // The key that ends the blocks is typed.
  terminal_.keys.assign({key::kEnter, '5', key::kEnter});
  Dec<5, 2> amount;
  Window w(kRequiredScreen);
  w.bindNumber(2, amount);
  w.select(2);
  w.accept();
  const Screen& refused = terminal_.atKeys.at(1);  // at the key after the refusal
  // Columns 10 to 16 are the seven of the format's width; the blocks cover the whole field and not
  // just the digits.
  for (int c = 10; c < 17; ++c) {
    EXPECT_EQ(refused.at(5, c).ch, 0xDB);
    EXPECT_EQ(refused.at(5, c).attr, 0x31);
  }
  EXPECT_EQ(amount.value(), Decimal(5));
}

// ---- list fields ----------------------------------------------------------------

constexpr Field kListFields[] = {
    {Kind::kStop, 3, 3},
    {Kind::kStop, 3, 3},
    {.kind = Kind::kList, .row = 6, .col = 4, .width = 10, .repeat = 12},
};
// There is no layout: clearing alone paints the window. The list covers rows 6 to 17 and columns 4
// to 13, and its text is written by the tests.
constexpr ScreenDesc kListScreen{.window = {rows(2, 21), cols(2, 32)},
                                 .attr = 0x1B,
                                 .clear = true,
                                 .fields = kListFields,
                                 .help = "list"};

// Checks how the bar moves, which keys end the list, and in which direction: an ended of 3 is the
// list itself, 2 the stop before it.
TEST_F(WindowTest, ListFieldRules) {
  struct Case {
    const char* name;
    int listed;  // rows 1..listed hold text
    int barBefore;
    std::vector<int> keys;
    // An ended field of 3 with lastKey 0 stands for a list that finished without reading anything.
    int ended, lastKey, barAfter, beeps;
  };
  const int E = key::kEnter;
  // The bar stops at listed rows, but Down past the last of them goes to the edge: with 5 of 12
  // rows listed, Down on row 5 gives 12 and ends the field. Starting on a blank row such as 12,
  // the bar goes to row 1 first. Esc does not store the bar's moves: from 3, Down then Esc leaves
  // the variable at 3.
  const Case cases[] = {
      {"Down moves the bar, Enter ends", 5, 1, {key::kDown, E}, 3, E, 2, 0},
      {"Tab and Right move down too", 5, 1, {key::kTab, key::kRight, E}, 3, E, 3, 0},
      {"past the last listed row to the edge, which ends it",
       5,
       5,
       {key::kDown},
       3,
       key::kDown,
       12,
       0},
      {"on a blank row the bar starts on the first listed one", 5, 12, {E}, 3, E, 1, 0},
      {"End goes to the last listed row", 5, 1, {key::kEnd, E}, 3, E, 5, 0},
      {"Home goes to row 1", 5, 4, {key::kHome, E}, 3, E, 1, 0},
      {"Up on row 1 ends the field forward", 5, 1, {key::kUp}, 3, key::kUp, 1, 0},
      {"Down on row 12 ends the field forward", 12, 12, {key::kDown}, 3, key::kDown, 12, 0},
      {"Left on row 1 leaves backward to the stop before", 5, 1, {key::kLeft}, 2, key::kLeft, 1, 0},
      {"Esc leaves backward, the bar row kept", 5, 3, {key::kDown, key::kEsc}, 2, key::kEsc, 3, 0},
      {"a character ends the field", 5, 2, {'a'}, 3, 'a', 2, 0},
      {"Ins, Del and the paging keys end it", 5, 2, {key::kPgDn}, 3, key::kPgDn, 2, 0},
      {"other keys beep", 5, 2, {key::f(5), E}, 3, E, 2, 1},
      {"nothing listed: done at once, no key read", 0, 4, {}, 3, 0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    terminal_.script(c.keys);
    Window w(kListScreen);
    // The rows are written after the window opens, since opening clears it. The field is told no
    // row count, so the text on the screen is what marks a row as listed. Row r of the list is
    // screen row 5 + r.
    for (int r = 1; r <= c.listed; ++r) screen().write(5 + r, 4, "bill " + std::to_string(r), 0x1B);
    int bar = c.barBefore;
    // The field works on the variable through its address, so bar has to stay alive while ACCEPT
    // runs.
    w.bindList(3, &bar);
    w.select(3);
    w.accept();
    EXPECT_EQ(w.endedField(), c.ended);
    EXPECT_EQ(w.lastKey(), c.lastKey);
    EXPECT_EQ(bar, c.barAfter);
    EXPECT_EQ(terminal_.beeps, c.beeps);
    EXPECT_TRUE(terminal_.keys.empty());
  }
}

// Every kind of field that reads keys reads these alike: F1 and Shift-F1
// show the help and the field goes on as it was; a hot key ends it forward.
TEST_F(WindowTest, HelpAndHotKeysInEveryKindOfField) {
  // These arrays are local, and the descriptions in cases refer to them without copying, so both
  // belong in the same scope.
  constexpr Field kEntry[] = {{Kind::kStop, 3, 3}, entryFields(&kMoney7, false)};
  constexpr Field kList[] = {{Kind::kStop, 3, 3},
                             {.kind = Kind::kList, .row = 6, .col = 4, .width = 10, .repeat = 3}};
  constexpr Field kPause[] = {{Kind::kStop, 3, 3}, {Kind::kPause, 10, 10, "Press a key"}};
  constexpr Field kMenu[] = {{Kind::kStop, 3, 3}, {Kind::kMenu, 3, 3, {}, kItems}};
  const struct {
    const char* kind;
    ScreenDesc screen;
  } cases[] = {{"entry", screenOf(kEntry)},
               {"list", screenOf(kList)},
               {"pause", screenOf(kPause)},
               {"menu", screenOf(kMenu)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // F1 opens the help and Esc closes it, Shift-F1 and Esc do the same again, and Ctrl-Esc, the
    // hot key, ends the field. That makes five reads, taken in turn by field, help, field, help
    // and field.
    terminal_.script({key::f(1), key::kEsc, key::shiftF(1), key::kEsc, key::kCtrlEsc});
    Window w(c.screen);
    std::string choice(8, ' ');
    Dec<5, 2> amount;
    int bar = 1;
    // All three variables are bound to field 2 whatever its kind, so one loop body serves the four
    // screens.
    w.bindMenu(2, choice);
    w.bindNumber(2, amount);
    w.bindList(2, &bar);
    // Gives the list's first row some text; with nothing listed the field would end at once and
    // read none of the keys.
    screen().write(6, 4, "bill", 0x1B);
    w.addHotKey(key::kCtrlEsc);
    w.select(2);
    w.accept();
    // Field 2 means forward; leaving backward would have reported the stop, field 1.
    EXPECT_EQ(w.endedField(), 2);
    EXPECT_EQ(w.lastKey(), key::kCtrlEsc);
    EXPECT_EQ(terminal_.beeps, 0);
    EXPECT_TRUE(terminal_.keys.empty());
    // The field's screen at each of its reads; the help's between them.
    ASSERT_EQ(terminal_.atKeys.size(), 5u);
    EXPECT_FALSE(terminal_.atKeys[1] == terminal_.atKeys[0]) << "no help shown";
    // Equal screens at the field's own reads show that the help put back every cell it covered and
    // that its Esc did not reach the field.
    EXPECT_TRUE(terminal_.atKeys[2] == terminal_.atKeys[0]);
    EXPECT_TRUE(terminal_.atKeys[4] == terminal_.atKeys[0]);
  }
}

TEST_F(WindowTest, ListBarInTheReverseColourAcrossTheField) {
  terminal_.keys.assign({key::kDown, key::kEnter});
  Window w(kListScreen);
  for (int r = 1; r <= 3; ++r) screen().write(5 + r, 4, "bill", 0x1B);
  int bar = 1;
  w.bindList(3, &bar);
  w.select(3);
  w.accept();
  const Screen& second = terminal_.atKeys.at(1);  // after Down
  // The field is ten columns wide from column 4, so the bar ends at column 13. Row 7 is the list's
  // second row, where Down put the bar, and row 6 the one it left.
  for (int c = 4; c < 14; ++c) {
    EXPECT_EQ(second.at(7, c).attr, 0x31);
    EXPECT_EQ(second.at(6, c).attr, 0x1B);
  }
  EXPECT_EQ(second.at(7, 14).attr, 0x1B);   // only the field's width
  EXPECT_EQ(screen().at(7, 4).attr, 0x1B);  // removed once the field ended
}

TEST_F(WindowTest, BlankAndScrollKeepTheColours) {
  Screen& s = screen();
  // Row r holds its own digit in colour 0x40 + r, so characters and colours can be followed
  // separately.
  for (int r = 1; r <= 4; ++r) s.write(r, 1, std::string(5, static_cast<char>('0' + r)), 0x40 + r);
  // A positive count moves the text up: rows 1 to 4 now read 2, 3, 4 and blank.
  scrollRect(1, 1, 4, 5, 1);
  EXPECT_EQ(s.at(1, 1).ch, '2');
  EXPECT_EQ(s.at(3, 5).ch, '4');
  EXPECT_EQ(s.at(4, 1).ch, ' ');
  EXPECT_EQ(s.at(1, 1).attr, 0x41);  // colours stay where they were
  // A negative count moves it down: two blank rows come in at the top, followed by 2 and 3, and
  // the 4 is pushed out.
  scrollRect(1, 1, 4, 5, -2);
  EXPECT_EQ(s.at(1, 1).ch, ' ');
  EXPECT_EQ(s.at(2, 1).ch, ' ');
  EXPECT_EQ(s.at(3, 1).ch, '2');
  // One row up again: the rows read blank, 2, 3, blank.
  scrollRect(1, 1, 4, 5, 0);  // counts as 1
  EXPECT_EQ(s.at(2, 1).ch, '2');
  // The last two arguments are a height and a width: one row of three columns, so column 4 keeps
  // its 2.
  blankRect(2, 1, 1, 3);
  EXPECT_EQ(s.at(2, 1).ch, ' ');
  EXPECT_EQ(s.at(2, 4).ch, '2');
  EXPECT_EQ(s.at(2, 1).attr, 0x42);
}

// Rectangles are painted in their order, then frames drawn, then texts
// written: a text stands on whatever its row's rectangles leave, even one
// listed after it, and a frame's rules cross what was painted.
TEST_F(WindowTest, ElementsPaintThenFrameThenWrite) {
  // The elements are listed out of drawing order on purpose: the text on row 3 comes before the
  // frame and before the rectangle it stands on.
  constexpr Element kElements[] = {
      text(row(3), col(5), "Hi", 0x4E),
      frame(rows(2, 6), cols(2, 20), rules(4), 0x1B),
      fill(row(4), cols(3, 19), 0xB2, 0x4E),
      paint(row(3), cols(3, 10), 0x4E),
      text(row(5), col(8), "On", 0x5F).on(cols(6, 12)),
      shadow(rows(3, 7), col(21)),
  };
  const ScreenDesc desc{
      .window = {rows(2, 7), cols(2, 21)}, .attr = 0x1B, .clear = false, .layout = kElements};
  const Screen before = screen();
  Window w(desc);
  const Screen& s = screen();
  EXPECT_EQ(s.at(3, 5), (Cell{'H', 0x4E}));
  // The painted rectangle ends at column 10; column 11 has the colour of the frame's inside.
  EXPECT_EQ(s.at(3, 11), (Cell{' ', 0x1B}));
  EXPECT_EQ(s.at(4, 2), (Cell{0xC7, 0x1B}));  // the rule over the shade
  // Inside the frame too the rule replaces the fill's character and colour, because frames are
  // drawn after rectangles.
  EXPECT_EQ(s.at(4, 10), (Cell{0xC4, 0x1B}));
  EXPECT_EQ(s.at(5, 6), (Cell{' ', 0x5F}));  // the band
  EXPECT_EQ(s.at(5, 8), (Cell{'O', 0x5F}));
  EXPECT_EQ(s.at(5, 13), (Cell{' ', 0x1B}));
  EXPECT_EQ(s.at(5, 21), (Cell{before.at(5, 21).ch, 0x08}));
}

// A title is drawn over its frame's edge in its own colour; the edge on
// either side of it stays the frame's.
TEST_F(WindowTest, ATitleStandsOnItsFramesEdgeInItsOwnColour) {
  // The title is listed before its frame, yet must not be covered by the frame's edge. Its five
  // characters, blanks included, take columns 4 to 8, so columns 3 and 9 show the edge.
  constexpr Element kElements[] = {
      title(row(2), col(4), " Top ", 0x1E),
      frame(rows(2, 6), cols(2, 20), 0x1B),
  };
  const ScreenDesc desc{
      .window = {rows(2, 6), cols(2, 20)}, .attr = 0x1B, .clear = false, .layout = kElements};
  // The local desc is not constexpr and cannot be used in a static_assert, so the same description
  // is written out again; a change to one belongs in the other.
  static_assert(validScreen(ScreenDesc{
      .window = {rows(2, 6), cols(2, 20)}, .attr = 0x1B, .clear = false, .layout = kElements}));
  Window w(desc);
  const Screen& s = screen();
  EXPECT_EQ(s.at(2, 3), (Cell{0xCD, 0x1B}));
  EXPECT_EQ(s.at(2, 4), (Cell{' ', 0x1E}));
  EXPECT_EQ(s.at(2, 5), (Cell{'T', 0x1E}));
  EXPECT_EQ(s.at(2, 8), (Cell{' ', 0x1E}));
  EXPECT_EQ(s.at(2, 9), (Cell{0xCD, 0x1B}));
  EXPECT_EQ(s.at(3, 5), (Cell{' ', 0x1B}));
}

// The checks beside the tables: a sound description, then one fault at a time.
TEST(ScreenChecks, EachFaultIsFound) {
  static constexpr Item kTwoItems[] = {{5, 10, "Alpha"}, {6, 10, "Beta"}};
  static constexpr DisplayFormat kTwo{"NUM2", 2, 2, 0, false, false};
  // Holds the layout and fields in vectors that a case can alter, which the constant tables do not
  // allow. The cases reach elements and fields by index, so a new entry goes at the end of its
  // list.
  struct Desc {
    Rect window{rows(2, 12), cols(2, 32)};
    bool clear = false;
    // By index: 0 the frame, 1 the text, 2 the painted cells under the entry field, 3 the shadow.
    std::vector<Element> layout{frame(rows(2, 11), cols(2, 31), rules(4), 0x1B),
                                text(row(3), col(5), "Title", 0x1B),
                                paint(row(8), cols(10, 11), 0x74), shadow(rows(3, 12), col(32))};
    // By index: 0 stop, 1 menu, 2 entry, 3 list, 4 display, 5 pause. The display field lies within
    // the list's cells, which is valid; moved onto the entry field it is not.
    std::vector<Field> fields{
        {Kind::kStop, 3, 3},
        {.kind = Kind::kMenu, .row = 3, .col = 3, .items = kTwoItems},
        {.kind = Kind::kEntry, .row = 8, .col = 10, .format = &kTwo},
        {.kind = Kind::kList, .row = 9, .col = 4, .width = 20, .repeat = 2},
        {.kind = Kind::kDisplay, .row = 9, .col = 6, .format = &kTwo, .repeat = 2},
        {Kind::kPause, 11, 4, "Press a key"},
    };
    std::string_view help = "topic";
  };
  struct Case {
    const char* name;
    std::function<void(Desc&)> spoil;
    bool valid;
  };
  // Each fault follows from the positions in Desc. Title from column 30 would reach 34, past the
  // window's 32; Label: from column 5 reaches 10, where the entry field starts; a list of 5 rows
  // from row 9 reaches 13, below the window's last row, 12.
  const Case cases[] = {
      {"sound", [](Desc&) {}, true},
      {"a window off the screen", [](Desc& d) { d.window.rows = rows(20, 26); }, false},
      {"a shadow outside its window", [](Desc& d) { d.layout[3].at.cols = col(33); }, false},
      {"a text past the window's edge",
       [](Desc& d) { d.layout[1] = text(row(3), col(30), "Title", 0x1B); }, false},
      {"a text in a colour not painted there",
       [](Desc& d) { d.layout[1] = text(row(3), col(5), "Title", 0x1F); }, false},
      {"a text on cells nothing paints",
       [](Desc& d) { d.layout.push_back(text(row(12), col(2), "x", 0x1B)); }, false},
      {"... which the cleared window paints",
       [](Desc& d) {
         // The same text as in the case before; only the clearing makes it valid, since it paints
         // every cell of the window.
         d.clear = true;
         d.layout.push_back(text(row(12), col(2), "x", 0x1B));
       },
       true},
      {"a text on its band", [](Desc& d) { d.layout[1] = d.layout[1].on(cols(4, 10)); }, true},
      {"a text off its band", [](Desc& d) { d.layout[1] = d.layout[1].on(cols(6, 10)); }, false},
      {"a text shorter than its columns",
       [](Desc& d) { d.layout[1] = text(row(3), cols(5, 10), "Title", 0x1B); }, false},
      {"a rule on the frame's edge",
       [](Desc& d) { d.layout[0] = frame(rows(2, 11), cols(2, 31), rules(11), 0x1B); }, false},
      {"a title on the frame's top edge",
       [](Desc& d) { d.layout.push_back(title(row(2), col(4), " Top ", 0x1E)); }, true},
      {"a title on the frame's bottom edge",
       [](Desc& d) { d.layout.push_back(title(row(11), col(18), " Foot ", 0x1E)); }, true},
      {"a title inside the frame",
       [](Desc& d) { d.layout.push_back(title(row(6), col(4), " In ", 0x1E)); }, false},
      {"a title on a corner",
       [](Desc& d) { d.layout.push_back(title(row(2), col(2), " Top ", 0x1E)); }, false},
      {"a title on a text",
       [](Desc& d) {
         // The frame's top edge is moved to row 3, where Title already covers columns 5 to 9. The
         // new title is thus on an edge, as it must be, and the overlap at columns 6 to 8 is the
         // only fault.
         d.layout[0] = frame(rows(3, 11), cols(2, 31), rules(4), 0x1B);
         d.layout.push_back(title(row(3), col(6), "Tie", 0x1E));
       },
       false},
      {"an empty rectangle", [](Desc& d) { d.layout[2].at.cols = cols(11, 10); }, false},
      {"two fields on the same cells",
       [](Desc& d) {
         d.fields[4].col = 10;
         d.fields[4].row = 8;
       },
       false},
      {"a label running into its field",
       [](Desc& d) { d.layout.push_back(text(row(8), col(5), "Label:", 0x1B)); }, false},
      {"a menu item on a prompt",
       [](Desc& d) {
         // Puts the prompt across Beta, which covers columns 10 to 13 of row 6.
         d.fields[5].row = 6;
         d.fields[5].col = 12;
       },
       false},
      {"a list past the window's bottom", [](Desc& d) { d.fields[3].repeat = 5; }, false},
      {"an entry field without a format", [](Desc& d) { d.fields[2].format = nullptr; }, false},
      {"a menu without items", [](Desc& d) { d.fields[1].items = {}; }, false},
      {"a field outside the window", [](Desc& d) { d.fields[0].col = 40; }, false},
      {"a help topic of nine characters", [](Desc& d) { d.help = "ninechars"; }, false},
      {"a field's help topic of nine characters", [](Desc& d) { d.fields[5].help = "ninechars"; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Desc for each case keeps one case's fault out of the next. It must outlive desc, which
    // refers to its vectors.
    Desc d;
    c.spoil(d);
    const ScreenDesc desc{.window = d.window,
                          .attr = 0x1B,
                          .clear = d.clear,
                          .layout = d.layout,
                          .fields = d.fields,
                          .help = d.help};
    EXPECT_EQ(validScreen(desc), c.valid);
  }
}

// The distance is left squared. Rows are scaled to columns in whole numbers, the fraction dropped:
// 160 / 25 gives 6, so two rows and one column make 36 + 1 = 37.
TEST(ItemDistanceTest, RowsCountByTheScreensProportions) {
  // Rows 11 and 13: (2 * 80 / 25 = 6) squared; one column apart: 1.
  EXPECT_EQ(itemDistance({11, 34, "a"}, {13, 35, "b"}), 37);
  EXPECT_EQ(itemDistance({11, 34, "a"}, {12, 34, "b"}), 9);  // 80 / 25 = 3
  // On one row only the columns count: 30 - 10 = 20, squared 400.
  EXPECT_EQ(itemDistance({5, 10, "a"}, {5, 30, "b"}), 400);
}

}  // namespace
}  // namespace rt
