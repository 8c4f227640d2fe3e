#include "runtime/windows/screen_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "runtime/windows/console.h"
#include "runtime/windows/help_window.h"
#include "runtime/platform/keys.h"

namespace rt {
namespace {

Screen& screen() { return Console::get().screen(); }

void drawBox(const Box& b) {
  Screen& s = screen();
  s.frame(b.row, b.col, b.rows, b.cols, b.attr);
  const int right = b.col + b.cols - 1;
  for (int sep : b.separators) {
    if (sep == 0) continue;
    s.fill(sep, b.col, 1, 1, 0xC7, b.attr);
    s.fill(sep, b.col + 1, 1, b.cols - 2, 0xC4, b.attr);
    s.fill(sep, right, 1, 1, 0xB6, b.attr);
  }
}

}  // namespace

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
  for (int r = desc.row; r < desc.row + desc.rows; ++r)
    for (int c = desc.col; c < desc.col + desc.cols; ++c)
      under_.push_back(Screen::inside(r, c) ? s.at(r, c) : Cell{});
  if (desc.clear) s.fill(desc.row, desc.col, desc.rows, desc.cols, ' ', desc.attr);
  for (const Area& a : desc.areas) {
    if (!a.keep) {
      s.fill(a.row, a.col, a.rows, a.cols, a.ch, a.attr);
      continue;
    }
    for (int r = a.row; r < a.row + a.rows; ++r)
      for (int c = a.col; c < a.col + a.cols; ++c)
        if (Screen::inside(r, c)) s.at(r, c).attr = a.attr;
  }
  for (const Box& b : desc.boxes) drawBox(b);
  for (const Text& t : desc.texts) s.write(t.row, t.col, t.text, paintedAt(t.row, t.col));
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
  for (int r = desc_.row; r < desc_.row + desc_.rows; ++r)
    for (int c = desc_.col; c < desc_.col + desc_.cols; ++c, ++i)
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
  int k;
  while ((k = readKey()) == key::f(1) || k == key::shiftF(1)) help(field);
  for (size_t i = 0; i < under.size(); ++i)
    if (Screen::inside(f.row, f.col + static_cast<int>(i)))
      s.at(f.row, f.col + static_cast<int>(i)) = under[i];
  if (isHotKey(k)) return Way::kForward;
  return k == key::kEsc || k == key::kUp ? Way::kBackward : Way::kForward;
}

void Window::drawItem(int field, int item, bool highlighted) {
  const Field& f = desc_.fields[field - 1];
  const Item& it = f.items[item];
  const uint8_t base = fields_[field].attr;
  screen().write(it.row, it.col, it.text, highlighted ? reverse(base) : base);
}

// The item a moving key leads to from item `from`; -1 for none (without
// wrap-around, at an end), -2 for a key that moves nothing.
int Window::menuMove(int field, int from, int key) const {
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
  switch (key) {
    case key::kUp:
    case key::kDown: {
      const bool up = key == key::kUp;
      int to = pick(
          [&](const Item& o) { return overlaps(o) && (up ? o.row < cur.row : o.row > cur.row); },
          false);
      if (to < 0 && f.wrap)
        to = pick(
            [&](const Item& o) { return overlaps(o) && (up ? o.row > cur.row : o.row < cur.row); },
            true);
      return to < 0 ? -1 : to;
    }
    case key::kLeft:
    case key::kRight: {
      const bool left = key == key::kLeft;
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
    case key::kHome: return 0;
    case key::kEnd: return n - 1;
    case key::kTab:
      if (from == n - 1 && !f.wrap) return -1;
      return (from + 1) % n;
    case key::kShiftTab:
      if (from == 0 && !f.wrap) return -1;
      return (from + n - 1) % n;
  }
  return -2;
}

Window::Way Window::runMenu(int field) {
  const Field& f = desc_.fields[field - 1];
  FieldState& st = fields_[field];
  const int n = static_cast<int>(f.items.size());
  // The item whose text, blank padded to the variable's length, equals the
  // variable; else the first.
  st.highlighted = 0;
  if (!st.text.empty()) {
    for (int i = 0; i < n; ++i) {
      std::string padded(f.items[i].text.substr(0, st.text.size()));
      padded.resize(st.text.size(), ' ');
      if (std::equal(padded.begin(), padded.end(), st.text.begin())) {
        st.highlighted = i;
        break;
      }
    }
  }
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
    drawItem(field, st.highlighted, false);
    if (isHotKey(k)) return Way::kForward;  // no choice taken
    if (k == key::kEnter) {
      choose(st.highlighted);
      return Way::kForward;
    }
    if (k == key::kEsc) return Way::kBackward;
    if (k == key::f(1) || k == key::shiftF(1)) {
      help(field);
      continue;
    }
    if (k >= 32 && k <= 255) {
      // The next item after this one, cycling, that begins with the letter.
      const int want = std::toupper(k);
      int to = -1;
      for (int step = 1; step <= n && to < 0; ++step) {
        int i = (st.highlighted + step) % n;
        if (!f.items[i].text.empty() &&
            std::toupper(static_cast<unsigned char>(f.items[i].text[0])) == want)
          to = i;
      }
      if (to < 0) {
        Console::get().beep();
      } else {
        st.highlighted = to;
      }
      continue;
    }
    int to = menuMove(field, st.highlighted, k);
    if (to >= 0) {
      st.highlighted = to;
      continue;
    }
    if (to == -1) {
      // At an end without wrap-around: Up and Shift-Tab go back, Down and
      // Tab go on, with no item chosen.
      if (k == key::kUp || k == key::kShiftTab) return Way::kBackward;
      return Way::kForward;
    }
    Console::get().beep();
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
    const int k = readKey();
    drawBar(field, bar, false);
    if (isHotKey(k)) return finish();
    int step = 0;
    switch (k) {
      case key::kUp:
      case key::kLeft:
      case key::kShiftTab:
        if (bar == 1) {
          if (k == key::kUp) return finish();
          return Way::kBackOne;
        }
        step = -1;
        break;
      case key::kDown:
      case key::kRight:
      case key::kTab:
        if (bar == rows) return finish();
        step = 1;
        break;
      case key::kHome:
        bar = 1;
        step = listRowBlank(field, bar) ? 1 : 0;
        break;
      case key::kEnd:
        bar = rows;
        step = listRowBlank(field, bar) ? -1 : 0;
        break;
      case key::kEnter:
      case key::kBackspace:
      case key::kPgUp:
      case key::kPgDn:
      case key::kIns:
      case key::kDel:
      case key::kCtrlPgUp:
      case key::kCtrlPgDn: return finish();
      case key::kEsc: return Way::kBackOne;
      default:
        if (k >= 32 && k <= 255) return finish();
        if (k == key::f(1) || k == key::shiftF(1)) {
          help(field);
        } else {
          Console::get().beep();
        }
        continue;
    }
    if (step == 0) continue;
    const bool homeOrEnd = k == key::kHome || k == key::kEnd;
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
  // Where a moving key puts the position; npos for a key that moves nothing.
  size_t moveFor(int k) const {
    switch (k) {
      case key::kLeft: return pos > 0 ? pos - 1 : 0;
      case key::kRight: return std::min(pos + 1, chars.size());
      case key::kHome: return 0;
      case key::kEnd: return chars.size();
      case key::kTab: return std::min(point() + 1, chars.size());  // to the places
      case key::kShiftTab: return point();                         // to the whole digits
    }
    return std::string::npos;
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

}  // namespace

Window::Way Window::runEntry(int field) {
  const Field& f = desc_.fields[field - 1];
  FieldState& st = fields_[field];
  if (!f.format) return Way::kForward;
  const DisplayFormat& format = *f.format;
  const int fieldPlaces = format.places;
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
  const Typing start = Typing::of(original, format.digits, fieldPlaces);
  const Typing cleared(format.digits, fieldPlaces);
  Typing t = start;
  bool changed = false, moved = false;
  bool blocks = false;  // a refusal's solid blocks stand until the next key
  for (;;) {
    if (!blocks) drawNumber(field, t.value(), true);
    blocks = false;
    const int k = readKey();
    if (isHotKey(k)) {
      // Ends the field without taking its value; taking all fields would.
      st.shown = t.value();
      drawNumber(field, st.shown, false);
      return Way::kForward;
    }
    bool complete = false;
    if (k >= '0' && k <= '9') {
      if (!changed && !moved) t = cleared;  // the first digit replaces the number
      if (!t.insert(static_cast<char>(k))) Console::get().beep();
      changed = true;
    } else if (k == '.') {
      if (fieldPlaces == 0) {
        Console::get().beep();
        continue;
      }
      if (!changed && !moved) t = cleared;
      t.chars.erase(t.point() + 1);  // the places typed anew
      t.pos = t.chars.size();
      changed = true;
    } else if (k == '-' || k == key::kKeypadMinus) {
      t.negative = true;
      complete = true;
    } else if (k == '+' || k == key::kKeypadPlus) {
      t.negative = false;
      complete = true;
    } else if (k == key::kEnter || k == key::kDown) {
      complete = true;
    } else if (k == key::kUp) {
      drawNumber(field, original, false);
      st.shown = original;
      return Way::kBackward;
    } else if (k == key::kEsc) {
      if (!changed) {
        drawNumber(field, original, false);
        return Way::kBackward;
      }
      t = start;  // undo, and go on editing
      changed = moved = false;
    } else if (const size_t to = t.moveFor(k); to != std::string::npos) {
      t.pos = to;
      moved = true;
    } else if (k == key::kBackspace) {
      t.backspace();
      changed = true;
    } else if (k == key::kCtrlHome) {
      t = cleared;
      changed = true;
    } else if (k == key::kCtrlEnd) {
      t.clearToEnd();
      changed = true;
    } else if (k == key::f(1) || k == key::shiftF(1)) {
      help(field);
    } else {
      Console::get().beep();
    }
    if (!complete) continue;
    const Decimal v = t.value();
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
