// A screen's description: constexpr data beside the procedure that opens
// it, the words its layout table is written in, and the checks that hold
// it sound at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>

#include "runtime/printing/display_format.h"

namespace rt {

// ---- descriptions: constexpr data beside the procedure that opens them ----
//
// A description reads as its layout table is written: rectangles are rows a
// to b and columns c to d, and each element of the window is one row of what
// is drawn, where, what it shows and in which colour. validScreen() checks a
// description at compile time, beside its table.

// Rows `first` to `last`, both included; empty when `last` < `first`.
struct Rows {
  int first = 0, last = -1;
  constexpr int count() const { return last - first + 1; }
  constexpr bool empty() const { return last < first; }
  constexpr bool has(int r) const { return first <= r && r <= last; }
};
// Columns `first` to `last`, both included; empty when `last` < `first`.
struct Cols {
  int first = 0, last = -1;
  constexpr int count() const { return last - first + 1; }
  constexpr bool empty() const { return last < first; }
  constexpr bool has(int c) const { return first <= c && c <= last; }
};

// A rectangle of the screen: rows a to b, columns c to d.
struct Rect {
  Rows rows;
  Cols cols;
  constexpr int top() const { return rows.first; }
  constexpr int left() const { return cols.first; }
  constexpr int height() const { return rows.count(); }
  constexpr int width() const { return cols.count(); }
  constexpr bool empty() const { return rows.empty() || cols.empty(); }
  constexpr bool contains(int r, int c) const { return rows.has(r) && cols.has(c); }
  constexpr bool contains(const Rect& o) const {
    return o.empty() || (rows.has(o.rows.first) && rows.has(o.rows.last) &&
                         cols.has(o.cols.first) && cols.has(o.cols.last));
  }
  constexpr bool overlaps(const Rect& o) const {
    return !empty() && !o.empty() && o.rows.first <= rows.last && rows.first <= o.rows.last &&
           o.cols.first <= cols.last && cols.first <= o.cols.last;
  }
};

// The screen: rows 1 to 25, columns 1 to 80.
inline constexpr Rect kScreenRect{{1, 25}, {1, 80}};

// How an element of a window is drawn.
enum class Look : uint8_t {
  kPaint,   // its rectangle filled with its character (a blank) in its colour
  kShadow,  // its rectangle keeps the characters there, shown in its colour
  kFrame,   // its rectangle blank in its colour, edged by a double-line frame
            // (C9 CD BB, BA, C8 CD BC) with separator rules (C7, C4..., B6)
  kText,    // its text, in the colour painted at its first cell
  kTitle,   // its text on the top or bottom edge of a frame, in its own
            // colour, drawn over the frame
};

// An element of a window: a row of its layout table. Opening the window
// paints the rectangles of all its elements in their order (a text's band
// among them), then draws the frames, then the texts and titles; a text
// takes the colour painted at its first cell, which validScreen() holds to
// the colour its row names.
struct Element {
  Look look;
  Rect at;                        // a text: the cells it takes
  uint8_t attr;                   // its colour
  std::string_view text = {};     // a text
  Cols band = {};                 // a text: columns of its row painted in its colour first
  uint8_t ch = ' ';               // a painted rectangle: the character it is filled with
  std::array<int, 3> rules = {};  // a frame: the rows drawn as separator rules (0: none)

  // The text on a band of its row: the band's columns painted in its colour.
  constexpr Element on(Cols b) const {
    Element e = *this;
    e.band = b;
    return e;
  }
};

// An item of a menu field.
struct Item {
  int row, col;
  std::string_view text;
};

enum class Kind { kStop, kEntry, kPause, kMenu, kDisplay, kList };

struct Field {
  Kind kind;
  int row, col;
  std::string_view prompt = {};           // pause
  std::span<const Item> items = {};       // menu
  bool wrap = true;                       // menu: wraps around at its ends
  const DisplayFormat* format = nullptr;  // entry, display
  bool required = false;                  // entry: zero is refused
  int width = 0;                          // list
  int repeat = 1;                         // rows the field repeats on
  std::string_view help = {};             // the field's own help topic
};

struct ScreenDesc {
  Rect window;                           // what opening saves and closing restores
  uint8_t attr;                          // the window colour
  bool clear;                            // opening clears the window to blanks in its colour
  std::span<const Element> layout = {};  // the window's elements, in their order
  std::span<const Field> fields = {};
  std::string_view help = {};
};

// The words the tables are written in; a table's file takes them with
// `using namespace rt::layout`.
inline namespace layout {

constexpr Rows row(int r) { return {r, r}; }
constexpr Rows rows(int first, int last) { return {first, last}; }
constexpr Cols col(int c) { return {c, c}; }
constexpr Cols cols(int first, int last) { return {first, last}; }
// A frame's separator rules, at up to three rows.
constexpr std::array<int, 3> rules(int a, int b = 0, int c = 0) { return {a, b, c}; }

// Blanks in `attr`.
constexpr Element paint(Rows r, Cols c, uint8_t attr) { return {Look::kPaint, {r, c}, attr}; }
// The character `ch` in `attr` (a shade, a rule).
constexpr Element fill(Rows r, Cols c, uint8_t ch, uint8_t attr) {
  return {.look = Look::kPaint, .at = {r, c}, .attr = attr, .ch = ch};
}
// A drop shadow: the characters already there, dark grey on black.
constexpr Element shadow(Rows r, Cols c) { return {Look::kShadow, {r, c}, 0x08}; }
constexpr Element frame(Rows r, Cols c, uint8_t attr) { return {Look::kFrame, {r, c}, attr}; }
constexpr Element frame(Rows r, Cols c, std::array<int, 3> separators, uint8_t attr) {
  return {.look = Look::kFrame, .at = {r, c}, .attr = attr, .rules = separators};
}
// A text from row r, column c; given as columns c to d, its length must be
// theirs.
constexpr Element text(Rows r, Cols c, std::string_view t, uint8_t attr) {
  if (c.count() == 1) c.last = c.first + static_cast<int>(t.size()) - 1;
  return {Look::kText, {r, c}, attr, t};
}

// A title on a frame's top or bottom edge from row r, column c, in `attr`.
constexpr Element title(Rows r, Cols c, std::string_view t, uint8_t attr) {
  if (c.count() == 1) c.last = c.first + static_cast<int>(t.size()) - 1;
  return {Look::kTitle, {r, c}, attr, t};
}

// Fields, at a row and column; an entry or display field on rows a to b is
// repeated on each.
inline constexpr bool kRequired = true;  // an entry field that refuses zero
inline constexpr bool kNoWrap = false;   // a menu that stops at its ends
constexpr Field stop(Rows r, Cols c) {
  return {.kind = Kind::kStop, .row = r.first, .col = c.first};
}
constexpr Field pause(Rows r, Cols c, std::string_view prompt = {}) {
  return {.kind = Kind::kPause, .row = r.first, .col = c.first, .prompt = prompt};
}
constexpr Field entry(Rows r, Cols c, const DisplayFormat& format, bool required = false) {
  return {.kind = Kind::kEntry,
          .row = r.first,
          .col = c.first,
          .format = &format,
          .required = required,
          .repeat = r.count()};
}
constexpr Field menu(Rows r, Cols c, std::span<const Item> items, bool wrap = true) {
  return {.kind = Kind::kMenu, .row = r.first, .col = c.first, .items = items, .wrap = wrap};
}
constexpr Field display(Rows r, Cols c, const DisplayFormat& format) {
  return {.kind = Kind::kDisplay,
          .row = r.first,
          .col = c.first,
          .format = &format,
          .repeat = r.count()};
}

// The elements windows share, then a window's own: one table.
template <size_t N, size_t M>
constexpr std::array<Element, N + M> joined(const Element (&shared)[N], const Element (&own)[M]) {
  std::array<Element, N + M> all{};
  for (size_t i = 0; i < N; ++i) all[i] = shared[i];
  for (size_t i = 0; i < M; ++i) all[N + i] = own[i];
  return all;
}

}  // namespace layout

// The reverse of an attribute: the foreground's low three bits become the
// background, the background the foreground; blink stays, intensity goes.
constexpr uint8_t reverse(uint8_t attr) {
  return static_cast<uint8_t>((attr & 0x80) | ((attr & 0x07) << 4) | ((attr >> 4) & 0x07));
}

// ---- the checks beside the tables --------------------------------------------

// Whether there is a format. In a constant expression an object's address
// may not be compared with null (the sanitizers' builds keep such
// comparisons for run time), so there the format is read instead: a
// missing one fails the evaluation, and the table is refused all the same.
constexpr bool hasFormat(const DisplayFormat* format) {
  if (std::is_constant_evaluated()) return format->width > 0;
  return format != nullptr;
}

namespace screen_detail {

// A help topic's name is at most 8 characters.
inline constexpr size_t kTopicMax = 8;

// The colour at a cell once the window's rectangles are painted; -1 when
// nothing paints it (it would keep whatever colour the screen had).
constexpr int paintedAt(const ScreenDesc& s, int r, int c) {
  int attr = s.clear && s.window.contains(r, c) ? s.attr : -1;
  for (const Element& e : s.layout) {
    if (e.look == Look::kTitle) continue;  // drawn over the painting, not part of it
    const Rect painted = e.look == Look::kText ? Rect{e.at.rows, e.band} : e.at;
    if (painted.contains(r, c)) attr = e.attr;
  }
  return attr;
}

constexpr Rect cellsOf(int r, int c, size_t length) {
  return {{r, r}, {c, c + static_cast<int>(length) - 1}};
}

// The cells a field shows something on: its value, its prompt, its bar;
// none for a stop or a menu field (its items stand on their own cells).
constexpr Rect shownBy(const Field& f) {
  const Rows rs{f.row, f.row + f.repeat - 1};
  switch (f.kind) {
    case Kind::kEntry:
    case Kind::kDisplay:
      return hasFormat(f.format) ? Rect{rs, {f.col, f.col + f.format->width - 1}} : Rect{};
    case Kind::kPause: return cellsOf(f.row, f.col, f.prompt.size());
    case Kind::kList: return {rs, {f.col, f.col + f.width - 1}};
    default: return {};
  }
}

// Calls `visit` with the cells of everything a screen shows: its texts, its
// fields' values and prompts, its menu items. A list field's bar lies over
// the fields of its rows and is left out.
template <typename Visit>
constexpr void eachShown(const ScreenDesc& s, Visit visit) {
  for (const Element& e : s.layout)
    if (e.look == Look::kText || e.look == Look::kTitle) visit(e.at);
  for (const Field& f : s.fields) {
    if (f.kind != Kind::kList) visit(shownBy(f));
    for (const Item& i : f.items) visit(cellsOf(i.row, i.col, i.text.size()));
  }
}

// A title lies on the top or bottom edge of one of the window's frames,
// between its corners.
constexpr bool onFrameEdge(const ScreenDesc& s, const Rect& at) {
  for (const Element& f : s.layout)
    if (f.look == Look::kFrame && (at.top() == f.at.rows.first || at.top() == f.at.rows.last) &&
        f.at.cols.first < at.cols.first && at.cols.last < f.at.cols.last)
      return true;
  return false;
}

constexpr bool elementFits(const ScreenDesc& s, const Element& e) {
  if (e.at.empty() || !s.window.contains(e.at)) return false;
  switch (e.look) {
    case Look::kText:
      if (e.text.empty() || e.at.height() != 1 || e.at.width() != static_cast<int>(e.text.size()))
        return false;
      if (!e.band.empty() && !(s.window.contains(Rect{e.at.rows, e.band}) &&
                               e.band.has(e.at.cols.first) && e.band.has(e.at.cols.last)))
        return false;
      return paintedAt(s, e.at.top(), e.at.left()) == e.attr;
    case Look::kTitle:
      return !e.text.empty() && e.at.height() == 1 &&
             e.at.width() == static_cast<int>(e.text.size()) && e.band.empty() &&
             onFrameEdge(s, e.at);
    case Look::kFrame:
      if (e.at.height() < 2 || e.at.width() < 2) return false;
      for (int r : e.rules)
        if (r != 0 && (r <= e.at.rows.first || r >= e.at.rows.last)) return false;
      return true;
    default: return true;
  }
}

constexpr bool fieldFits(const ScreenDesc& s, const Field& f) {
  if (!s.window.contains(f.row, f.col) || f.repeat < 1 || f.help.size() > kTopicMax) return false;
  if ((f.kind == Kind::kEntry || f.kind == Kind::kDisplay) && !hasFormat(f.format)) return false;
  if (f.kind == Kind::kList && f.width < 1) return false;
  if ((f.kind == Kind::kMenu) == f.items.empty()) return false;  // a menu has items, no other field
  if (!s.window.contains(shownBy(f))) return false;
  for (const Item& i : f.items)
    if (i.text.empty() || !s.window.contains(cellsOf(i.row, i.col, i.text.size()))) return false;
  return true;
}

}  // namespace screen_detail

// A description is sound: its window lies on the screen; every element and
// every field lies inside the window; a text is one row of its own length,
// on its band, and the colour painted at its first cell is the one its row
// names; a title is one row of its own length on a frame's top or bottom
// edge; a frame has room inside and its rules cross it; entry and display
// fields have a format, a menu has items; nothing shown overlaps anything
// else shown (texts, titles, values, prompts, menu items); help topics are 8
// characters at most.
constexpr bool validScreen(const ScreenDesc& s) {
  using namespace screen_detail;
  if (s.window.empty() || !kScreenRect.contains(s.window) || s.help.size() > kTopicMax)
    return false;
  for (const Element& e : s.layout)
    if (!elementFits(s, e)) return false;
  for (const Field& f : s.fields)
    if (!fieldFits(s, f)) return false;
  bool apart = true;
  int i = 0;
  eachShown(s, [&](const Rect& a) {
    int j = 0;
    eachShown(s, [&](const Rect& b) {
      if (j++ < i && a.overlaps(b)) apart = false;
    });
    ++i;
  });
  return apart;
}

// Whether a screen's fields are of these kinds, in this order: the fields
// its procedure takes by number.
constexpr bool kindsAre(const ScreenDesc& s, std::initializer_list<Kind> kinds) {
  if (s.fields.size() != kinds.size()) return false;
  size_t i = 0;
  for (Kind k : kinds)
    if (s.fields[i++].kind != k) return false;
  return true;
}

}  // namespace rt
