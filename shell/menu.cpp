/*
 * Runs a menu turn by turn until its last item, Esc at field 1 or a false acceptTurn ends it. A
 * chosen procedure runs inside the loop, so the menu resumes afterwards.
 */
#include "shell/menu.h"

#include <array>

#include "runtime/platform/keys.h"

namespace proc {

void runMenu(const rt::ScreenDesc& screen, std::span<const Procedure> actions) {
  rt::Window w(screen);
  w.hideCursor();
  std::array<char, 32> MENU_CHOICE;
  MENU_CHOICE.fill(' ');
  w.bindMenu(3, MENU_CHOICE);
  const int returnItem = static_cast<int>(actions.size()) + 1;
  for (;;) {
    if (!acceptTurn(w)) return;
    switch (w.endedField()) {
      case 1:
        if (w.lastKey() == rt::key::kEsc) return;
        break;
      case 2:
        // Esc steps back to field 1, which returns on it; other keys go on to the menu.
        if (w.lastKey() == rt::key::kEsc) {
          w.selectBeforeEnded();
        } else {
          w.selectAfterEnded();
        }
        break;
      case 3: {
        const int item = w.chosenItem();
        if (item == returnItem) return;
        // Item 2 runs actions[1]; a null entry is skipped.
        if (item >= 1 && item < returnItem && actions[item - 1]) actions[item - 1]();
        break;
      }
    }
  }
}

}  // namespace proc
