// An entry field: a number typed and edited in its display format, taken
// when the field completes, refused when it must not be zero.
#include <algorithm>
#include <cstdint>
#include <string>

#include "runtime/windows/console.h"
#include "runtime/windows/field_keys.h"
#include "runtime/windows/window.h"

namespace rt {
namespace {

Screen& screen() { return Console::get().screen(); }

using Act = FieldAction;

// A number being typed into an entry field: the characters typed (the whole
// digits and, in a field with places, the point and the places), the edit
// position among them (0 to their count), and the sign, which no field shows.
// The whole digits never begin with a 0.
struct Typing {
  int digits = 0, places = 0;  // what the field's format holds
  std::string chars;
  size_t pos = 0;
  bool negative = false;

  Typing(int digits, int places) : digits(digits), places(places), chars(places > 0 ? "." : "") {}

  // A value as its editing starts: the position after the whole digits.
  static Typing of(Decimal v, int digits, int places) {
    Typing t(digits, places);
    const Decimal r = v.rounded(places);
    t.negative = r.isNegative();
    const uint64_t mag =
        r.units() < 0 ? -static_cast<uint64_t>(r.units()) : static_cast<uint64_t>(r.units());
    const uint64_t scale = static_cast<uint64_t>(pow10(places));
    const std::string whole = mag / scale ? std::to_string(mag / scale) : "";
    t.chars.insert(0, whole);
    if (places > 0) {
      std::string frac = std::to_string(mag % scale);
      frac.insert(0, static_cast<size_t>(places) - frac.size(), '0');
      frac.erase(frac.find_last_not_of('0') + 1);  // trailing zeros are not typed
      t.chars += frac;
    }
    t.pos = whole.size();
    return t;
  }
  size_t point() const { return std::min(chars.find('.'), chars.size()); }
  Decimal value() const {
    int64_t units = 0;
    const size_t p = point();
    for (size_t i = 0; i < p; ++i) units = units * 10 + (chars[i] - '0');
    for (size_t i = p + 1; i < p + 1 + static_cast<size_t>(places); ++i)
      units = units * 10 + (i < chars.size() ? chars[i] - '0' : 0);
    return Decimal::fromUnits(negative ? -units : units, places);
  }
  // Where a move puts the position; npos for an action that moves nothing.
  size_t moveFor(Act move) const {
    switch (move) {
      case Act::kLeft: return pos > 0 ? pos - 1 : 0;
      case Act::kRight: return std::min(pos + 1, chars.size());
      case Act::kFirst: return 0;
      case Act::kLast: return chars.size();
      case Act::kNext: return std::min(point() + 1, chars.size());  // to the places
      case Act::kPrev: return point();                              // to the whole digits
      default: return std::string::npos;
    }
  }
  // Puts a digit at the position; false when its part is full.
  bool insert(char d) {
    const bool inPlaces = pos > point();
    const size_t used = inPlaces ? chars.size() - point() - 1 : point();
    if (used >= static_cast<size_t>(inPlaces ? places : digits)) return false;
    if (d != '0' || pos != 0) chars.insert(pos++, 1, d);  // a leading 0 adds nothing
    return true;
  }
  // Deletes the character before the position; the point is passed over.
  void backspace() {
    if (pos == 0) return;
    if (chars[--pos] == '.') return;
    chars.erase(pos, 1);
    while (point() > 0 && chars[0] == '0') {
      chars.erase(0, 1);
      if (pos > 0) --pos;
    }
  }
  // Clears from the position to the end; the point stays.
  void clearToEnd() {
    chars.erase(pos);
    if (places > 0 && point() == chars.size()) chars += '.';
  }
};

// The typing in an entry field, with what the editing started from.
struct EntryEdit {
  Typing start, cleared, t;
  bool changed = false, moved = false;

  EntryEdit(Decimal v, int digits, int places)
      : start(Typing::of(v, digits, places)), cleared(digits, places), t(start) {}

  // Applies an editing action (key `k`); true when it completes the field.
  bool apply(Act a, int k) {
    switch (a) {
      case Act::kDigit:
        if (!changed && !moved) t = cleared;  // the first digit replaces the number
        if (!t.insert(static_cast<char>(k))) Console::get().beep();
        changed = true;
        return false;
      case Act::kPoint:
        if (t.places == 0) {
          Console::get().beep();
          return false;
        }
        if (!changed && !moved) t = cleared;
        t.chars.erase(t.point() + 1);  // the places typed anew
        t.pos = t.chars.size();
        changed = true;
        return false;
      case Act::kNegative:
      case Act::kPositive: t.negative = a == Act::kNegative; return true;
      case Act::kComplete: return true;
      case Act::kUndo:
        t = start;
        changed = moved = false;
        return false;
      case Act::kRubout: t.backspace(); break;
      case Act::kClear: t = cleared; break;
      case Act::kClearToEnd: t.clearToEnd(); break;
      default:
        if (const size_t to = t.moveFor(a); to != std::string::npos) {
          t.pos = to;
          moved = true;
        } else {
          Console::get().beep();
        }
        return false;
    }
    changed = true;
    return false;
  }
};

}  // namespace

Window::Way Window::runEntry(int field) {
  const Field& f = desc_.fields[field - 1];
  FieldState& st = fields_[field];
  if (!f.format) return Way::kForward;
  const DisplayFormat& format = *f.format;
  const Decimal original = st.shown;
  auto store = [&](Decimal v) {
    st.shown = v;
    if (st.units) *st.units = v.rounded(st.places).units();
    drawNumber(field, variable(field), false);
  };
  if (completeRun_) {
    if (!(f.required && st.shown.isZero())) {
      store(st.shown);
      return Way::kForward;
    }
    completeRun_ = false;  // the run stops where a field needs input
  }
  EntryEdit e(original, format.digits, format.places);
  bool blocks = false;  // a refusal's solid blocks stand until the next key
  for (;;) {
    if (!blocks) drawNumber(field, e.t.value(), true);
    blocks = false;
    const int k = readKey();
    const Act a = actionOf(k, Kind::kEntry);
    if (a == Act::kHotKey) {
      // Ends the field without taking its value; taking all fields would.
      st.shown = e.t.value();
      drawNumber(field, st.shown, false);
      return Way::kForward;
    }
    if (a == Act::kLeave || (a == Act::kUndo && !e.changed)) {
      drawNumber(field, original, false);
      if (a == Act::kLeave) st.shown = original;
      return Way::kBackward;
    }
    if (a == Act::kHelp) {
      help(field);
      continue;
    }
    if (!e.apply(a, k)) continue;
    const Decimal v = e.t.value();
    if (f.required && v.isZero()) {
      // Refused: solid blocks in the editing colour; the key that ends them
      // is handled as any, in the field edited again.
      Console::get().beep();
      screen().fill(f.row, f.col, 1, format.width, 0xDB, reverse(st.attr));
      blocks = true;
      continue;
    }
    store(v);
    return Way::kForward;
  }
}

}  // namespace rt
