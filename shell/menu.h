// The menu procedure that MAIN, INPUT and REPORTS share: a screen with two
// stops and a menu field (fields 1 to 3), and a procedure per item; the last
// item returns.
#pragma once

#include <array>
#include <span>

#include "runtime/screen_manager.h"

namespace proc {

// A procedure an item runs; null while the procedure does not exist yet
// (choosing the item then leaves the menu as it is).
using Procedure = void (*)();

void runMenu(const rt::ScreenDesc& screen, std::span<const Procedure> actions);

// A menu screen's three fields, standing at one position inside its frame:
// two stops, then the menu field with the items.
constexpr std::array<rt::Field, 3> menuFields(int row, int col, std::span<const rt::Item> items) {
  return {{{rt::Kind::kStop, row, col},
           {rt::Kind::kStop, row, col},
           {rt::Kind::kMenu, row, col, {}, items}}};
}

// One turn of the cycle of the menus and the information screen: Ctrl-Esc
// and Ctrl-Enter made the hot keys, then ACCEPT. Ctrl-Enter takes what the
// fields show and completes the screen from the field it ended, as Enter
// would; false when Ctrl-Esc leaves the procedure at once, else true, with
// the ended field and the last key to act on.
bool acceptTurn(rt::Window& w);

}  // namespace proc
