/*
 * Keeps a window's cells and fields on the shared console screen. The constructor saves the cells
 * and cursor under the window, paints the description's layout and notes each field's colour; the
 * destructor puts the saved state back, so overlapping windows must close in the reverse of the
 * order they opened. Bound variables reach the screen through showAll and display, while takeAll
 * writes the shown numbers and highlighted menu items back to them. accept runs fields from the
 * current one until one ends other than backward, and leaves ended_ and current_ for its caller
 * and the next call.
 */
#include "runtime/windows/window.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/windows/console.h"
#include "runtime/windows/field_keys.h"
#include "runtime/windows/help_window.h"

namespace rt {
namespace {

Screen& screen() { return Console::get().screen(); }

// Each rule is a screen row, not an offset from the frame's top, and 0 means no rule. Its end
// cells replace the frame's own side cells, so the frame must be drawn first.
void drawFrame(const Rect& at, uint8_t attr, const std::array<int, 3>& rules) {
  Screen& s = screen();
  s.frame(at.top(), at.left(), at.height(), at.width(), attr);
  for (int rule : rules) {
    if (rule == 0) continue;
    s.fill(rule, at.cols.first, 1, 1, 0xC7, attr);
    s.fill(rule, at.cols.first + 1, 1, at.width() - 2, 0xC4, attr);
    s.fill(rule, at.cols.last, 1, 1, 0xB6, attr);
  }
}

void paintRect(const Rect& at, uint8_t ch, uint8_t attr) {
  screen().fill(at.top(), at.left(), at.height(), at.width(), ch, attr);
}

// Shows the characters of a rectangle in `attr`.
void shade(const Rect& at, uint8_t attr) {
  Screen& s = screen();
  for (int r = at.rows.first; r <= at.rows.last; ++r)
    for (int c = at.cols.first; c <= at.cols.last; ++c)
      if (Screen::inside(r, c)) s.at(r, c).attr = attr;
}

// An element's part of the painting: its rectangle, or a text's band.
void paintElement(const Element& e) {
  switch (e.look) {
    case Look::kPaint: paintRect(e.at, e.ch, e.attr); break;
    case Look::kShadow: shade(e.at, e.attr); break;
    case Look::kFrame: paintRect(e.at, ' ', e.attr); break;
    // A text with an empty band paints no background and takes the colours already beneath it.
    case Look::kText:
      if (!e.band.empty()) paintRect({e.at.rows, e.band}, ' ', e.attr);
      break;
    case Look::kTitle: break;  // drawn over the frames
  }
}

using Act = FieldAction;

}  // namespace

// Hot keys are tested first, so one overrides the key's usual meaning in whatever kind of field is
// running.
FieldAction Window::actionOf(int k, Kind kind) const {
  return isHotKey(k) ? Act::kHotKey : fieldAction(k, kind);
}

// Fields are numbered from 1, hence the extra slot: fields_[f] holds the state of desc.fields[f -
// 1].
Window::Window(const ScreenDesc& desc) : desc_(desc), fields_(desc.fields.size() + 1) {
  Screen& s = screen();
  cursorShown_ = s.cursorShown();
  cursorRow_ = s.cursorRow();
  cursorCol_ = s.cursorCol();
  const Rect& win = desc.window;
  under_.reserve(static_cast<size_t>(win.height() * win.width()));
  // Cells off the screen are saved as empty ones too, so that under_ has one entry per window cell
  // and the destructor, walking in the same order, stays in step with it.
  for (int r = win.rows.first; r <= win.rows.last; ++r)
    for (int c = win.cols.first; c <= win.cols.last; ++c)
      under_.push_back(Screen::inside(r, c) ? s.at(r, c) : Cell{});
  if (desc.clear) paintRect(win, ' ', desc.attr);
  for (const Element& e : desc.layout) paintElement(e);
  // Frames wait for a second pass because a later element's background would wipe out lines
  // already drawn. Texts and titles come last, over both.
  for (const Element& e : desc.layout)
    if (e.look == Look::kFrame) drawFrame(e.at, e.attr, e.rules);
  for (const Element& e : desc.layout) {
    if (e.look == Look::kText)
      s.write(e.at.top(), e.at.left(), e.text, paintedAt(e.at.top(), e.at.left()));
    if (e.look == Look::kTitle) s.write(e.at.top(), e.at.left(), e.text, e.attr);
  }
  for (size_t f = 1; f <= desc.fields.size(); ++f) {
    const Field& field = desc.fields[f - 1];
    // The colour is read back from the screen, so this must follow the layout's painting and come
    // before drawItem.
    fields_[f].attr = paintedAt(field.row, field.col);
    if (field.kind == Kind::kMenu)
      for (size_t i = 0; i < field.items.size(); ++i)
        drawItem(static_cast<int>(f), static_cast<int>(i), false);
  }
}

Window::~Window() {
  Screen& s = screen();
  size_t i = 0;
  const Rect& win = desc_.window;
  for (int r = win.rows.first; r <= win.rows.last; ++r)
    for (int c = win.cols.first; c <= win.cols.last; ++c, ++i)
      if (Screen::inside(r, c)) s.at(r, c) = under_[i];
  if (cursorShown_) {
    s.showCursor(cursorRow_, cursorCol_);
  } else {
    s.hideCursor();
  }
}

uint8_t Window::paintedAt(int row, int col) const {
  return Screen::inside(row, col) ? screen().at(row, col).attr : desc_.attr;
}

void Window::bindMenu(int field, std::span<char> variable) { fields_.at(field).text = variable; }

void Window::hideCursor() { screen().hideCursor(); }

void Window::write(int row, int col, std::string_view text) {
  screen().write(row, col, text, paintedAt(row, col));
}

// Only the pointer is kept: the variable must outlive the window's use of it, since later calls
// read and write through it.
void Window::bindNumber(int field, int64_t* units, int places) {
  FieldState& st = fields_.at(field);
  st.units = units;
  st.places = places;
  st.shown = variable(field);
}

Decimal Window::variable(int field) const {
  const FieldState& st = fields_.at(field);
  return st.units ? Decimal::fromUnits(*st.units, st.places) : Decimal();
}

void Window::drawNumber(int field, Decimal value, bool editing) {
  const Field& f = desc_.fields[field - 1];
  if (!f.format) return;
  const uint8_t attr = fields_[field].attr;
  screen().write(f.row, f.col, formatDecimal(value, *f.format), editing ? reverse(attr) : attr);
}

void Window::display(int field, Decimal value, int repetition) {
  FieldState& st = fields_.at(field);
  // The variable takes the value rounded to its places, and what is shown is read back from it, so
  // screen and variable agree: 12.34 with one place is stored and shown as 12.3.
  if (st.units) *st.units = value.rounded(st.places).units();
  // A field without a variable shows the value itself.
  st.shown = st.units ? variable(field) : value;
  const Field& f = desc_.fields[field - 1];
  if (!f.format) return;
  // Repetition 1 is the field's own row, repetition 3 two rows below it.
  screen().write(f.row + repetition - 1, f.col, formatDecimal(st.shown, *f.format), st.attr);
}

void Window::bindList(int field, int* barRow) { fields_.at(field).barRow = barRow; }

Window::Position Window::position(int field) const {
  const Field& f = desc_.fields[field - 1];
  return Position{f.row, f.col, 1};
}

void blankRect(int row, int col, int rows, int cols) {
  Screen& s = screen();
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (Screen::inside(r, c)) s.at(r, c).ch = ' ';
}

// Moves characters up for a positive n and down for a negative one, leaving colours in place. An n
// of 0 or beyond 25 either way counts as 1. With row 5, four rows and n = 1, rows 5 to 7 take the
// text of 6 to 8 and row 8 goes blank.
void scrollRect(int row, int col, int rows, int cols, int n) {
  if (n == 0 || n < -25 || n > 25) n = 1;
  Screen& s = screen();
  const int bottom = row + rows - 1;
  auto move = [&](int to, int from) {
    for (int c = col; c < col + cols; ++c)
      if (Screen::inside(to, c)) s.at(to, c).ch = Screen::inside(from, c) ? s.at(from, c).ch : ' ';
  };
  if (n > 0) {
    for (int r = row; r <= bottom; ++r) {
      if (r + n <= bottom) {
        move(r, r + n);
      } else {
        for (int c = col; c < col + cols; ++c)
          if (Screen::inside(r, c)) s.at(r, c).ch = ' ';
      }
    }
  } else {
    // Downward moves go from the bottom up, so each row is read before it is overwritten.
    for (int r = bottom; r >= row; --r) {
      if (r + n >= row) {
        move(r, r + n);
      } else {
        for (int c = col; c < col + cols; ++c)
          if (Screen::inside(r, c)) s.at(r, c).ch = ' ';
      }
    }
  }
}

void Window::showAll() {
  // Entry and display-only fields show their variables; menus show their
  // items from the start; stops and pauses show nothing.
  for (size_t f = 1; f <= desc_.fields.size(); ++f) {
    const Kind k = desc_.fields[f - 1].kind;
    if (k != Kind::kEntry && k != Kind::kDisplay) continue;
    fields_[f].shown = variable(static_cast<int>(f));
    drawNumber(static_cast<int>(f), fields_[f].shown, false);
  }
}

void Window::takeAll() {
  for (size_t f = 1; f <= desc_.fields.size(); ++f) {
    const Field& field = desc_.fields[f - 1];
    FieldState& st = fields_[f];
    if (field.kind == Kind::kEntry && st.units) {
      *st.units = st.shown.rounded(st.places).units();
      continue;
    }
    if (field.kind != Kind::kMenu || st.text.empty() || field.items.empty()) continue;
    std::string_view item = field.items[st.highlighted].text;
    // The item is padded with blanks or cut to the variable's length: "Yes" in five characters
    // becomes "Yes" and two blanks.
    std::fill(st.text.begin(), st.text.end(), ' ');
    std::copy_n(item.begin(), std::min(item.size(), st.text.size()), st.text.begin());
  }
}

void Window::clearHotKeys() { hotKeys_.clear(); }
void Window::addHotKey(int key) { addHotKeys(key, key); }
void Window::addHotKeys(int from, int to) {
  // Ranges past the sixteenth are dropped without notice.
  if (hotKeys_.size() < 16) hotKeys_.push_back({from, to});
}

bool Window::isHotKey(int key) const {
  return std::any_of(hotKeys_.begin(), hotKeys_.end(),
                     [key](const auto& h) { return key >= h.first && key <= h.second; });
}

void Window::select(int field) {
  const int n = static_cast<int>(desc_.fields.size());
  // Out-of-range numbers go to the nearest field; the window must have at least one, as clamp
  // needs its bounds in order.
  current_ = std::clamp(field, 1, n);
  // Going back to the field just ended ends a complete run: the procedure
  // wants that field to run again, waiting.
  if (field == ended_) completeRun_ = false;
}

void Window::completeRun() {
  completeRun_ = true;
  lastKey_ = 0;
}

int Window::readKey() {
  lastKey_ = Console::get().readKey();
  return lastKey_;
}

void Window::help(int field) {
  std::string_view topic = desc_.fields[field - 1].help;
  showHelp(topic.empty() ? desc_.help : topic);
}

void Window::accept() {
  const int n = static_cast<int>(desc_.fields.size());
  chosen_ = 0;
  for (;;) {
    const int f = current_;
    const Way way = run(f);
    // On field 1 there is no field before, so this way out is handled below as a forward end.
    if (way == Way::kBackOne && f > 1) {
      // The one backward move that stops at a stop: the field before
      // completes at once, with the key that left.
      ended_ = f - 1;
      current_ = f;
      return;
    }
    if (way != Way::kBackward) {
      ended_ = f;
      // Display-only fields show values and take none: ACCEPT passes them.
      int next = f + 1;
      while (next <= n && desc_.fields[next - 1].kind == Kind::kDisplay) ++next;
      if (next <= n) {
        current_ = next;
      } else {
        completeRun_ = false;  // the run reached the end of the screen
      }
      return;
    }
    // Backward: the nearest earlier field entered that is not a stop.
    int g = f - 1;
    while (g >= 1 && (desc_.fields[g - 1].kind == Kind::kStop || !fields_[g].entered)) --g;
    // The loop goes on without returning to the caller. With field 2 a stop, leaving field 3
    // backward runs field 1 if it was entered before; with no such field, field 1 runs anyway.
    current_ = g >= 1 ? g : 1;
  }
}

Window::Way Window::run(int field) {
  Console::get().decision();
  const Field& f = desc_.fields[field - 1];
  if (f.kind != Kind::kStop) fields_[field].entered = true;
  switch (f.kind) {
    case Kind::kPause: return runPause(field);
    case Kind::kMenu: return runMenu(field);
    case Kind::kEntry: return runEntry(field);
    case Kind::kList: return runList(field);
    default: return Way::kForward;  // a stop completes at once
  }
}

Window::Way Window::runPause(int field) {
  // In a complete run the pause neither shows its prompt nor waits for a key.
  if (completeRun_) return Way::kForward;
  const Field& f = desc_.fields[field - 1];
  Screen& s = screen();
  const uint8_t attr = fields_[field].attr;
  std::vector<Cell> under;
  for (size_t i = 0; i < f.prompt.size(); ++i)
    under.push_back(Screen::inside(f.row, f.col + static_cast<int>(i))
                        ? s.at(f.row, f.col + static_cast<int>(i))
                        : Cell{});
  s.write(f.row, f.col, f.prompt, attr);
  Act a;
  while ((a = actionOf(readKey(), Kind::kPause)) == Act::kHelp) help(field);
  for (size_t i = 0; i < under.size(); ++i)
    if (Screen::inside(f.row, f.col + static_cast<int>(i)))
      s.at(f.row, f.col + static_cast<int>(i)) = under[i];
  // Any action but leaving, a hot key included, moves forward; help only repeats the wait.
  return a == Act::kLeave ? Way::kBackward : Way::kForward;
}

}  // namespace rt
