// The cycle every interactive screen runs: Ctrl-Esc and Ctrl-Enter made the
// hot keys, ACCEPT, then act on the last key and the field that ended.
#pragma once

#include "runtime/windows/screen_manager.h"

namespace proc {

// Clears the hot keys and makes Ctrl-Esc and Ctrl-Enter the hot keys.
void setHotKeys(rt::Window& w);

// One turn of the cycle where Ctrl-Enter means Enter on every field: it
// takes what the fields show and completes the screen from the field it
// ended. False when Ctrl-Esc leaves the procedure at once, else true, with
// the ended field and the last key to act on.
bool acceptTurn(rt::Window& w);

}  // namespace proc
