// The virtual screen: 25 rows of 80 cells, each a code page 437 character
// and a colour attribute (background * 16 + foreground, bit 7 blink). All
// drawing writes here; a terminal shows it, a replay prints it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace rt {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  // Rows and columns are 1-based, as everywhere in the program.
  Cell& at(int row, int col) { return cells_[row - 1][col - 1]; }
  const Cell& at(int row, int col) const { return cells_[row - 1][col - 1]; }
  static bool inside(int row, int col) {
    return row >= 1 && row <= kRows && col >= 1 && col <= kCols;
  }

  // Writes code page 437 text from (row, col) in attr, cut at the right edge.
  void write(int row, int col, std::string_view cp437, uint8_t attr);
  // Fills a rectangle with one character in one attribute (cut to the screen).
  void fill(int row, int col, int rows, int cols, uint8_t ch, uint8_t attr);
  // Draws a double-line frame (C9 CD BB, BA, C8 CD BC) around a rectangle's
  // edge; the inside is left as it is.
  void frame(int row, int col, int rows, int cols, uint8_t attr);

  // The text cursor: shown at (row, col), or hidden (row 0).
  void showCursor(int row, int col) {
    cursorRow_ = row;
    cursorCol_ = col;
  }
  void hideCursor() { cursorRow_ = cursorCol_ = 0; }
  bool cursorShown() const { return cursorRow_ != 0; }
  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }

  bool operator==(const Screen&) const = default;

 private:
  std::array<std::array<Cell, kCols>, kRows> cells_{};
  int cursorRow_ = 0, cursorCol_ = 0;
};

}  // namespace rt
