// The menu procedure that MAIN, INPUT and REPORTS share: a screen with two
// stops and a menu field (fields 1 to 3), and a procedure per item; the last
// item returns.
#pragma once

#include <span>

#include "runtime/screen_manager.h"

namespace proc {

// A procedure an item runs; null while the procedure does not exist yet
// (choosing the item then leaves the menu as it is).
using Procedure = void (*)();

void runMenu(const rt::ScreenDesc& screen, std::span<const Procedure> actions);

}  // namespace proc
