// The window and its accept cycle, on the virtual screen with scripted keys.
#include "runtime/windows/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/platform/keys.h"
#include "runtime/windows/window_test_support.h"

namespace rt {
namespace {

using namespace rt::window_test;

// One step of a run: the keys the script holds, then an ACCEPT and what it
// returned (or a procedure's move before the ACCEPT).
struct Step {
  std::vector<int> keys;
  int select = 0;            // a field to go to before the ACCEPT
  bool completeRun = false;  // takes all fields, then starts a complete run
  int ended, lastKey, chosen;
};
struct AcceptCase {
  const char* name;
  const ScreenDesc& screen;
  std::vector<Step> steps;
};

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
    terminal_.keys.clear();
    Window w(c.screen);
    std::string choice(8, ' ');
    for (int f = 1; f <= static_cast<int>(c.screen.fields.size()); ++f)
      if (c.screen.fields[f - 1].kind == Kind::kMenu) w.bindMenu(f, choice);
    int n = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      terminal_.keys.insert(terminal_.keys.end(), step.keys.begin(), step.keys.end());
      w.clearHotKeys();
      w.addHotKey(key::kCtrlEnter);
      if (step.select) w.select(step.select);
      if (step.completeRun) {
        w.takeAll();
        w.completeRun();
      }
      if (step.ended == 0) continue;  // only a move
      w.accept();
      EXPECT_EQ(w.endedField(), step.ended);
      EXPECT_EQ(w.lastKey(), step.lastKey);
      EXPECT_EQ(w.chosenItem(), step.chosen);
      EXPECT_TRUE(terminal_.keys.empty()) << "keys left unread";
    }
  }
}

TEST_F(WindowTest, ClosingPutsBackWhatWasUnder) {
  const Screen before = screen();
  {
    Window w(kMenuScreen);
    w.hideCursor();
    // The window drew over the pattern; the shadow kept its characters.
    EXPECT_EQ(screen().at(2, 2).ch, 0xC9);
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

// Every kind of field that reads keys reads these alike: F1 and Shift-F1
// show the help and the field goes on as it was; a hot key ends it forward.
TEST_F(WindowTest, HelpAndHotKeysInEveryKindOfField) {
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
    terminal_.script({key::f(1), key::kEsc, key::shiftF(1), key::kEsc, key::kCtrlEsc});
    Window w(c.screen);
    std::string choice(8, ' ');
    Dec<5, 2> amount;
    int bar = 1;
    w.bindMenu(2, choice);
    w.bindNumber(2, amount);
    w.bindList(2, &bar);
    screen().write(6, 4, "bill", 0x1B);
    w.addHotKey(key::kCtrlEsc);
    w.select(2);
    w.accept();
    EXPECT_EQ(w.endedField(), 2);
    EXPECT_EQ(w.lastKey(), key::kCtrlEsc);
    EXPECT_EQ(terminal_.beeps, 0);
    EXPECT_TRUE(terminal_.keys.empty());
    // The field's screen at each of its reads; the help's between them.
    ASSERT_EQ(terminal_.atKeys.size(), 5u);
    EXPECT_FALSE(terminal_.atKeys[1] == terminal_.atKeys[0]) << "no help shown";
    EXPECT_TRUE(terminal_.atKeys[2] == terminal_.atKeys[0]);
    EXPECT_TRUE(terminal_.atKeys[4] == terminal_.atKeys[0]);
  }
}

TEST_F(WindowTest, BlankAndScrollKeepTheColours) {
  Screen& s = screen();
  for (int r = 1; r <= 4; ++r) s.write(r, 1, std::string(5, static_cast<char>('0' + r)), 0x40 + r);
  scrollRect(1, 1, 4, 5, 1);
  EXPECT_EQ(s.at(1, 1).ch, '2');
  EXPECT_EQ(s.at(3, 5).ch, '4');
  EXPECT_EQ(s.at(4, 1).ch, ' ');
  EXPECT_EQ(s.at(1, 1).attr, 0x41);  // colours stay where they were
  scrollRect(1, 1, 4, 5, -2);
  EXPECT_EQ(s.at(1, 1).ch, ' ');
  EXPECT_EQ(s.at(2, 1).ch, ' ');
  EXPECT_EQ(s.at(3, 1).ch, '2');
  scrollRect(1, 1, 4, 5, 0);  // counts as 1
  EXPECT_EQ(s.at(2, 1).ch, '2');
  blankRect(2, 1, 1, 3);
  EXPECT_EQ(s.at(2, 1).ch, ' ');
  EXPECT_EQ(s.at(2, 4).ch, '2');
  EXPECT_EQ(s.at(2, 1).attr, 0x42);
}

// Rectangles are painted in their order, then frames drawn, then texts
// written: a text stands on whatever its row's rectangles leave, even one
// listed after it, and a frame's rules cross what was painted.
TEST_F(WindowTest, ElementsPaintThenFrameThenWrite) {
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
  EXPECT_EQ(s.at(3, 11), (Cell{' ', 0x1B}));
  EXPECT_EQ(s.at(4, 2), (Cell{0xC7, 0x1B}));  // the rule over the shade
  EXPECT_EQ(s.at(4, 10), (Cell{0xC4, 0x1B}));
  EXPECT_EQ(s.at(5, 6), (Cell{' ', 0x5F}));  // the band
  EXPECT_EQ(s.at(5, 8), (Cell{'O', 0x5F}));
  EXPECT_EQ(s.at(5, 13), (Cell{' ', 0x1B}));
  EXPECT_EQ(s.at(5, 21), (Cell{before.at(5, 21).ch, 0x08}));
}

// A title is drawn over its frame's edge in its own colour; the edge on
// either side of it stays the frame's.
TEST_F(WindowTest, ATitleStandsOnItsFramesEdgeInItsOwnColour) {
  constexpr Element kElements[] = {
      title(row(2), col(4), " Top ", 0x1E),
      frame(rows(2, 6), cols(2, 20), 0x1B),
  };
  const ScreenDesc desc{
      .window = {rows(2, 6), cols(2, 20)}, .attr = 0x1B, .clear = false, .layout = kElements};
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

}  // namespace
}  // namespace rt
