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

// An 80x25 terminal as the renderer may assume it: no autowrap (a
// character written in the last column leaves the cursor there), each glyph
// one column wide. It understands only what the renderer may send and
// fails the test on anything else, including raw control characters.
class ModelTerminal {
 public:
  struct Cell {
    std::string glyph = " ";
    Pen pen;
  };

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
  int row = 1, col = 1;
  bool cursorVisible = true;
  int moves = 0;  // cursor positionings
  int sgrs = 0;   // SGR sequences other than a bare reset
  int puts = 0;   // characters written, counting a cell each time
  std::set<std::pair<int, int>> written;

 private:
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
      size_t semi = params.find(';');
      row = params.empty() ? 1 : std::stoi(params.substr(0, semi));
      col = params.empty() ? 1 : std::stoi(params.substr(semi + 1));
      EXPECT_TRUE(Screen::inside(row, col)) << row << ";" << col;
      ++moves;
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

  void sgr(const std::string& params) {
    std::vector<int> p;
    size_t start = 0;
    for (;;) {
      size_t semi = params.find(';', start);
      p.push_back(std::stoi(params.substr(start, semi - start)));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    if (p != std::vector<int>{0}) ++sgrs;
    for (size_t k = 0; k < p.size(); ++k) {
      int v = p[k];
      if (v == 0) {
        pen_ = Pen{};
      } else if (v == 5) {
        pen_.blink = true;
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
    cells_[row - 1][col - 1] = Cell{glyph, pen_};
    written.insert({row, col});
    ++puts;
    if (col < kCols) ++col;
  }

  std::array<std::array<Cell, kCols>, kRows> cells_;
  Pen pen_;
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
      {"moved", 5, 10, 6, 1, false, "\x1b[6;1H"},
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
      {"a change on the last row", 0, 0, "x", "\x1b[25;1H\x1b[0;37;40mx\x1b[H"},
      {"the cursor hidden on the last row", 25, 80, "", "\x1b[?25l\x1b[H"},
      {"both", 25, 2, "ab", "\x1b[25;1H\x1b[0;37;40mab\x1b[?25l\x1b[H"},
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
