/*
 * Decodes by lead byte: utf8Length() gives the expected length, and decodeUtf8() checks the bytes
 * that follow.
 */
#include "testkit/utf8.h"

namespace testkit {

size_t utf8Length(unsigned char lead) {
  if (lead < 0xC0 || lead >= 0xF8) return 1;
  return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = utf8Length(lead);
    if (lead < 0x80) {
      out += lead;
      ++i;
      continue;
    }
    bool whole = n > 1 && i + n <= text.size();
    // The mask keeps the lead's payload bits: for C3 A9, 0x7F >> 2 is 0x1F, leaving 3, and 3 << 6
    // | 0x29 is U+00E9.
    char32_t u = lead & (0x7F >> n);
    for (size_t k = 1; whole && k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      whole = (b & 0xC0) == 0x80;
      u = u << 6 | (b & 0x3F);
    }
    out += whole ? u : U'\uFFFD';
    i += whole ? n : 1;
  }
  return out;
}

}  // namespace testkit
