/*
 * Checks each cell against the grid before writing, because at() indexes unchecked; frame() draws
 * through fill() and so is clipped too.
 */
#include "runtime/platform/screen.h"

namespace rt {

void Screen::write(int row, int col, std::string_view cp437, uint8_t attr) {
  if (row < 1 || row > kRows) return;
  for (char c : cp437) {
    if (col > kCols) break;
    // Text starting left of the screen loses its head: from col -1, the third character lands in
    // column 1.
    if (col >= 1) at(row, col) = Cell{static_cast<uint8_t>(c), attr};
    ++col;
  }
}

void Screen::fill(int row, int col, int rows, int cols, uint8_t ch, uint8_t attr) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (inside(r, c)) at(r, c) = Cell{ch, attr};
}

void Screen::frame(int row, int col, int rows, int cols, uint8_t attr) {
  const int bottom = row + rows - 1, right = col + cols - 1;
  // With cols 2 the count is 0, and fill() draws nothing between the corners.
  fill(row, col + 1, 1, cols - 2, 0xCD, attr);
  fill(bottom, col + 1, 1, cols - 2, 0xCD, attr);
  fill(row + 1, col, rows - 2, 1, 0xBA, attr);
  fill(row + 1, right, rows - 2, 1, 0xBA, attr);
  fill(row, col, 1, 1, 0xC9, attr);
  fill(row, right, 1, 1, 0xBB, attr);
  fill(bottom, col, 1, 1, 0xC8, attr);
  fill(bottom, right, 1, 1, 0xBC, attr);
}

}  // namespace rt
