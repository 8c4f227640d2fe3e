// A menu field: its items drawn where its table puts them, the highlight
// moved among them by the nearest item in a direction, and chosen.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/windows/console.h"
#include "runtime/windows/field_keys.h"
#include "runtime/windows/window.h"

namespace rt {
namespace {

Screen& screen() { return Console::get().screen(); }

using Act = FieldAction;

}  // namespace

int itemDistance(const Item& a, const Item& b) {
  const int rows = std::abs(a.row - b.row) * 80 / 25;
  const int cols = a.col - b.col;
  return rows * rows + cols * cols;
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

}  // namespace rt
