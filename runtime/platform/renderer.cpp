#include "runtime/platform/renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>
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

// The numbers in sequences are 0 to 255.
void appendNumber(std::string& out, int n) {
  if (n >= 100) out += static_cast<char>('0' + n / 100);
  if (n >= 10) out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}
constexpr size_t digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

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

// The four cells of a row from `col` on are the same on both screens.
static_assert(kCols % 4 == 0);
bool sameFour(const Screen& a, const Screen& b, int row, int col) {
  uint64_t x, y;
  std::memcpy(&x, &a.at(row, col), sizeof x);
  std::memcpy(&y, &b.at(row, col), sizeof y);
  return x == y;
}

// Rows with equal hashes are still compared: the hash only spares most
// comparisons. Each word is mixed on its own (the products do not wait for
// one another), then the sum is mixed once.
uint64_t rowHash(const Screen& s, int row) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&s.at(row, 1));
  uint64_t h = 0;
  for (size_t i = 0; i < kRowBytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    h += (w ^ (i * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  }
  h ^= h >> 29;
  return h * 0xC4CEB9FE1A85EC53ull;
}
static_assert(kRowBytes % 8 == 0);

// Each character's glyph as it is sent, in UTF-8 or as its ASCII stand-in.
struct Glyphs {
  std::array<std::array<char, 4>, 256> text{};
  std::array<uint8_t, 256> bytes{};
};
Glyphs makeGlyphs(bool utf8) {
  Glyphs g;
  for (int ch = 0; ch < 256; ++ch) {
    std::string s;
    if (utf8)
      appendUtf8(s, cp437ToUnicode(static_cast<uint8_t>(ch)));
    else
      s = cp437ToAscii(static_cast<uint8_t>(ch));
    std::copy(s.begin(), s.end(), g.text[ch].begin());
    g.bytes[ch] = static_cast<uint8_t>(s.size());
  }
  return g;
}
const Glyphs& glyphsFor(bool utf8) {
  static const Glyphs kUtf8 = makeGlyphs(true), kAscii = makeGlyphs(false);
  return utf8 ? kUtf8 : kAscii;
}
using GlyphBytes = std::array<uint8_t, 256>;

// About what writing row `rb` of `next` costs over row `ra` of `base`, in
// bytes: each changed cell's glyph, a few bytes a run for the cursor move
// and a few for each change of colour.
constexpr int kRunCost = 4, kColourCost = 5;
int rowCost(const Screen& base, int ra, const Screen& next, int rb, const GlyphBytes& bytes) {
  // Four cells at a time, a block of unchanged ones passed over at once.
  const auto* was = reinterpret_cast<const unsigned char*>(&base.at(ra, 1));
  const auto* now = reinterpret_cast<const unsigned char*>(&next.at(rb, 1));
  constexpr size_t kBlock = 8, kCellsInBlock = kBlock / sizeof(Cell);
  int cost = 0, attr = -1;
  bool inRun = false;
  for (size_t at = 0; at < kRowBytes; at += kBlock) {
    uint64_t a, b;
    std::memcpy(&a, was + at, kBlock);
    std::memcpy(&b, now + at, kBlock);
    if (a == b) {
      inRun = false;
      continue;
    }
    for (size_t i = 0; i < kCellsInBlock; ++i) {
      const size_t c = at + i * sizeof(Cell);
      const bool changed = was[c] != now[c] || was[c + 1] != now[c + 1];
      if (changed) {
        const uint8_t ch = now[c], cellAttr = now[c + 1];
        cost += bytes[ch] + (inRun ? 0 : kRunCost) + (cellAttr != attr ? kColourCost : 0);
        attr = cellAttr;
      }
      inRun = changed;
    }
  }
  return cost;
}
static_assert(offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1);
// The same for the whole row, over a line brought in blank.
int wholeRowCost(const Screen& next, int row, const GlyphBytes& bytes) {
  int cost = kRunCost, attr = -1;
  for (int col = 1; col <= kCols; ++col) {
    const Cell& cell = next.at(row, col);
    cost += bytes[cell.ch] + (cell.attr != attr ? kColourCost : 0);
    attr = cell.attr;
  }
  return cost;
}
// About what a scroll's own sequences cost: SGR 0, the region, the move to
// its top, the lines deleted or inserted, the reset.
constexpr int kScrollCost = 22;
// The fewest bytes those sequences take (ESC [ 0 m, ESC [ 1 ; 2 r, ESC [ H,
// ESC [ M, ESC [ r): a frame no longer than that is never shortened by one.
constexpr size_t kLeastScrollBytes = 4 + 6 + 3 + 3 + 3;
// Room for most frames that are not drawn in full, reserved at once.
constexpr size_t kFrameReserve = 2048;

// The block whose move saves the most, by the estimate of rowCost; none
// when no block saves anything. Only shifts by which some changed row of
// `next` is a row of `shown` are tried.
std::optional<Scroll> findScroll(const Screen& shown, const Screen& next, const GlyphBytes& bytes) {
  std::array<uint64_t, kRows + 1> was{}, now{};
  // plain: what each row costs written over the shown one; whole: written
  // in full (once some shift is tried).
  std::array<int, kRows + 1> plain{}, whole{};
  bool anyChanged = false;
  for (int row = 1; row <= kRows; ++row) {
    was[row] = rowHash(shown, row);
    now[row] = rowHash(next, row);
    plain[row] = sameRow(shown, row, next, row) ? 0 : rowCost(shown, row, next, row, bytes);
    anyChanged |= plain[row] != 0;
  }
  if (!anyChanged) return std::nullopt;
  bool wholeKnown = false;

  std::optional<Scroll> best;
  int bestGain = kScrollCost;
  for (int by = 1 - kRows; by <= kRows - 1; ++by) {
    if (by == 0) continue;
    // A changed row of next that is row row + by of shown.
    bool hit = false;
    for (int row = std::max(1, 1 - by); row <= std::min(kRows, kRows - by) && !hit; ++row)
      hit = plain[row] != 0 && now[row] == was[row + by] && sameRow(next, row, shown, row + by);
    if (!hit) continue;
    if (!wholeKnown) {
      for (int row = 1; row <= kRows; ++row) whole[row] = wholeRowCost(next, row, bytes);
      wholeKnown = true;
    }
    // saved[row]: what the move saves on row `row` of next when it holds
    // row row + by of shown; lost[row]: what it costs when it is brought in
    // blank.
    std::array<int, kRows + 1> saved{}, lost{};
    for (int row = 1; row <= kRows; ++row) {
      const int from = row + by;
      if (from >= 1 && from <= kRows)
        saved[row] = plain[row] - (now[row] == was[from] && sameRow(next, row, shown, from)
                                       ? 0
                                       : rowCost(shown, from, next, row, bytes));
      lost[row] = whole[row] - plain[row];
    }
    // Moved up, the block's last n rows come in blank; moved down, its
    // first n. keep and blank: sums of saved and lost over rows 1 to r.
    const int n = by > 0 ? by : -by;
    std::array<int, kRows + 1> keep{}, blank{};
    for (int row = 1; row <= kRows; ++row) {
      keep[row] = keep[row - 1] + saved[row];
      blank[row] = blank[row - 1] + lost[row];
    }
    // A block's gain is a term of its bottom less a term of its top:
    // moved up, keep[bottom - n] - (blank[bottom] - blank[bottom - n]) less
    // keep[top - 1]; moved down, keep[bottom] less keep[top + n - 1] +
    // blank[top + n - 1] - blank[top - 1]. For each bottom the best top is
    // the one with the least term among those at least n rows above, the
    // first of them on a tie. Of the blocks that gain the most, the one with
    // the uppermost top is taken, then the one with the uppermost bottom.
    int shiftGain = 0, shiftTop = 0, shiftBottom = 0;
    int leastTerm = 0, leastTop = 0;
    for (int bottom = 1 + n; bottom <= kRows; ++bottom) {
      const int top = bottom - n;  // the block that becomes possible
      const int topTerm =
          by > 0 ? keep[top - 1] : keep[top + n - 1] + blank[top + n - 1] - blank[top - 1];
      if (leastTop == 0 || topTerm < leastTerm) {
        leastTerm = topTerm;
        leastTop = top;
      }
      const int bottomTerm =
          by > 0 ? keep[bottom - n] - (blank[bottom] - blank[bottom - n]) : keep[bottom];
      const int gain = bottomTerm - leastTerm;
      if (shiftTop == 0 || gain > shiftGain || (gain == shiftGain && leastTop < shiftTop)) {
        shiftGain = gain;
        shiftTop = leastTop;
        shiftBottom = bottom;
      }
    }
    if (shiftTop != 0 && shiftGain > bestGain) {
      bestGain = shiftGain;
      best = Scroll{shiftTop, shiftBottom, by};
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
  Writer(const Renderer& r, std::string& out) : r_(&r), out_(&out), glyphs_(&glyphsFor(r.utf8_)) {}
  // The same state, writing to another string.
  void retarget(std::string& out) { out_ = &out; }

  void unknownCursor() { row_ = col_ = 0; }
  void cursorAt(int row, int col) {
    row_ = row;
    col_ = col;
  }
  void pen(int pen) { pen_ = pen; }
  bool at(int row, int col) const { return row == row_ && col == col_; }
  bool selected(uint8_t attr) const { return pen_ == attr; }

  // The shortest of the absolute move and the relative ones.
  void moveTo(int row, int col) {
    if (row == row_ && col == col_) return;
    // CSI row;col H, the row or the column left out where it is 1.
    const size_t absolute =
        3 + (row == 1 && col == 1 ? 0 : digits(row) + (col == 1 ? 0 : 1 + digits(col)));
    int by = 0;
    char final = 0;
    if (row_ != 0 && row == row_) {
      by = col > col_ ? col - col_ : col_ - col;
      final = col > col_ ? 'C' : 'D';
    } else if (row_ != 0 && col == col_) {
      by = row > row_ ? row - row_ : row_ - row;
      final = row > row_ ? 'B' : 'A';
    }
    std::string& out = *out_;
    out += "\x1b[";
    if (final != 0 && 3 + (by == 1 ? 0 : digits(by)) < absolute) {
      appendNumberIf(out, by, 1);
      out += final;
    } else {
      if (row != 1 || col != 1) {
        appendNumber(out, row);
        if (col != 1) {
          out += ';';
          appendNumber(out, col);
        }
      }
      out += 'H';
    }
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
    out_->append(glyphs_->text[cell.ch].data(), glyphs_->bytes[cell.ch]);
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
  const Glyphs* glyphs_;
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
      // Unchanged cells passed over four at a time.
      if (!all && col % 4 == 1 && sameFour(*base, next, row, col)) {
        col += 3;
        continue;
      }
      const Cell& cell = next.at(row, col);
      if (!all && base->at(row, col) == cell) continue;
      // A changed cell: the cursor is moved to it unless the cell before
      // left it there.
      if (!w.at(row, col)) w.moveTo(row, col);
      if (const uint8_t attr = attrShown(cell); !w.selected(attr)) w.select(attr);
      w.put(col, cell);
    }
  }
}

std::string Renderer::frame(const Screen* shown, const Screen& next) const {
  const bool full = shown == nullptr;
  std::string out;
  out.reserve(kFrameReserve);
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
    if (scrolls_ && out.size() > kLeastScrollBytes)
      s = findScroll(*shown, next, glyphsFor(utf8_).bytes);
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
      scrolled.reserve(out.capacity());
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
