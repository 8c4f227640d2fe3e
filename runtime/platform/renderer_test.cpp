#include "runtime/platform/renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/platform/cp437.h"
#include "testkit/pen.h"
#include "testkit/utf8.h"

namespace rt {
namespace {

using testkit::kRgb;
using testkit::Pen;

// An 80x25 terminal as the renderer may assume it: no autowrap, each glyph
// one column wide. It understands only what the renderer may send and
// fails the test on anything else, including raw control characters. What
// the renderer must not rely on it makes visible: after a character in the
// last column (a wider terminal's cursor goes on) and after a scroll
// region is set or lines are deleted or inserted (terminals differ on where
// the cursor goes) the cursor's place is unknown, and a character or a
// relative move there fails; lines brought in hold a glyph no screen has.
class ModelTerminal {
 public:
  struct Cell {
    std::string glyph = " ";
    Pen pen;
  };
  static constexpr const char* kBroughtIn = "?blank?";

  void feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      unsigned char b = bytes[i];
      if (b == 0x1b) {
        i = escape(bytes, i);
      } else if (b < 0x20 || b == 0x7f) {
        ADD_FAILURE() << "control byte " << int(b) << " at " << i;
        ++i;
      } else {
        const size_t n = testkit::utf8Length(b);
        put(bytes.substr(i, n));
        i += n;
      }
    }
  }

  const Cell& at(int row, int col) const { return cells_[row - 1][col - 1]; }
  int row = 1, col = 1;  // 0: unknown
  bool cursorVisible = true;
  int moves = 0;    // absolute cursor positionings
  int sgrs = 0;     // SGR sequences other than a bare reset
  int puts = 0;     // characters written, counting a cell each time
  int scrolls = 0;  // lines deleted or inserted
  std::set<std::pair<int, int>> written;

 private:
  // The numbers of a CSI's parameters, an empty one as `omitted`.
  static std::vector<int> numbers(const std::string& params, int omitted) {
    std::vector<int> p;
    size_t start = 0;
    for (;;) {
      size_t semi = params.find(';', start);
      std::string n = params.substr(start, semi - start);
      p.push_back(n.empty() ? omitted : std::stoi(n));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    return p;
  }

  size_t escape(const std::string& s, size_t i) {
    if (i + 1 >= s.size() || s[i + 1] != '[') {
      ADD_FAILURE() << "ESC not followed by [ at " << i;
      return i + 1;
    }
    size_t j = i + 2;
    while (j < s.size() && s[j] >= 0x30 && s[j] <= 0x3f) ++j;
    if (j >= s.size()) {
      ADD_FAILURE() << "unterminated CSI at " << i;
      return j;
    }
    std::string params = s.substr(i + 2, j - i - 2);
    char final = s[j];
    if (final == 'H') {
      std::vector<int> p = numbers(params, 1);
      row = p[0];
      col = p.size() > 1 ? p[1] : 1;
      EXPECT_LE(p.size(), 2u) << params;
      EXPECT_TRUE(Screen::inside(row, col)) << row << ";" << col;
      ++moves;
    } else if (std::string("ABCD").find(final) != std::string::npos) {
      std::vector<int> p = numbers(params, 1);
      EXPECT_EQ(p.size(), 1u) << params;
      EXPECT_NE(row, 0) << "a relative move from an unknown place, CSI " << params << final;
      if (row == 0) return j + 1;
      if (final == 'A') row -= p[0];
      if (final == 'B') row += p[0];
      if (final == 'C') col += p[0];
      if (final == 'D') col -= p[0];
      EXPECT_TRUE(Screen::inside(row, col))
          << row << ";" << col << " after CSI " << params << final;
    } else if (final == 'r') {
      std::vector<int> p = numbers(params, 0);
      top_ = p[0] ? p[0] : 1;
      bottom_ = p.size() > 1 && p[1] ? p[1] : kRows;
      EXPECT_LT(top_, bottom_) << params;
      EXPECT_TRUE(top_ >= 1 && bottom_ <= kRows) << params;
      row = col = 0;
    } else if (final == 'L' || final == 'M') {
      std::vector<int> p = numbers(params, 1);
      EXPECT_TRUE(row >= top_ && row <= bottom_) << "CSI " << final << " outside the region";
      if (row >= top_ && row <= bottom_) shiftLines(final == 'L' ? p[0] : -p[0]);
      row = col = 0;
      ++scrolls;
    } else if (final == 'm') {
      sgr(params);
    } else if (final == 'J' && params == "2") {
      for (auto& r : cells_)
        for (auto& c : r) c = Cell{" ", pen_};
    } else if (params == "?25" && (final == 'h' || final == 'l')) {
      cursorVisible = final == 'h';
    } else {
      ADD_FAILURE() << "unexpected CSI " << params << final;
    }
    return j + 1;
  }

  // Inserts (n > 0) or deletes lines at the cursor's row, within the
  // scroll region.
  void shiftLines(int n) {
    auto& c = cells_;
    const int at = row - 1, end = bottom_;  // rows at .. end - 1, 0-based
    const int k = std::min(n > 0 ? n : -n, end - at);
    if (n > 0) {
      for (int r = end - 1; r >= at + k; --r) c[r] = c[r - k];
      for (int r = at; r < at + k; ++r) c[r].fill(Cell{kBroughtIn, pen_});
    } else {
      for (int r = at; r + k < end; ++r) c[r] = c[r + k];
      for (int r = end - k; r < end; ++r) c[r].fill(Cell{kBroughtIn, pen_});
    }
  }

  void sgr(const std::string& params) {
    std::vector<int> p = numbers(params, 0);
    if (p != std::vector<int>{0}) ++sgrs;
    for (size_t k = 0; k < p.size(); ++k) {
      int v = p[k];
      if (v == 0) {
        pen_ = Pen{};
      } else if (v == 5 || v == 25) {
        pen_.blink = v == 5;
      } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
        pen_.fg = v;
      } else if (v >= 40 && v <= 47) {
        pen_.bg = v;
      } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
        int rgb = kRgb | (p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4];
        (v == 38 ? pen_.fg : pen_.bg) = rgb;
        k += 4;
      } else {
        ADD_FAILURE() << "unexpected SGR parameter " << v << " in " << params;
      }
    }
  }

  void put(const std::string& glyph) {
    if (row == 0) {
      ADD_FAILURE() << "a character written at an unknown place";
      return;
    }
    cells_[row - 1][col - 1] = Cell{glyph, pen_};
    written.insert({row, col});
    ++puts;
    if (col < kCols)
      ++col;
    else
      row = col = 0;
  }

  std::array<std::array<Cell, kCols>, kRows> cells_;
  Pen pen_;
  int top_ = 1, bottom_ = kRows;  // the scroll region
};

std::string utf8(uint8_t cp437) {
  std::string s;
  appendUtf8(s, cp437ToUnicode(cp437));
  return s;
}

// The pen each attribute selects, as the renderer's own SGR sequence sets
// it (the colours test checks those sequences against the palette).
struct Pens {
  explicit Pens(const Renderer& r) {
    ModelTerminal t;
    for (int attr = 0; attr < 256; ++attr) {
      t.feed(r.sgr(static_cast<uint8_t>(attr)) + "x\x1b[1;1H");
      of[attr] = t.at(1, 1).pen;
    }
  }
  std::array<Pen, 256> of;
};

bool blank(uint8_t cp437) { return cp437 == ' ' || cp437 == 0x00 || cp437 == 0xFF; }

// Checks that `t` shows `s`: every glyph, every colour (a blank cell
// without blink, which shows nothing on it) and the cursor, which when
// hidden waits at the top left.
void expectShows(const ModelTerminal& t, const Screen& s, const Pens& pens) {
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kCols; ++col) {
      const Cell& cell = s.at(row, col);
      ASSERT_EQ(t.at(row, col).glyph, utf8(cell.ch)) << row << "," << col;
      ASSERT_EQ(t.at(row, col).pen, pens.of[blank(cell.ch) ? cell.attr & 0x7F : cell.attr])
          << row << "," << col;
    }
  EXPECT_EQ(t.cursorVisible, s.cursorShown());
  EXPECT_EQ(t.row, s.cursorShown() ? s.cursorRow() : 1);
  EXPECT_EQ(t.col, s.cursorShown() ? s.cursorCol() : 1);
}

TEST(RendererTest, FirstFrameOfBlankScreenWritesEveryCellOnce) {
  for (bool truecolor : {false, true}) {
    SCOPED_TRACE(truecolor ? "truecolor" : "ansi");
    Renderer r(truecolor);
    Screen blank;
    std::string out = r.frame(nullptr, blank);
    ModelTerminal t;
    t.feed(out);
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u) << "starts by clearing";
    expectShows(t, blank, Pens(r));
    EXPECT_EQ(t.written.size(), size_t(kRows * kCols));
    EXPECT_EQ(t.sgrs, 1) << "one attribute, selected once";
    EXPECT_EQ(t.moves, kRows + 1) << "one positioning per row, then the cursor's";
    EXPECT_FALSE(t.cursorVisible);
  }
}

TEST(RendererTest, UnchangedScreenSendsNothing) {
  Renderer r(false);
  Screen s;
  s.write(3, 4, "Gas", 0x1B);
  s.showCursor(3, 4);
  EXPECT_EQ(r.frame(&s, s), "");
  s.hideCursor();
  EXPECT_EQ(r.frame(&s, s), "");
}

TEST(RendererTest, ChangesSendOnlyTheChangedCells) {
  Renderer r(false);
  Screen before;
  before.write(5, 1, "unchanged line", 0x07);
  ModelTerminal t;
  t.feed(r.frame(nullptr, before));

  Screen after = before;
  after.write(10, 20, "X", 0x1B);    // one cell
  after.write(5, 30, "ABC", 0x1B);   // a run, same attribute
  after.write(3, 80, "e", 0x70);     // the end of a row ...
  after.write(4, 1, "s", 0x70);      // ... and the start of the next
  after.write(25, 80, "Z", 0x4E);    // the bottom-right cell
  after.at(5, 1) = Cell{'u', 0x07};  // the same as before: not sent
  t.written.clear();
  t.moves = t.sgrs = 0;
  t.feed(r.frame(&before, after));

  expectShows(t, after, Pens(r));
  std::set<std::pair<int, int>> expected = {{10, 20}, {5, 30}, {5, 31}, {5, 32},
                                            {3, 80},  {4, 1},  {25, 80}};
  EXPECT_EQ(t.written, expected);
  EXPECT_EQ(t.moves, 6) << "one positioning per run, then the cursor's";
  EXPECT_EQ(t.sgrs, 3) << "1B (rows 5 and 10 share it), 70, 4E";
}

TEST(RendererTest, RandomChangesLeaveTheTerminalShowingTheNewScreen) {
  std::mt19937 rng(20240611);
  for (bool truecolor : {false, true}) {
    Renderer r(truecolor);
    Pens pens(r);
    Screen shown;
    ModelTerminal t;
    t.feed(r.frame(nullptr, shown));
    for (int round = 0; round < 30; ++round) {
      Screen next = shown;
      std::set<std::pair<int, int>> changed;
      int n = rng() % 200;
      for (int k = 0; k < n; ++k) {
        int row = 1 + rng() % kRows, col = 1 + rng() % kCols;
        Cell c{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
        next.at(row, col) = c;
      }
      for (int row = 1; row <= kRows; ++row)
        for (int col = 1; col <= kCols; ++col)
          if (!(next.at(row, col) == shown.at(row, col))) changed.insert({row, col});
      if (rng() % 2)
        next.showCursor(1 + rng() % kRows, 1 + rng() % kCols);
      else
        next.hideCursor();
      t.written.clear();
      t.feed(r.frame(&shown, next));
      ASSERT_NO_FATAL_FAILURE(expectShows(t, next, pens)) << "round " << round;
      ASSERT_EQ(t.written, changed) << "round " << round;
      shown = next;
    }
  }
}

TEST(RendererTest, ColoursInAnsiAndTrueColour) {
  struct Case {
    uint8_t attr;
    int ansiFg, ansiBg;
    int rgbFg, rgbBg;
    bool blink;
  };
  const Case cases[] = {
      {0x1B, 96, 44, 0x55FFFF, 0x0000AA, false},  // light cyan on blue
      {0x70, 30, 47, 0x000000, 0xAAAAAA, false},  // black on grey
      {0x08, 90, 40, 0x555555, 0x000000, false},  // dark grey on black
      {0x8F, 97, 40, 0xFFFFFF, 0x000000, true},   // blinking white on black
      {0x4E, 93, 41, 0xFFFF55, 0xAA0000, false},  // yellow on red: red and blue swap
      {0x61, 34, 43, 0x0000AA, 0xAA5500, false},  // blue on brown
      {0xF7, 37, 47, 0xAAAAAA, 0xAAAAAA, true},   // bit 6 is background, never intensity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attr " << std::hex << int(c.attr));
    for (bool truecolor : {false, true}) {
      Renderer r(truecolor);
      Screen before, after;
      after.write(7, 7, "A", c.attr);
      ModelTerminal t;
      t.feed(r.frame(&before, after));
      Pen want = truecolor ? Pen{kRgb | c.rgbFg, kRgb | c.rgbBg, c.blink}
                           : Pen{c.ansiFg, c.ansiBg, c.blink};
      EXPECT_EQ(t.at(7, 7).pen, want) << (truecolor ? "truecolor" : "ansi");
    }
  }
}

TEST(RendererTest, EachAttributeChangeStartsFromAPlainPen) {
  // Blink must not carry over into the next cell of a run.
  Renderer r(false);
  Screen before, after;
  after.write(2, 2, "B", 0x8F);
  after.write(2, 3, "n", 0x0F);
  ModelTerminal t;
  t.feed(r.frame(&before, after));
  EXPECT_TRUE(t.at(2, 2).pen.blink);
  EXPECT_EQ(t.at(2, 3).pen, (Pen{97, 40, false}));
}

TEST(RendererTest, Cp437CharactersAsUnicodeGlyphs) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"}, {0xB2, "▓"},
      {0x04, "♦"}, {0x01, "☺"}, {0x00, " "}, {'A', "A"},
  };
  Renderer r(false);
  Screen before, after;
  int col = 1;
  for (auto [ch, glyph] : cases) after.at(12, col++) = Cell{ch, 0x07};
  ModelTerminal t;
  t.feed(r.frame(&before, after));
  col = 1;
  for (auto [ch, glyph] : cases) EXPECT_EQ(t.at(12, col++).glyph, glyph) << "code " << int(ch);
}

TEST(RendererTest, CursorFollowsTheScreen) {
  struct Case {
    const char* what;
    int beforeRow, beforeCol;  // row 0: hidden
    int afterRow, afterCol;
    bool cellChanges;
    const char* exactly;  // the whole output, where it is short and fixed
  };
  const Case cases[] = {
      {"shown", 0, 0, 5, 10, false, "\x1b[5;10H\x1b[?25h"},
      {"hidden", 5, 10, 0, 0, false, "\x1b[?25l\x1b[H"},
      {"moved", 5, 10, 6, 1, false, "\x1b[6H"},
      {"kept, nothing else changed", 5, 10, 5, 10, false, ""},
      {"kept while cells are written", 5, 10, 5, 10, true, nullptr},
      {"stays hidden while cells are written", 0, 0, 0, 0, true, nullptr},
  };
  Renderer r(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen before, after;
    if (c.beforeRow) before.showCursor(c.beforeRow, c.beforeCol);
    if (c.afterRow) after.showCursor(c.afterRow, c.afterCol);
    if (c.cellChanges) after.write(20, 40, "moved the cursor", 0x1E);
    ModelTerminal t;
    t.feed(r.frame(nullptr, before));
    std::string out = r.frame(&before, after);
    t.feed(out);
    expectShows(t, after, Pens(r));
    if (c.exactly) {
      EXPECT_EQ(out, c.exactly);
    }
  }
}

// Blink shows only in a glyph's strokes, and urxvt draws SGR 5 as a bright
// background even on a blank: a blank cell is sent without it, text with it.
TEST(RendererTest, BlankCellsAreSentWithoutBlink) {
  struct Case {
    const char* what;
    uint8_t ch, attr;
    bool blink;
  };
  const Case cases[] = {
      {"a space", ' ', 0xFE, false},      {"NUL", 0x00, 0x8F, false},
      {"0xFF", 0xFF, 0xCE, false},        {"a letter", 'E', 0xFE, true},
      {"a full block", 0xDB, 0x8F, true}, {"a space without blink", ' ', 0x7E, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool truecolor : {false, true}) {
      Renderer r(truecolor);
      Screen before, after;
      after.at(17, 26) = Cell{c.ch, c.attr};
      const std::string out = r.frame(&before, after);
      ModelTerminal t;
      t.feed(out);
      EXPECT_EQ(t.at(17, 26).pen, Pens(r).of[c.blink ? c.attr : c.attr & 0x7F]);
      EXPECT_EQ(t.at(17, 26).pen.blink, c.blink);
      EXPECT_EQ(out.find("\x1b[0;5;") != std::string::npos, c.blink) << out;
    }
  }
  // Beside a cell of its colours without blink, a blinking blank needs no
  // colour sequence of its own.
  Renderer r(false);
  Screen before, after;
  after.write(17, 25, "  ", 0x7E);
  after.at(17, 26).attr = 0xFE;
  ModelTerminal t;
  t.feed(r.frame(&before, after));
  EXPECT_EQ(t.sgrs, 1);
}

// xterm and st lose the normal screen's text when a resize finds the cursor
// on the alternate screen's last row: a frame leaves the hidden cursor at
// the top left, which costs one short positioning and nothing more.
TEST(RendererTest, AFrameLeavesTheHiddenCursorAtTheTopLeft) {
  struct Case {
    const char* what;
    int cursorRow, cursorCol;  // before; row 0: hidden
    const char* text;          // written on row 25 from column 1
    const char* exactly;
  };
  const Case cases[] = {
      {"a change on the last row", 0, 0, "x", "\x1b[25H\x1b[0;37;40mx\x1b[H"},
      {"the cursor hidden on the last row", 25, 80, "", "\x1b[?25l\x1b[H"},
      {"both", 25, 2, "ab", "\x1b[D\x1b[0;37;40mab\x1b[?25l\x1b[H"},
      {"nothing changed", 0, 0, "", ""},
  };
  Renderer r(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen before, after;
    if (c.cursorRow) before.showCursor(c.cursorRow, c.cursorCol);
    after.write(25, 1, c.text, 0x07);
    ModelTerminal t;
    t.feed(r.frame(nullptr, before));
    const std::string out = r.frame(&before, after);
    EXPECT_EQ(out, c.exactly);
    t.feed(out);
    expectShows(t, after, Pens(r));
  }
  // The first frame too.
  Screen last;
  last.write(25, 70, "bottom row", 0x1E);
  const std::string first = r.frame(nullptr, last);
  EXPECT_EQ(first.substr(first.size() - 3), "\x1b[H");
}

// Each cursor move and colour change by its shortest sequence: a few cells
// on along the row or down the column relatively, the first column and
// the top left with their numbers left out, a colour change by what
// changes (blink off as SGR 25); and a frame starts where the one before
// left the cursor.
TEST(RendererTest, MovesAndColoursTakeTheShortestSequences) {
  struct Change {
    int row, col;
    const char* text;
    uint8_t attr;
  };
  struct Case {
    const char* what;
    bool truecolor;
    int cursorRow, cursorCol;  // before, and after when not 0 below; 0: hidden
    int afterRow, afterCol;
    std::vector<Change> changes;
    const char* exactly;
  };
  const Case cases[] = {
      {"three cells on along the row",
       false,
       0,
       0,
       0,
       0,
       {{5, 10, "ab", 0x07}, {5, 15, "cd", 0x07}},
       "\x1b[5;10H\x1b[0;37;40mab\x1b[3Ccd\x1b[H"},
      {"one cell on, then the next row's first column",
       false,
       0,
       0,
       0,
       0,
       {{5, 10, "a", 0x07}, {5, 12, "b", 0x07}, {6, 1, "c", 0x07}},
       "\x1b[5;10H\x1b[0;37;40ma\x1b[Cb\x1b[6Hc\x1b[H"},
      {"down the column",
       false,
       0,
       0,
       0,
       0,
       {{3, 5, "x", 0x07}, {4, 6, "y", 0x07}, {7, 7, "z", 0x07}},
       "\x1b[3;5H\x1b[0;37;40mx\x1b[By\x1b[3Bz\x1b[H"},
      {"after the last column the place is unknown",
       false,
       0,
       0,
       0,
       0,
       {{3, 80, "x", 0x07}, {4, 1, "y", 0x07}},
       "\x1b[3;80H\x1b[0;37;40mx\x1b[4Hy\x1b[H"},
      {"only the foreground changes",
       false,
       0,
       0,
       0,
       0,
       {{2, 2, "A", 0x1B}, {2, 3, "B", 0x1E}},
       "\x1b[2;2H\x1b[0;96;44mA\x1b[93mB\x1b[H"},
      {"blink goes off",
       false,
       0,
       0,
       0,
       0,
       {{2, 2, "B", 0x8F}, {2, 3, "n", 0x0F}},
       "\x1b[2;2H\x1b[0;5;97;40mB\x1b[25mn\x1b[H"},
      {"only the 24-bit background changes",
       true,
       0,
       0,
       0,
       0,
       {{2, 2, "A", 0x1E}, {2, 3, "B", 0x4E}},
       "\x1b[2;2H\x1b[0;38;2;255;255;85;48;2;0;0;170mA\x1b[48;2;170;0;0mB\x1b[H"},
      {"a digit typed where the cursor is: no move before or after",
       false,
       7,
       30,
       7,
       31,
       {{7, 30, "5", 0x07}},
       "\x1b[0;37;40m5"},
      {"a character rubbed out before the cursor",
       false,
       7,
       31,
       7,
       30,
       {{7, 30, "_", 0x07}},
       "\x1b[D\x1b[0;37;40m_\x1b[D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renderer r(c.truecolor);
    Screen before, after;
    if (c.cursorRow) before.showCursor(c.cursorRow, c.cursorCol);
    if (c.afterRow) after.showCursor(c.afterRow, c.afterCol);
    for (const Change& ch : c.changes) after.write(ch.row, ch.col, ch.text, ch.attr);
    ModelTerminal t;
    t.feed(r.frame(nullptr, before));
    const std::string out = r.frame(&before, after);
    EXPECT_EQ(out, c.exactly);
    t.feed(out);
    expectShows(t, after, Pens(r));
  }
}

// A list inside a window, as the bill lists draw it: a background of
// `shade`, a frame, `rows` lines of text from row `top`, the line `bar` (0: none)
// under the highlight bar. Line i holds text of its own.
Screen listScreen(int top, int rows, int first, int bar, uint8_t shade = ' ') {
  Screen s;
  s.fill(1, 1, kRows, kCols, shade, 0x08);
  s.fill(top - 1, 19, rows + 2, 43, ' ', 0x1B);
  s.frame(top - 1, 19, rows + 2, 43, 0x1B);
  for (int i = 0; i < rows; ++i) {
    const int n = first + i;
    const std::string text = "  " + std::to_string(n % 7) + "  " + std::to_string(n * 37 % 1000) +
                             ".00   $" + std::to_string(n * 7919 % 10000) + "." +
                             std::to_string(10 + n % 90);
    s.write(top + i, 21, text + std::string(39 - text.size(), ' '), i + 1 == bar ? 0x31 : 0x1B);
  }
  return s;
}

// The rows of `s` from `from` to `to` (inclusive) moved by `by` (up when
// positive); the ones left behind keep what they had.
Screen movedRows(const Screen& s, int from, int to, int by) {
  Screen out = s;
  for (int row = from; row <= to; ++row)
    if (row - by >= from && row - by <= to)
      for (int col = 1; col <= kCols; ++col) out.at(row - by, col) = s.at(row, col);
  return out;
}

// Rows that moved are moved by the terminal when that is shorter: the
// terminal ends showing the new screen, the rows outside the block are not
// touched, and the frame is shorter than one that writes every changed
// cell. Where the move would not pay, no scroll is sent.
TEST(RendererTest, MovedRowsAreScrolledByTheTerminalWhenThatIsShorter) {
  struct Case {
    const char* what;
    Screen before, after;
    int scrolls[2];   // lines deleted or inserted (0 or 1), in 16 colours and 24-bit
    int top, bottom;  // the rows that may be written
  };
  Screen bothBars = listScreen(9, 12, 1, 12);
  Screen whole = listScreen(2, 23, 1, 0), wholeUp = listScreen(2, 23, 2, 0);
  wholeUp.write(1, 1, "a new top line", 0x70);
  // One line takes the text of the line below, the rest stay: moving it
  // would bring in a line to be written in full.
  Screen copied = listScreen(9, 12, 1, 0);
  for (int col = 1; col <= kCols; ++col) copied.at(14, col) = copied.at(15, col);
  const Case cases[] = {
      {"Down on the list's last row: up by one, the bar on the new last line",
       bothBars,
       listScreen(9, 12, 2, 12),
       {1, 1},
       9,
       20},
      {"Up on the first row: down by one",
       listScreen(9, 12, 2, 1),
       listScreen(9, 12, 1, 1),
       {1, 1},
       9,
       20},
      {"up by three", listScreen(9, 12, 1, 0), listScreen(9, 12, 4, 0), {1, 0}, 9, 20},
      {"down by two", listScreen(9, 12, 3, 0), listScreen(9, 12, 1, 0), {1, 1}, 9, 20},
      {"most of the screen, and its first row changed", whole, wholeUp, {1, 1}, 1, 25},
      {"a page on: nothing to move",
       listScreen(9, 12, 1, 12),
       listScreen(9, 12, 13, 12),
       {0, 0},
       9,
       20},
      {"a line copied to the one above", listScreen(9, 12, 1, 0), copied, {0, 0}, 14, 14},
  };
  for (bool truecolor : {false, true}) {
    const Renderer r(truecolor), plain(truecolor, true, false);
    const Pens pens(r);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (truecolor ? ", truecolor" : ", ansi"));
      for (bool cursor : {false, true}) {
        Screen before = c.before, after = c.after;
        if (cursor) {
          before.showCursor(5, 30);
          after.showCursor(5, 31);
        }
        ModelTerminal t;
        t.feed(r.frame(nullptr, before));
        t.written.clear();
        const std::string out = r.frame(&before, after);
        t.feed(out);
        ASSERT_NO_FATAL_FAILURE(expectShows(t, after, pens));
        EXPECT_EQ(t.scrolls, c.scrolls[truecolor]) << out;
        if (t.scrolls) {
          EXPECT_LT(out.size(), plain.frame(&before, after).size());
        } else {
          EXPECT_EQ(out, plain.frame(&before, after));
        }
        for (const auto& [row, col] : t.written)
          EXPECT_TRUE(row >= c.top && row <= c.bottom) << "wrote " << row << "," << col;
      }
    }
  }
}

// Random screens whose rows move by random blocks, with random changes
// besides, one frame after another on the same terminal: it always ends
// showing the new screen, and no frame is longer than writing every
// changed cell.
TEST(RendererTest, RandomMovesLeaveTheTerminalShowingTheNewScreen) {
  std::mt19937 rng(20261231);
  auto randomRow = [&](Screen& s, int row) {
    const uint8_t attr = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0x1B);
    for (int col = 1; col <= kCols; ++col)
      s.at(row, col) = Cell{static_cast<uint8_t>(rng() % 3 ? 'a' + rng() % 26 : rng()), attr};
  };
  for (bool truecolor : {false, true}) {
    const Renderer r(truecolor), plain(truecolor, true, false);
    const Pens pens(r);
    Screen shown;
    for (int row = 1; row <= kRows; ++row) randomRow(shown, row);
    ModelTerminal t;
    t.feed(r.frame(nullptr, shown));
    int scrolled = 0;
    for (int round = 0; round < 300; ++round) {
      const int from = 1 + static_cast<int>(rng() % kRows);
      const int to = from + static_cast<int>(rng() % (kRows - from + 1));
      const int span = to - from + 1;
      const int by = span > 1 ? static_cast<int>(rng() % (span - 1)) + 1 : 0;
      Screen next = movedRows(shown, from, to, rng() % 2 ? by : -by);
      // The rows left behind get new text, some other rows and cells too.
      for (int row = from; row <= to; ++row)
        if ((by > 0 && row > to - by) || rng() % 8 == 0) randomRow(next, row);
      for (int k = static_cast<int>(rng() % 40); k > 0; --k)
        next.at(1 + rng() % kRows, 1 + rng() % kCols) =
            Cell{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
      if (rng() % 2)
        next.showCursor(1 + rng() % kRows, 1 + rng() % kCols);
      else
        next.hideCursor();
      const int scrollsBefore = t.scrolls;
      const std::string out = r.frame(&shown, next);
      t.feed(out);
      ASSERT_NO_FATAL_FAILURE(expectShows(t, next, pens)) << "round " << round;
      ASSERT_LE(out.size(), plain.frame(&shown, next).size()) << "round " << round;
      scrolled += t.scrolls > scrollsBefore;
      shown = next;
    }
    EXPECT_GT(scrolled, 100) << "most rounds move rows";
  }
}

// A screen like the program's main menu: the shaded background, a framed
// window with a separator, items, the first one under the highlight bar.
Screen menuScreen() {
  Screen s;
  s.fill(1, 1, kRows, kCols, 0xB2, 0x1B);
  s.fill(8, 23, 11, 36, ' ', 0x1B);
  s.frame(8, 23, 11, 36, 0x1B);
  s.write(10, 23, "\xC7" + std::string(34, '\xC4') + "\xB6", 0x1B);
  s.write(9, 29, "Housetallybook Main Menu", 0x1B);
  s.write(11, 34, "Select Utility", 0x31);
  s.write(13, 35, "Print Reports", 0x1B);
  return s;
}

// The bytes a Painter writes make the terminal show the screen wanted
// last; the cells written, each as often as it was.
struct Painted {
  std::set<std::pair<int, int>> cells;
  int puts;
};
Painted paintOnto(ModelTerminal& t, Painter& p, const Screen& expected) {
  t.written.clear();
  t.puts = 0;
  const std::string out = p.paint();
  t.feed(out);
  expectShows(t, expected, Pens(Renderer(false)));
  return {t.written, t.puts};
}

using Ms = std::chrono::milliseconds;
const Painter::Clock::time_point kT0{std::chrono::seconds(100)};

TEST(PainterTest, StartUpScreensShownInQuickSuccessionMakeOneFirstFrame) {
  // The start-up: a cleared screen, its status line changing as the files
  // open, then the main menu; all before the first wait for a key.
  Painter p{Renderer(false)};
  Screen opening;
  EXPECT_FALSE(p.waiting());
  for (const char* file : {"gas", "elec", "phone"}) {
    opening.write(25, 32, std::string("OPENING FILE: ") + file + "  ", 0x07);
    p.want(opening, kT0 + Ms(2));
  }
  const Screen menu = menuScreen();
  p.want(menu, kT0 + Ms(30));
  EXPECT_TRUE(p.waiting());
  EXPECT_FALSE(p.due(kT0 + Ms(30)));
  EXPECT_TRUE(p.due(kT0 + Ms(2) + Painter::kDelay)) << "due from the first change";

  ModelTerminal t;
  const Painted first = paintOnto(t, p, menu);
  EXPECT_EQ(first.puts, kRows * kCols) << "each cell written once";
  EXPECT_FALSE(p.waiting());
  EXPECT_EQ(p.paint(), "") << "nothing more to write";
}

TEST(PainterTest, ClosingAWindowOverAHighlightBarWritesEachChangedCellOnce) {
  Painter p{Renderer(false)};
  ModelTerminal t;
  const Screen menu = menuScreen();
  p.want(menu, kT0);
  paintOnto(t, p, menu);

  // A window opens over the menu, the bar taken off its item first.
  Screen unlit = menu;
  unlit.write(11, 34, "Select Utility", 0x1B);
  Screen help = unlit;
  help.fill(10, 18, 5, 46, ' ', 0x70);
  help.frame(10, 18, 5, 46, 0x70);
  help.write(11, 29, "Help file cannot be found", 0x70);
  p.want(unlit, kT0 + Ms(1000));
  p.want(help, kT0 + Ms(1001));
  paintOnto(t, p, help);

  // It closes: the screen under it is put back, then the bar drawn again.
  p.want(unlit, kT0 + Ms(5000));
  p.want(menu, kT0 + Ms(5001));
  std::set<std::pair<int, int>> changed;
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kCols; ++col)
      if (!(help.at(row, col) == menu.at(row, col))) changed.insert({row, col});
  const Painted closed = paintOnto(t, p, menu);
  EXPECT_EQ(closed.cells, changed);
  EXPECT_EQ(closed.puts, static_cast<int>(changed.size())) << "each changed cell written once";
}

TEST(PainterTest, WaitsOnlyForAChangeAndDrawsAllAfterALoss) {
  Painter p{Renderer(false)};
  const Screen menu = menuScreen();
  p.want(menu, kT0);
  p.paint();
  p.want(menu, kT0 + Ms(10));
  EXPECT_FALSE(p.waiting()) << "the screen on show";
  Screen moved = menu;
  moved.write(11, 34, "Select Utility", 0x1B);
  p.want(moved, kT0 + Ms(20));
  p.want(menu, kT0 + Ms(30));  // and back
  EXPECT_TRUE(p.waiting());
  EXPECT_EQ(p.dueAt(), kT0 + Ms(20) + Painter::kDelay);
  EXPECT_EQ(p.paint(), "") << "back as it was shown";

  p.lost();
  EXPECT_FALSE(p.waiting()) << "the caller paints when the terminal can show the screen";
  p.want(menu, kT0 + Ms(40));
  EXPECT_TRUE(p.waiting());
  ModelTerminal t;
  const Painted all = paintOnto(t, p, menu);
  EXPECT_EQ(all.puts, kRows * kCols);
}

// The bytes an ASCII frame writes between cursor positionings: every one
// printable ASCII, each run as long as the row it starts on has room for.
std::vector<std::string> runsOf(const std::string& out) {
  std::vector<std::string> runs;
  for (size_t i = 0; i < out.size();) {
    if (out[i] == '\x1b') {
      size_t j = out.find_first_of("HmJhl", i + 2);
      if (out[j] == 'H') runs.emplace_back();
      i = j + 1;
      continue;
    }
    EXPECT_TRUE(out[i] >= 0x20 && out[i] < 0x7f) << "byte " << int(out[i]) << " at " << i;
    if (!runs.empty()) runs.back() += out[i];
    ++i;
  }
  // The last positioning, with no characters after it, parks the cursor.
  if (!runs.empty() && runs.back().empty()) runs.pop_back();
  return runs;
}

TEST(RendererTest, AsciiStandInsKeepEveryRowEightyColumns) {
  // Every code page 437 character, on every row.
  Screen all;
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kCols; ++col)
      all.at(row, col) = Cell{static_cast<uint8_t>((row * kCols + col) % 256),
                              static_cast<uint8_t>(row % 2 ? 0x1B : 0x70 + col % 3)};
  for (bool truecolor : {false, true}) {
    SCOPED_TRACE(truecolor ? "truecolor" : "ansi");
    Renderer r(truecolor, false);
    std::vector<std::string> runs = runsOf(r.frame(nullptr, all));
    ASSERT_EQ(runs.size(), size_t(kRows));
    for (const std::string& run : runs) EXPECT_EQ(run.size(), size_t(kCols)) << run;

    // A changed run within a row covers just its cells.
    Screen next = all;
    next.fill(7, 30, 1, 12, 0xCD, 0x1E);
    runs = runsOf(r.frame(&all, next));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], std::string(12, '='));
  }
}

TEST(RendererTest, AsciiStandInsForFramesShadesAndSymbols) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xC9\xCD\xCD\xBB", "+==+"},                 // a double frame's top ...
      {"\xBA\xC7\xC4\xC4\xB6\xBA", "|+--+|"},       // its sides and a separator
      {"\xC8\xCD\xBC", "+=+"},                      // ... and its bottom
      {"\xDA\xC4\xBF\xB3\xC0\xD9\xC5", "+-+|+++"},  // single lines
      {"\xB0\xB1\xB2\xDB", ".:##"},                 // shades and the block
      {"\x04 caf\x82 \x9C\x31", "* cafe L1"},       // a diamond, an accent, a pound sign
      {std::string("\x00\x7F\xFF", 3), " ^ "},
  };
  Renderer r(false, false);
  for (const auto& [cp437, ascii] : cases) {
    Screen before, after;
    after.write(12, 5, cp437, 0x1B);
    std::vector<std::string> runs = runsOf(r.frame(&before, after));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], ascii);
  }
}

}  // namespace
}  // namespace rt
