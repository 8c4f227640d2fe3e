/*
 * Cuts the program's output into blocks of a header line, 25 text rows, @attrs, 25 attribute rows
 * and @end, which the accessors then read by 1-based row and column. The form checks are gtest
 * expectations: they record a failure and parsing goes on. A truncated block can therefore hold
 * fewer rows, and at() throws for a missing one.
 */
#include "testkit/snapshot.h"

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/platform/cp437.h"
#include "testkit/utf8.h"

namespace testkit {

std::string Snapshot::text(int row, int col, int n) const {
  std::string out;
  for (char32_t u : rows.at(row - 1).substr(col - 1, n)) rt::appendUtf8(out, u);
  return out;
}

int Snapshot::attr(int row, int col) const {
  // Each cell takes two digits: column 3 starts at offset 4, and "1F" there gives 31.
  return std::stoi(attrs.at(row - 1).substr(2 * (col - 1), 2), nullptr, 16);
}

bool Snapshot::blankRows(int from, int to) const {
  for (int r = from; r <= to; ++r)
    if (row(r) != std::string(80, ' ')) return false;
  return true;
}

std::vector<Snapshot> parseSnapshots(const std::string& out) {
  std::vector<Snapshot> snaps;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.rfind("@screen beeps=", 0), 0u) << line;
    Snapshot s;
    s.header = line;
    for (int r = 0; r < 25 && std::getline(in, line); ++r) {
      s.rows.push_back(decodeUtf8(line));
      EXPECT_EQ(s.rows.back().size(), 80u) << "row " << r + 1;
    }
    std::getline(in, line);
    EXPECT_EQ(line, "@attrs");
    for (int r = 0; r < 25 && std::getline(in, line); ++r) {
      EXPECT_EQ(line.size(), 160u);
      EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF"), std::string::npos);
      s.attrs.push_back(line);
    }
    std::getline(in, line);
    EXPECT_EQ(line, "@end");
    snaps.push_back(s);
  }
  return snaps;
}

}  // namespace testkit
