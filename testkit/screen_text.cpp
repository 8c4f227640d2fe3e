/*
 * Reads cells off a screen as raw bytes or through cp437ToUnicode; cp437Rows() is built on
 * cp437Text(), and shows() searches its result.
 */
#include "testkit/screen_text.h"

#include "runtime/platform/cp437.h"

namespace testkit {

std::string cp437Text(const rt::Screen& s, int row, int col, int n) {
  std::string out;
  for (int c = col; c < col + n; ++c) out.push_back(static_cast<char>(s.at(row, c).ch));
  return out;
}

std::string utf8Text(const rt::Screen& s, int row, int col, int n) {
  std::string out;
  for (int c = col; c < col + n; ++c) rt::appendUtf8(out, rt::cp437ToUnicode(s.at(row, c).ch));
  return out;
}

std::string cp437Rows(const rt::Screen& s) {
  std::string out;
  for (int r = 1; r <= rt::kRows; ++r) out.append(cp437Text(s, r, 1, rt::kCols)).push_back('\n');
  return out;
}

// The row breaks stay in the searched string, so words that wrap from one row to the next do not
// match.
bool shows(const rt::Screen& s, std::string_view text) {
  return cp437Rows(s).find(text) != std::string::npos;
}

}  // namespace testkit
