// A list field: a bar over the rows the procedure lists, moved over blank
// rows, ending the field on the keys the procedure acts on.
#include "runtime/windows/console.h"
#include "runtime/windows/field_keys.h"
#include "runtime/windows/window.h"

namespace rt {
namespace {

Screen& screen() { return Console::get().screen(); }

using Act = FieldAction;

}  // namespace

bool Window::listRowBlank(int field, int row) const {
  const Field& f = desc_.fields[field - 1];
  const Screen& s = screen();
  for (int c = f.col; c < f.col + f.width; ++c)
    if (Screen::inside(f.row + row - 1, c) && s.at(f.row + row - 1, c).ch != ' ') return false;
  return true;
}

void Window::drawBar(int field, int row, bool on) {
  const Field& f = desc_.fields[field - 1];
  const FieldState& st = fields_[field];
  Screen& s = screen();
  for (int c = f.col; c < f.col + f.width; ++c)
    if (Screen::inside(f.row + row - 1, c))
      s.at(f.row + row - 1, c).attr = on ? reverse(st.attr) : st.attr;
}

Window::Way Window::runList(int field) {
  const Field& f = desc_.fields[field - 1];
  FieldState& st = fields_[field];
  const int rows = f.repeat;
  int bar = st.barRow ? *st.barRow : 1;
  if (bar < 1 || bar > rows) bar = 1;
  if (listRowBlank(field, bar)) {
    int first = 0;
    for (int r = 1; r <= rows && !first; ++r)
      if (!listRowBlank(field, r)) first = r;
    if (!first) return Way::kForward;  // nothing listed: no key is read
    bar = first;
  }
  auto finish = [&]() {
    if (st.barRow) *st.barRow = bar;
    return Way::kForward;
  };
  for (;;) {
    drawBar(field, bar, true);
    const Act a = actionOf(readKey(), Kind::kList);
    drawBar(field, bar, false);
    int step = 0;
    switch (a) {
      case Act::kUp:
      case Act::kPrev:
        if (bar == 1) return a == Act::kUp ? finish() : Way::kBackOne;
        step = -1;
        break;
      case Act::kNext:
        if (bar == rows) return finish();
        step = 1;
        break;
      case Act::kFirst:
        bar = 1;
        step = listRowBlank(field, bar) ? 1 : 0;
        break;
      case Act::kLast:
        bar = rows;
        step = listRowBlank(field, bar) ? -1 : 0;
        break;
      case Act::kHotKey:
      case Act::kComplete: return finish();
      case Act::kLeaveOne: return Way::kBackOne;
      case Act::kHelp: help(field); continue;
      default: Console::get().beep(); continue;
    }
    if (step == 0) continue;
    const bool homeOrEnd = a == Act::kFirst || a == Act::kLast;
    if (!homeOrEnd) bar += step;
    // Over blank rows in the same direction, to a listed row or an edge;
    // a move that runs out at an edge ends the field there.
    while (listRowBlank(field, bar)) {
      if ((step > 0 && bar == rows) || (step < 0 && bar == 1)) {
        if (homeOrEnd) break;
        return finish();
      }
      bar += step;
    }
  }
}

}  // namespace rt
