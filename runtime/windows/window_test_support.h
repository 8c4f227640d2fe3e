// The screens the tests of the window and its fields open, and their
// fixture: the console on a scripted terminal over a patterned screen.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>

#include "runtime/windows/console.h"
#include "runtime/windows/screen_manager.h"
#include "testkit/scripted_terminal.h"

namespace rt::window_test {

using namespace rt::layout;

inline constexpr Item kItems[] = {
    {5, 10, "Alpha"}, {6, 10, "Beta"}, {7, 10, "Bravo"}, {8, 10, "Gamma"}};

// Three screens of fields: the menus' shape, a pause between, and a menu
// without wrap-around.
inline constexpr Field kStopStopMenu[] = {
    {Kind::kStop, 3, 3}, {Kind::kStop, 3, 3}, {Kind::kMenu, 3, 3, {}, kItems}};
inline constexpr Field kStopPauseMenu[] = {
    {Kind::kStop, 3, 3}, {Kind::kPause, 10, 10, "Press a key"}, {Kind::kMenu, 3, 3, {}, kItems}};
inline constexpr Field kStopMenuNoWrap[] = {
    {Kind::kStop, 3, 3}, {.kind = Kind::kMenu, .row = 3, .col = 3, .items = kItems, .wrap = false}};
inline constexpr Element kLayout[] = {
    frame(rows(2, 11), cols(2, 31), rules(4), 0x1B),
    shadow(rows(3, 12), col(32)),
    text(row(3), col(5), "Title", 0x1B),
};

inline constexpr ScreenDesc screenOf(std::span<const Field> fields) {
  return {.window = {rows(2, 12), cols(2, 32)},
          .attr = 0x1B,
          .clear = false,
          .layout = kLayout,
          .fields = fields,
          .help = "topic"};
}
inline constexpr ScreenDesc kMenuScreen = screenOf(kStopStopMenu);
inline constexpr ScreenDesc kPauseScreen = screenOf(kStopPauseMenu);
inline constexpr ScreenDesc kNoWrapScreen = screenOf(kStopMenuNoWrap);

class WindowTest : public ::testing::Test {
 protected:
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
  void keys(std::initializer_list<int> k) { terminal_.keys.insert(terminal_.keys.end(), k); }
  Screen& screen() { return Console::get().screen(); }

  testkit::ScriptedTerminal terminal_;
};

inline constexpr DisplayFormat kMoney7{"MONEY7", 7, 3, 2, true, false};

// An entry field in the format, on row 5 from column 10.
inline constexpr Field entryFields(const DisplayFormat* f, bool required) {
  return Field{.kind = Kind::kEntry, .row = 5, .col = 10, .format = f, .required = required};
}

}  // namespace rt::window_test
