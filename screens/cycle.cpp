/*
 * Repeats ACCEPT while Ctrl-Enter ends it, each time taking the shown values and completing from
 * the ended field; Ctrl-Esc returns false.
 */
#include "screens/cycle.h"

#include "runtime/platform/keys.h"

namespace proc {

void setHotKeys(rt::Window& w) {
  w.clearHotKeys();
  w.addHotKey(rt::key::kCtrlEsc);
  w.addHotKey(rt::key::kCtrlEnter);
}

bool acceptTurn(rt::Window& w) {
  for (;;) {
    setHotKeys(w);
    w.accept();
    if (w.lastKey() == rt::key::kCtrlEsc) return false;
    if (w.lastKey() != rt::key::kCtrlEnter) return true;
    w.takeAll();
    w.selectEnded();
    w.completeRun();
  }
}

}  // namespace proc
