// The screen manager: windows described by fixed data, opened over the
// screen and removed with the procedure that opened them, and the accept
// cycle that runs their fields.
//
// A procedure opens its Window from a ScreenDesc, binds the variables of its
// fields, and loops: ACCEPT, then act on the last key and the ended field.
#pragma once

#include "runtime/windows/screen_desc.h"
#include "runtime/windows/window.h"
