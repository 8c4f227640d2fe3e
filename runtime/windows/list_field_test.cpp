// List fields, on the virtual screen with scripted keys.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/platform/keys.h"
#include "runtime/windows/window_test_support.h"

namespace rt {
namespace {

using namespace rt::window_test;

// Fields are numbered from 1, so the list is field 3 and leaving it backward ends on the stop at
// 2. Its rows 1 to 12 lie on screen rows 6 to 17, in columns 4 to 13.
constexpr Field kListFields[] = {
    {Kind::kStop, 3, 3},
    {Kind::kStop, 3, 3},
    {.kind = Kind::kList, .row = 6, .col = 4, .width = 10, .repeat = 12},
};
constexpr ScreenDesc kListScreen{.window = {rows(2, 21), cols(2, 32)},
                                 .attr = 0x1B,
                                 .clear = true,
                                 .fields = kListFields,
                                 .help = "list"};

TEST_F(WindowTest, ListFieldRules) {
  struct Case {
    const char* name;
    int listed;  // rows 1..listed hold text
    int barBefore;
    std::vector<int> keys;
    // lastKey is 0 when the field ended without reading a key. barAfter is the bound variable,
    // which runList writes only when it ends forward by a key: Down then Esc from row 3 moves the
    // bar to 4 but leaves 3 here.
    int ended, lastKey, barAfter, beeps;
  };
  const int E = key::kEnter;
  // With 5 rows listed, Down from row 5 steps over blank rows 6 to 12 and ends the field at the
  // edge. End starts at 12 and walks back to 5 without ending it.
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
    // Written before accept, because runList tells listed rows from blank ones by the characters
    // on the screen.
    for (int r = 1; r <= c.listed; ++r) screen().write(5 + r, 4, "bill " + std::to_string(r), 0x1B);
    int bar = c.barBefore;
    w.bindList(3, &bar);
    w.select(3);
    w.accept();
    EXPECT_EQ(w.endedField(), c.ended);
    EXPECT_EQ(w.lastKey(), c.lastKey);
    EXPECT_EQ(bar, c.barAfter);
    EXPECT_EQ(terminal_.beeps, c.beeps);
    // A key left over would mean the field ended too early.
    EXPECT_TRUE(terminal_.keys.empty());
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
  // The screen as the second key was awaited: the bar has moved from row 1 to row 2, screen row 7.
  const Screen& second = terminal_.atKeys.at(1);  // after Down
  for (int c = 4; c < 14; ++c) {
    // Reversing 0x1B swaps the two colours and drops the intensity bit, giving 0x31.
    EXPECT_EQ(second.at(7, c).attr, 0x31);
    EXPECT_EQ(second.at(6, c).attr, 0x1B);
  }
  EXPECT_EQ(second.at(7, 14).attr, 0x1B);   // only the field's width
  EXPECT_EQ(screen().at(7, 4).attr, 0x1B);  // removed once the field ended
}

}  // namespace
}  // namespace rt
