#include "runtime/platform/renderer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "runtime/platform/cp437.h"

namespace rt {
namespace {

// The VGA palette, PC colours 0 to 15, as 0xRRGGBB.
constexpr std::array<uint32_t, 16> kVga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// PC colours number red as 4 and blue as 1; ANSI the other way round.
constexpr int ansiOf(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

void appendRgb(std::string& out, int selector, uint32_t rgb) {
  appendNumber(out, selector);
  out += ";2;";
  appendNumber(out, static_cast<int>(rgb >> 16));
  out += ';';
  appendNumber(out, static_cast<int>((rgb >> 8) & 0xFF));
  out += ';';
  appendNumber(out, static_cast<int>(rgb & 0xFF));
}

// Blink shows only in a glyph's strokes: a blank cell (space, NUL, 0xFF)
// looks the same with it or without. Some terminals (urxvt) draw SGR 5 as a
// bright background instead, so a blank is never sent with it.
uint8_t attrShown(const Cell& cell) {
  const bool blank = cell.ch == ' ' || cell.ch == 0x00 || cell.ch == 0xFF;
  return blank ? static_cast<uint8_t>(cell.attr & 0x7F) : cell.attr;
}

// Where the hidden cursor waits between frames: the top left. xterm and st
// lose the normal screen's text when a resize finds the cursor on the
// alternate screen's last row.
constexpr int kParkRow = 1, kParkCol = 1;

// The pen the terminal draws with, as far as this frame knows it: an
// attribute, the terminal's default (after SGR 0), or unknown.
constexpr int kDefaultPen = -1, kUnknownPen = -2;

// A block of rows that moved: rows top to bottom of the shown screen, moved
// up by `by` rows (down when negative), the rows it leaves at the bottom
// (top) of the block brought in blank.
struct Scroll {
  int top, bottom, by;
};

static_assert(sizeof(Cell) == 2, "rows are compared as bytes");
constexpr size_t kRowBytes = sizeof(Cell) * kCols;

bool sameRow(const Screen& a, int ra, const Screen& b, int rb) {
  return std::memcmp(&a.at(ra, 1), &b.at(rb, 1), kRowBytes) == 0;
}

uint64_t rowHash(const Screen& s, int row) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&s.at(row, 1));
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < kRowBytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  return h;
}
static_assert(kRowBytes % 8 == 0);

// The bytes of each character's glyph, in UTF-8 or as ASCII.
using GlyphBytes = std::array<uint8_t, 256>;
GlyphBytes glyphBytes(bool utf8) {
  GlyphBytes bytes{};
  for (int ch = 0; ch < 256; ++ch) {
    std::string s;
    appendUtf8(s, cp437ToUnicode(static_cast<uint8_t>(ch)));
    bytes[ch] = static_cast<uint8_t>(utf8 ? s.size() : 1);
  }
  return bytes;
}

// About what writing row `rb` of `next` costs over row `ra` of `base` (all
// of it with no `base`), in bytes: each changed cell's glyph, and a few
// bytes a run for the cursor move.
constexpr int kRunCost = 4;
int rowCost(const Screen* base, int ra, const Screen& next, int rb, const GlyphBytes& bytes) {
  int cost = 0;
  bool inRun = false;
  for (int col = 1; col <= kCols; ++col) {
    const Cell& cell = next.at(rb, col);
    const bool changed = base == nullptr || !(base->at(ra, col) == cell);
    if (changed) cost += bytes[cell.ch] + (inRun ? 0 : kRunCost);
    inRun = changed;
  }
  return cost;
}
// About what a scroll's own sequences cost: SGR 0, the region, the move to
// its top, the lines deleted or inserted, the reset.
constexpr int kScrollCost = 22;

// The block whose move saves the most, by the estimate of rowCost; none
// when no block saves anything. Only shifts by which some changed row of
// `next` is a row of `shown` are tried.
std::optional<Scroll> findScroll(const Screen& shown, const Screen& next, const GlyphBytes& bytes) {
  std::array<uint64_t, kRows + 1> was{}, now{};
  std::array<int, kRows + 1> plain{};
  bool anyChanged = false;
  for (int row = 1; row <= kRows; ++row) {
    was[row] = rowHash(shown, row);
    now[row] = rowHash(next, row);
    plain[row] = sameRow(shown, row, next, row) ? 0 : rowCost(&shown, row, next, row, bytes);
    anyChanged |= plain[row] != 0;
  }
  if (!anyChanged) return std::nullopt;

  std::optional<Scroll> best;
  int bestGain = kScrollCost;
  for (int by = 1 - kRows; by <= kRows - 1; ++by) {
    if (by == 0) continue;
    // A changed row of next that is row row + by of shown.
    bool hit = false;
    for (int row = std::max(1, 1 - by); row <= std::min(kRows, kRows - by) && !hit; ++row)
      hit = plain[row] != 0 && now[row] == was[row + by] && sameRow(next, row, shown, row + by);
    if (!hit) continue;
    // saved[row]: what the move saves on row `row` of next when it holds
    // row row + by of shown; lost[row]: what it costs when it is brought in
    // blank.
    std::array<int, kRows + 1> saved{}, lost{};
    for (int row = 1; row <= kRows; ++row) {
      const int from = row + by;
      if (from >= 1 && from <= kRows)
        saved[row] = plain[row] - (now[row] == was[from] && sameRow(next, row, shown, from)
                                       ? 0
                                       : rowCost(&shown, from, next, row, bytes));
      lost[row] = rowCost(nullptr, row, next, row, bytes) - plain[row];
    }
    // Moved up, the block's last n rows come in blank; moved down, its
    // first n. keep and blank: sums of saved and lost over rows 1 to r.
    const int n = by > 0 ? by : -by;
    std::array<int, kRows + 1> keep{}, blank{};
    for (int row = 1; row <= kRows; ++row) {
      keep[row] = keep[row - 1] + saved[row];
      blank[row] = blank[row - 1] + lost[row];
    }
    for (int top = 1; top <= kRows; ++top)
      for (int bottom = top + n; bottom <= kRows; ++bottom) {
        const int gain =
            by > 0 ? keep[bottom - n] - keep[top - 1] - (blank[bottom] - blank[bottom - n])
                   : keep[bottom] - keep[top + n - 1] - (blank[top + n - 1] - blank[top - 1]);
        if (gain > bestGain) {
          bestGain = gain;
          best = Scroll{top, bottom, by};
        }
      }
  }
  return best;
}

void appendNumberIf(std::string& out, int n, int omitted) {
  if (n != omitted) appendNumber(out, n);
}

}  // namespace

// The output of a frame, with what the terminal's cursor and pen are as it
// goes.
class Renderer::Writer {
 public:
  Writer(const Renderer& r, std::string& out) : r_(&r), out_(&out) {}
  // The same state, writing to another string.
  void retarget(std::string& out) { out_ = &out; }

  void unknownCursor() { row_ = col_ = 0; }
  void cursorAt(int row, int col) {
    row_ = row;
    col_ = col;
  }
  void pen(int pen) { pen_ = pen; }

  // The shortest of the absolute move and the relative ones.
  void moveTo(int row, int col) {
    if (row == row_ && col == col_) return;
    std::string best = "\x1b[";
    if (row != 1 || col != 1) {
      appendNumber(best, row);
      if (col != 1) {
        best += ';';
        appendNumber(best, col);
      }
    }
    best += 'H';
    auto relative = [&](int by, char final) {
      std::string s = "\x1b[";
      appendNumberIf(s, by, 1);
      s += final;
      if (s.size() < best.size()) best = s;
    };
    if (row_ != 0) {
      if (row == row_) relative(col > col_ ? col - col_ : col_ - col, col > col_ ? 'C' : 'D');
      if (col == col_) relative(row > row_ ? row - row_ : row_ - row, row > row_ ? 'B' : 'A');
    }
    *out_ += best;
    cursorAt(row, col);
  }

  // The attribute, by the parameters that change or from SGR 0, whichever
  // is shorter.
  void select(uint8_t attr) {
    if (pen_ == attr) return;
    std::string full = r_->sgr(attr);
    if (pen_ == kUnknownPen) {
      *out_ += full;
    } else {
      const bool fromDefault = pen_ == kDefaultPen;
      const int was = fromDefault ? 0 : pen_;
      std::string delta = "\x1b[";
      if ((attr ^ was) & 0x80) delta += attr & 0x80 ? "5;" : "25;";
      const int fg = attr & 15, bg = (attr >> 4) & 7;
      r_->appendColours(delta, fromDefault || fg != (was & 15) ? fg : -1,
                        fromDefault || bg != ((was >> 4) & 7) ? bg : -1);
      if (delta.back() == ';') delta.pop_back();
      delta += 'm';
      *out_ += delta.size() < full.size() ? delta : full;
    }
    pen_ = attr;
  }

  void put(int col, const Cell& cell) {
    if (r_->utf8_) {
      appendUtf8(*out_, cp437ToUnicode(cell.ch));
    } else {
      *out_ += cp437ToAscii(cell.ch);
    }
    // With autowrap off the cursor stays in the last column of the
    // terminal, which may be wider than the screen.
    if (col < kCols)
      ++col_;
    else
      unknownCursor();
  }

  // Moves the rows of the scroll, its region set and reset; the cursor's
  // place is unknown afterwards.
  void scroll(const Scroll& s) {
    *out_ += "\x1b[0m\x1b[";
    appendNumber(*out_, s.top);
    *out_ += ';';
    appendNumber(*out_, s.bottom);
    *out_ += 'r';
    pen_ = kDefaultPen;
    unknownCursor();
    moveTo(s.top, 1);
    *out_ += "\x1b[";
    appendNumberIf(*out_, s.by > 0 ? s.by : -s.by, 1);
    *out_ += s.by > 0 ? 'M' : 'L';
    *out_ += "\x1b[r";
    unknownCursor();
  }

 private:
  const Renderer* r_;
  std::string* out_;
  int row_ = 0, col_ = 0;  // 0: unknown
  int pen_ = kUnknownPen;
};

void Renderer::appendColours(std::string& out, int fg, int bg) const {
  if (fg >= 0) {
    if (truecolor_)
      appendRgb(out, 38, kVga[fg]);
    else
      appendNumber(out, (fg & 8 ? 90 : 30) + ansiOf(fg & 7));
    out += ';';
  }
  if (bg >= 0) {
    if (truecolor_)
      appendRgb(out, 48, kVga[bg]);
    else
      appendNumber(out, 40 + ansiOf(bg));
    out += ';';
  }
}

std::string Renderer::sgr(uint8_t attr) const {
  std::string out = "\x1b[0;";
  if (attr & 0x80) out += "5;";
  appendColours(out, attr & 15, (attr >> 4) & 7);
  out.back() = 'm';
  return out;
}

void Renderer::writeCells(Writer& w, const Screen* base, uint32_t unknownRows,
                          const Screen& next) const {
  for (int row = 1; row <= kRows; ++row) {
    const bool all = base == nullptr || ((unknownRows >> row) & 1);
    if (!all && sameRow(*base, row, next, row)) continue;
    for (int col = 1; col <= kCols; ++col) {
      const Cell& cell = next.at(row, col);
      if (!all && base->at(row, col) == cell) continue;
      // A changed cell: the cursor is moved to it unless the cell before
      // left it there.
      w.moveTo(row, col);
      w.select(attrShown(cell));
      w.put(col, cell);
    }
  }
}

std::string Renderer::frame(const Screen* shown, const Screen& next) const {
  const bool full = shown == nullptr;
  std::string out;
  Writer w(*this, out);
  if (full) {
    out += "\x1b[0m\x1b[2J";
    w.pen(kDefaultPen);
    writeCells(w, nullptr, 0, next);
  } else {
    // The cursor where the frame before left it.
    if (shown->cursorShown())
      w.cursorAt(shown->cursorRow(), shown->cursorCol());
    else
      w.cursorAt(kParkRow, kParkCol);
    const Writer start = w;
    writeCells(w, shown, 0, next);
    std::optional<Scroll> s;
    static const GlyphBytes kUtf8Bytes = glyphBytes(true), kAsciiBytes = glyphBytes(false);
    if (scrolls_ && !out.empty()) s = findScroll(*shown, next, utf8_ ? kUtf8Bytes : kAsciiBytes);
    if (s) {
      // The rows the terminal moves, and the ones it brings in, unknown.
      Screen moved = *shown;
      uint32_t unknown = 0;
      for (int row = s->top; row <= s->bottom; ++row) {
        const int from = row + s->by;
        if (from >= s->top && from <= s->bottom)
          std::memcpy(&moved.at(row, 1), &shown->at(from, 1), kRowBytes);
        else
          unknown |= 1u << row;
      }
      std::string scrolled;
      Writer sw = start;
      sw.retarget(scrolled);
      sw.scroll(*s);
      writeCells(sw, &moved, unknown, next);
      // Taken only when it is shorter.
      if (scrolled.size() < out.size()) {
        out.swap(scrolled);
        w = sw;
        w.retarget(out);
      }
    }
  }
  if (next.cursorShown()) {
    // Unless the writing or the frame before left it there.
    w.moveTo(next.cursorRow(), next.cursorCol());
    if (full || !shown->cursorShown()) out += "\x1b[?25h";
  } else {
    // Hidden before it is parked, so that it is never seen on its way.
    if (full || shown->cursorShown()) out += "\x1b[?25l";
    if (!out.empty()) w.moveTo(kParkRow, kParkCol);
  }
  return out;
}

void Painter::want(const Screen& screen, Clock::time_point now) {
  wanted_ = screen;
  if (!since_ && !(shown_ && *shown_ == screen)) since_ = now;
}

std::string Painter::paint() {
  std::string out = renderer_.frame(shown_ ? &*shown_ : nullptr, wanted_);
  shown_ = wanted_;
  since_.reset();
  return out;
}

void Painter::lost() {
  shown_.reset();
  since_.reset();
}

}  // namespace rt
