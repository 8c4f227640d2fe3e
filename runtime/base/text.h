// Blanks and letter case, as every layer reads text: byte by byte, with the
// C locale's classes whatever the user's locale (the program never sets one),
// so that a byte above 127 is never a letter or a blank.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

// What pads a line or a field: spaces and tabs.
inline constexpr std::string_view kBlanks = " \t";

// Nothing in `s` but `blanks`, or nothing at all.
constexpr bool blank(std::string_view s, std::string_view blanks = kBlanks) {
  return s.find_first_not_of(blanks) == std::string_view::npos;
}

// `s` without the `blanks` before and after it.
constexpr std::string_view trimmed(std::string_view s, std::string_view blanks = kBlanks) {
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// A capital A to Z in lower case; every other byte as it is.
constexpr char lowered(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A small a to z as a capital; every other byte as it is.
constexpr char raised(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `s` with its first byte raised: "gas" -> "Gas".
inline std::string capitalised(std::string_view s) {
  std::string out(s);
  if (!out.empty()) out[0] = raised(out[0]);
  return out;
}

inline std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowered(c);
  return out;
}

}  // namespace rt
