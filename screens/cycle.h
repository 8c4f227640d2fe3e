// The cycle every interactive screen runs: Ctrl-Esc and Ctrl-Enter made the
// hot keys, ACCEPT, then act on the last key and the field that ended.
#pragma once

#include <cstddef>
#include <type_traits>

#include "runtime/windows/screen_manager.h"

namespace proc {

// Clears the hot keys and makes Ctrl-Esc and Ctrl-Enter the hot keys.
void setHotKeys(rt::Window& w);

// One turn of the cycle where Ctrl-Enter means Enter on every field: it
// takes what the fields show and completes the screen from the field it
// ended. False when Ctrl-Esc leaves the procedure at once, else true, with
// the ended field and the last key to act on.
bool acceptTurn(rt::Window& w);

// ---- a procedure's keys as data --------------------------------------------
//
// What a procedure does when a field ends with a key is one table of steps:
// the first row whose field and key match names the step, kAnyField and
// kAnyKey matching every field and every key. A step returns false when the
// procedure is done; a field and key that no row matches do nothing.
//
// A row's field is the number of the field that ended, or what the
// procedure knows it by (a form's fields by their role, which matches
// exactly).
inline constexpr int kAnyField = 0;  // fields are numbered from 1
inline constexpr int kAnyKey = -1;   // key codes are never negative
// The key a field ends with in a complete run, which reads none.
inline constexpr int kNoKey = 0;

template <class Run, class At = int>
struct KeyStep {
  At at;
  int key;
  bool (Run::*step)();
};

// The steps any procedure's table names, for a Run derived from this.
struct CommonSteps {
  bool leave() { return false; }  // the procedure is done
  bool stay() { return true; }    // nothing to do before the next turn
};

// Runs the step of the first row for `at` ended with `key` on `run`; true
// (the procedure goes on) when no row matches.
template <class Run, class At, size_t N>
bool takeStep(const KeyStep<Run, At> (&steps)[N], Run& run, At at, int key) {
  for (const KeyStep<Run, At>& s : steps) {
    bool atMatches = s.at == at;
    if constexpr (std::is_same_v<At, int>) atMatches = atMatches || s.at == kAnyField;
    if (atMatches && (s.key == key || s.key == kAnyKey)) return (run.*s.step)();
  }
  return true;
}

}  // namespace proc
