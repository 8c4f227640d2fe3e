#include "runtime/platform/renderer.h"

#include <array>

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
constexpr char kPark[] = "\x1b[H";

void moveTo(std::string& out, int row, int col) {
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, col);
  out += 'H';
}

}  // namespace

std::string Renderer::sgr(uint8_t attr) const {
  int fg = attr & 15;
  int bg = (attr >> 4) & 7;
  std::string out = "\x1b[0;";
  if (attr & 0x80) out += "5;";
  if (truecolor_) {
    appendRgb(out, 38, kVga[fg]);
    out += ';';
    appendRgb(out, 48, kVga[bg]);
  } else {
    appendNumber(out, (fg & 8 ? 90 : 30) + ansiOf(fg & 7));
    out += ';';
    appendNumber(out, 40 + ansiOf(bg));
  }
  out += 'm';
  return out;
}

std::string Renderer::frame(const Screen* shown, const Screen& next) const {
  const bool full = shown == nullptr;
  std::string out;
  if (full) out += "\x1b[0m\x1b[2J";
  auto changed = [&](int row, int col) {
    return full || !(shown->at(row, col) == next.at(row, col));
  };

  int selected = -1;  // the attribute last selected in this frame; none yet
  for (int row = 1; row <= kRows; ++row) {
    int col = 1;
    while (col <= kCols) {
      if (!changed(row, col)) {
        ++col;
        continue;
      }
      // A run of changed cells: one cursor move, then the characters, each
      // of which moves the cursor one column on.
      moveTo(out, row, col);
      for (; col <= kCols && changed(row, col); ++col) {
        const Cell& cell = next.at(row, col);
        if (const uint8_t attr = attrShown(cell); attr != selected) {
          out += sgr(attr);
          selected = attr;
        }
        if (utf8_) {
          appendUtf8(out, cp437ToUnicode(cell.ch));
        } else {
          out += cp437ToAscii(cell.ch);
        }
      }
    }
  }

  const bool wrote = !out.empty();
  if (next.cursorShown()) {
    // Writing moved the cursor, so it is placed again after any writing.
    if (full || wrote || !shown->cursorShown() || shown->cursorRow() != next.cursorRow() ||
        shown->cursorCol() != next.cursorCol())
      moveTo(out, next.cursorRow(), next.cursorCol());
    if (full || !shown->cursorShown()) out += "\x1b[?25h";
  } else {
    // Hidden before it is parked, so that it is never seen on its way.
    if (full || shown->cursorShown()) out += "\x1b[?25l";
    if (!out.empty()) out += kPark;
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
