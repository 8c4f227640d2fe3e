// The screen snapshots the program writes when it runs with --replay.
#pragma once

#include <string>
#include <vector>

namespace testkit {

// One snapshot: its header line, and 25 rows of text (as code points) and
// of colour attributes (two hexadecimal digits a cell).
struct Snapshot {
  std::string header;
  std::vector<std::u32string> rows;
  std::vector<std::string> attrs;

  // The text of `n` cells from (row, col), 1-based, as UTF-8.
  std::string text(int row, int col, int n) const;
  std::string row(int r) const { return text(r, 1, 80); }
  int attr(int row, int col) const;
  // Rows `from` to `to` are all blanks.
  bool blankRows(int from, int to) const;
};

// Every snapshot in the program's output, each one's form checked.
std::vector<Snapshot> parseSnapshots(const std::string& out);

}  // namespace testkit
