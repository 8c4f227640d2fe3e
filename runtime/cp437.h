// Code page 437: the screen's characters, as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace rt {

// The glyph of a code page 437 character: box drawing, shades, the graphic
// glyphs of codes 1 to 31 and 127. Code 0 shows as a blank.
char32_t cp437ToUnicode(uint8_t c);
// The code page 437 character of a Unicode one; -1 when it has none.
int unicodeToCp437(char32_t u);
void appendUtf8(std::string& out, char32_t u);
}  // namespace rt
