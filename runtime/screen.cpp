/*
 * Writes text and filled rectangles into the screen's cells, clipping whatever falls outside, so a
 * position may lie partly or wholly off the screen.
 */
#include "runtime/screen.h"

namespace rt {

void Screen::write(int row, int col, std::string_view cp437, uint8_t attr) {
  if (row < 1 || row > kRows) return;
  for (char c : cp437) {
    if (col > kCols) break;
    if (col >= 1) at(row, col) = Cell{static_cast<uint8_t>(c), attr};
    ++col;
  }
}

void Screen::fill(int row, int col, int rows, int cols, uint8_t ch, uint8_t attr) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (inside(r, c)) at(r, c) = Cell{ch, attr};
}

}  // namespace rt
