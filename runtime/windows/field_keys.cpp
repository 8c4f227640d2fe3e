#include "runtime/windows/field_keys.h"

#include <span>

#include "runtime/platform/keys.h"
#include "runtime/windows/key_table.h"

namespace rt {
namespace {

using Act = FieldAction;
using KeyBinding = rt::KeyBinding<Act>;

// The keys every kind of field reads alike; a kind's own table comes first.
constexpr KeyBinding kCommonKeys[] = {
    {key::f(1), key::f(1), Act::kHelp},
    {key::shiftF(1), key::shiftF(1), Act::kHelp},
    {key::kTab, key::kTab, Act::kNext},
    {key::kShiftTab, key::kShiftTab, Act::kPrev},
};

constexpr KeyBinding kEntryKeys[] = {
    {'0', '9', Act::kDigit},
    {'.', '.', Act::kPoint},
    {'-', '-', Act::kNegative},
    {key::kKeypadMinus, key::kKeypadMinus, Act::kNegative},
    {'+', '+', Act::kPositive},
    {key::kKeypadPlus, key::kKeypadPlus, Act::kPositive},
    {key::kEnter, key::kEnter, Act::kComplete},
    {key::kDown, key::kDown, Act::kComplete},
    {key::kUp, key::kUp, Act::kLeave},  // with the value it had
    {key::kEsc, key::kEsc, Act::kUndo},
    {key::kLeft, key::kLeft, Act::kLeft},
    {key::kRight, key::kRight, Act::kRight},
    {key::kHome, key::kHome, Act::kFirst},
    {key::kEnd, key::kEnd, Act::kLast},
    {key::kBackspace, key::kBackspace, Act::kRubout},
    {key::kCtrlHome, key::kCtrlHome, Act::kClear},
    // Every terminal sends Ctrl-U alike; st sends Ctrl-Home as Home.
    {key::ctrl('U'), key::ctrl('U'), Act::kClear},
    {key::kCtrlEnd, key::kCtrlEnd, Act::kClearToEnd},
};

constexpr KeyBinding kMenuKeys[] = {
    {key::kEnter, key::kEnter, Act::kComplete},  // chooses the highlighted item
    {key::kEsc, key::kEsc, Act::kLeave},
    {32, 255, Act::kLetter},
    {key::kUp, key::kUp, Act::kUp},
    {key::kDown, key::kDown, Act::kDown},
    {key::kLeft, key::kLeft, Act::kLeft},
    {key::kRight, key::kRight, Act::kRight},
    {key::kHome, key::kHome, Act::kFirst},
    {key::kEnd, key::kEnd, Act::kLast},
};

// A list moves its bar; the keys the procedure acts on end the field at it.
constexpr KeyBinding kListKeys[] = {
    {key::kUp, key::kUp, Act::kUp},  // on the first row: ends the field there
    {key::kLeft, key::kLeft, Act::kPrev},
    {key::kDown, key::kDown, Act::kNext},
    {key::kRight, key::kRight, Act::kNext},
    {key::kHome, key::kHome, Act::kFirst},
    {key::kEnd, key::kEnd, Act::kLast},
    {key::kEnter, key::kEnter, Act::kComplete},
    {key::kBackspace, key::kBackspace, Act::kComplete},
    {key::kPgUp, key::kPgUp, Act::kComplete},
    {key::kPgDn, key::kPgDn, Act::kComplete},
    {key::kIns, key::kIns, Act::kComplete},
    {key::kDel, key::kDel, Act::kComplete},
    {key::kCtrlPgUp, key::kCtrlPgUp, Act::kComplete},
    {key::kCtrlPgDn, key::kCtrlPgDn, Act::kComplete},
    {32, 255, Act::kComplete},
    {key::kEsc, key::kEsc, Act::kLeaveOne},
};

// A pause goes back on these keys and on with any other.
constexpr KeyBinding kPauseKeys[] = {
    {key::kEsc, key::kEsc, Act::kLeave},
    {key::kUp, key::kUp, Act::kLeave},
};

std::span<const KeyBinding> keysOf(Kind kind) {
  switch (kind) {
    case Kind::kEntry: return kEntryKeys;
    case Kind::kMenu: return kMenuKeys;
    case Kind::kList: return kListKeys;
    case Kind::kPause: return kPauseKeys;
    default: return {};  // stops and display-only fields read no key
  }
}

}  // namespace

FieldAction fieldAction(int k, Kind kind) {
  const Act own = actionOf(keysOf(kind), k, Act::kNone);
  return own != Act::kNone ? own : actionOf<Act>(kCommonKeys, k, Act::kNone);
}

}  // namespace rt
