// The menu procedure that MAIN, INPUT and REPORTS share: a screen with two
// stops and a menu field (fields 1 to 3), and a procedure per item; the last
// item returns.
#pragma once

#include <array>
#include <span>

#include "runtime/windows/screen_manager.h"
#include "screens/cycle.h"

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

// Whether a menu screen is sound, has the three fields runMenu takes, and
// has an item for each procedure and the last item to return.
constexpr bool menuFits(const rt::ScreenDesc& screen, std::span<const Procedure> actions) {
  using rt::Kind;
  return rt::validScreen(screen) && rt::kindsAre(screen, {Kind::kStop, Kind::kStop, Kind::kMenu}) &&
         screen.fields[2].items.size() == actions.size() + 1;
}

}  // namespace proc
