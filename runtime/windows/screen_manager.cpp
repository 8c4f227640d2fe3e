#include "runtime/windows/screen_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "runtime/windows/help_window.h"

namespace rt {
namespace {

Screen& screen() { return Console::get().screen(); }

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
    case Look::kText:
      if (!e.band.empty()) paintRect({e.at.rows, e.band}, ' ', e.attr);
      break;
  }
}

}  // namespace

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

namespace {

using Act = FieldAction;

// Keys from..to do `action`.
struct KeyBinding {
  int from, to;
  Act action;
};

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

FieldAction Window::actionOf(int k, Kind kind) const {
  if (isHotKey(k)) return Act::kHotKey;
  for (std::span<const KeyBinding> keys : {keysOf(kind), std::span<const KeyBinding>(kCommonKeys)})
    for (const KeyBinding& b : keys)
      if (k >= b.from && k <= b.to) return b.action;
  return Act::kNone;
}

int itemDistance(const Item& a, const Item& b) {
  const int rows = std::abs(a.row - b.row) * 80 / 25;
  const int cols = a.col - b.col;
  return rows * rows + cols * cols;
}

Window::Window(const ScreenDesc& desc) : desc_(desc), fields_(desc.fields.size() + 1) {
  Screen& s = screen();
  cursorShown_ = s.cursorShown();
  cursorRow_ = s.cursorRow();
  cursorCol_ = s.cursorCol();
  const Rect& win = desc.window;
  for (int r = win.rows.first; r <= win.rows.last; ++r)
    for (int c = win.cols.first; c <= win.cols.last; ++c)
      under_.push_back(Screen::inside(r, c) ? s.at(r, c) : Cell{});
  if (desc.clear) paintRect(win, ' ', desc.attr);
  for (const Element& e : desc.layout) paintElement(e);
  for (const Element& e : desc.layout)
    if (e.look == Look::kFrame) drawFrame(e.at, e.attr, e.rules);
  for (const Element& e : desc.layout)
    if (e.look == Look::kText)
      s.write(e.at.top(), e.at.left(), e.text, paintedAt(e.at.top(), e.at.left()));
  for (size_t f = 1; f <= desc.fields.size(); ++f) {
    const Field& field = desc.fields[f - 1];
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
  if (st.units) *st.units = value.rounded(st.places).units();
  // A field without a variable shows the value itself.
  st.shown = st.units ? variable(field) : value;
  const Field& f = desc_.fields[field - 1];
  if (!f.format) return;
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
    std::fill(st.text.begin(), st.text.end(), ' ');
    std::copy_n(item.begin(), std::min(item.size(), st.text.size()), st.text.begin());
  }
}

void Window::clearHotKeys() { hotKeys_.clear(); }
void Window::addHotKey(int key) { addHotKeys(key, key); }
void Window::addHotKeys(int from, int to) {
  if (hotKeys_.size() < 16) hotKeys_.push_back({from, to});
}

bool Window::isHotKey(int key) const {
  return std::any_of(hotKeys_.begin(), hotKeys_.end(),
                     [key](const auto& h) { return key >= h.first && key <= h.second; });
}

void Window::select(int field) {
  const int n = static_cast<int>(desc_.fields.size());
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
  return a == Act::kLeave ? Way::kBackward : Way::kForward;
}

void Window::drawItem(int field, int item, bool highlighted) {
  const Field& f = desc_.fields[field - 1];
  const Item& it = f.items[item];
  const uint8_t base = fields_[field].attr;
  screen().write(it.row, it.col, it.text, highlighted ? reverse(base) : base);
}

// The item a move leads to from item `from`; -1 for none (without
// wrap-around, at an end), -2 for an action that moves nothing.
int Window::menuMove(int field, int from, Act move) const {
  const Field& f = desc_.fields[field - 1];
  const int n = static_cast<int>(f.items.size());
  const Item& cur = f.items[from];
  auto overlaps = [&](const Item& o) {
    const int a0 = cur.col, a1 = cur.col + static_cast<int>(cur.text.size());
    const int b0 = o.col, b1 = o.col + static_cast<int>(o.text.size());
    return a0 < b1 && b0 < a1;
  };
  // The nearest (or farthest) item passing a test; earlier items win ties.
  auto pick = [&](auto test, bool farthest) {
    int best = -1, bestD = 0;
    for (int i = 0; i < n; ++i) {
      if (i == from || !test(f.items[i])) continue;
      int d = itemDistance(cur, f.items[i]);
      if (best < 0 || (farthest ? d > bestD : d < bestD)) {
        best = i;
        bestD = d;
      }
    }
    return best;
  };
  switch (move) {
    case Act::kUp:
    case Act::kDown: {
      const bool up = move == Act::kUp;
      int to = pick(
          [&](const Item& o) { return overlaps(o) && (up ? o.row < cur.row : o.row > cur.row); },
          false);
      if (to < 0 && f.wrap)
        to = pick(
            [&](const Item& o) { return overlaps(o) && (up ? o.row > cur.row : o.row < cur.row); },
            true);
      return to < 0 ? -1 : to;
    }
    case Act::kLeft:
    case Act::kRight: {
      const bool left = move == Act::kLeft;
      // The row's items, left to right, wrapping within the row.
      std::vector<int> row;
      for (int i = 0; i < n; ++i)
        if (f.items[i].row == cur.row) row.push_back(i);
      std::sort(row.begin(), row.end(),
                [&](int a, int b) { return f.items[a].col < f.items[b].col; });
      if (row.size() > 1) {
        auto at = std::find(row.begin(), row.end(), from) - row.begin();
        const int m = static_cast<int>(row.size());
        return row[(at + (left ? m - 1 : 1)) % m];
      }
      int to = pick([&](const Item& o) { return left ? o.col < cur.col : o.col > cur.col; }, false);
      if (to < 0) to = pick([](const Item&) { return true; }, false);
      return to < 0 ? -2 : to;
    }
    case Act::kFirst: return 0;
    case Act::kLast: return n - 1;
    case Act::kNext:
      if (from == n - 1 && !f.wrap) return -1;
      return (from + 1) % n;
    case Act::kPrev:
      if (from == 0 && !f.wrap) return -1;
      return (from + n - 1) % n;
    default: return -2;
  }
}

namespace {

// The next item after item `from`, cycling, that begins with the letter;
// -1 for none.
int itemWithLetter(const Field& f, int from, int letter) {
  const int n = static_cast<int>(f.items.size());
  const int want = std::toupper(letter);
  for (int step = 1; step <= n; ++step) {
    const int i = (from + step) % n;
    if (!f.items[i].text.empty() &&
        std::toupper(static_cast<unsigned char>(f.items[i].text[0])) == want)
      return i;
  }
  return -1;
}

// The item whose text, blank padded to the variable's length, equals the
// variable; else the first.
int itemOf(const Field& f, std::span<const char> variable) {
  if (variable.empty()) return 0;
  for (size_t i = 0; i < f.items.size(); ++i) {
    std::string padded(f.items[i].text.substr(0, variable.size()));
    padded.resize(variable.size(), ' ');
    if (std::equal(padded.begin(), padded.end(), variable.begin())) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

Window::Way Window::runMenu(int field) {
  const Field& f = desc_.fields[field - 1];
  FieldState& st = fields_[field];
  st.highlighted = itemOf(f, st.text);
  auto choose = [&](int item) {
    chosen_ = item + 1;
    std::string_view text = f.items[item].text;
    if (!st.text.empty()) {
      std::fill(st.text.begin(), st.text.end(), ' ');
      std::copy_n(text.begin(), std::min(text.size(), st.text.size()), st.text.begin());
    }
  };
  if (completeRun_) {
    choose(st.highlighted);
    return Way::kForward;
  }
  for (;;) {
    drawItem(field, st.highlighted, true);
    const int k = readKey();
    const Act a = actionOf(k, Kind::kMenu);
    drawItem(field, st.highlighted, false);
    switch (a) {
      case Act::kHotKey: return Way::kForward;  // no choice taken
      case Act::kComplete: choose(st.highlighted); return Way::kForward;
      case Act::kLeave: return Way::kBackward;
      case Act::kHelp: help(field); continue;
      default: break;
    }
    const int to = a == Act::kLetter ? itemWithLetter(f, st.highlighted, k)
                                     : menuMove(field, st.highlighted, a);
    if (to >= 0) {
      st.highlighted = to;
    } else if (to == -1 && a != Act::kLetter) {
      // At an end without wrap-around: Up and Shift-Tab go back, Down and
      // Tab go on, with no item chosen.
      return a == Act::kUp || a == Act::kPrev ? Way::kBackward : Way::kForward;
    } else {
      Console::get().beep();
    }
  }
}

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

namespace {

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
