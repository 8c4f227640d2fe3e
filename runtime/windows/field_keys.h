// What a key does in a field: one table of keys for each kind of field,
// and the keys every kind reads alike.
#pragma once

#include <cstdint>

#include "runtime/windows/screen_desc.h"

namespace rt {

enum class FieldAction : uint8_t {
  kNone,  // a key the field does not take: it beeps
  kHotKey,
  kHelp,
  // Moves: in an entry field among the characters typed, in a menu among the
  // items, in a list among the rows. Next and Prev are Tab and Shift-Tab.
  kUp,
  kDown,
  kLeft,
  kRight,
  kFirst,
  kLast,
  kNext,
  kPrev,
  // Ends: forward, backward, or (a list) backward to the field before.
  kComplete,
  kLeave,
  kLeaveOne,
  // Entry fields.
  kDigit,
  kPoint,
  kNegative,  // the sign, then complete
  kPositive,
  kUndo,  // undoes the typing; with nothing typed, leaves
  kRubout,
  kClear,
  kClearToEnd,
  // Menus: the next item beginning with the letter.
  kLetter,
};

// What key `k` does in a field of kind `kind`: one of the kind's keys, a
// key every kind reads alike, or none (hot keys are the window's).
FieldAction fieldAction(int k, Kind kind);

}  // namespace rt
