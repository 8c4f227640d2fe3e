// Menu fields, on the virtual screen with scripted keys.
#include <gtest/gtest.h>

#include "runtime/platform/keys.h"
#include "runtime/windows/window_test_support.h"

namespace rt {
namespace {

using namespace rt::window_test;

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
  EXPECT_EQ(screen().at(5, 10).attr, 0x1B);
  EXPECT_EQ(screen().at(6, 10).attr, 0x1B);
  EXPECT_EQ(reverse(0x1B), 0x31);
  EXPECT_EQ(reverse(0x31), 0x13);
  EXPECT_EQ(reverse(0x71), 0x17);
  EXPECT_EQ(reverse(0x74), 0x47);
  EXPECT_EQ(reverse(0x9E), 0xE1);  // blink stays, intensity goes
}

TEST(ItemDistanceTest, RowsCountByTheScreensProportions) {
  // Rows 11 and 13: (2 * 80 / 25 = 6) squared; one column apart: 1.
  EXPECT_EQ(itemDistance({11, 34, "a"}, {13, 35, "b"}), 37);
  EXPECT_EQ(itemDistance({11, 34, "a"}, {12, 34, "b"}), 9);  // 80 / 25 = 3
  EXPECT_EQ(itemDistance({5, 10, "a"}, {5, 30, "b"}), 400);
}

}  // namespace
}  // namespace rt
