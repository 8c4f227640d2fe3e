// Code page 437: the screen's characters, as Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// The glyph of a code page 437 character: box drawing, shades, the graphic
// glyphs of codes 1 to 31 and 127. Code 0 shows as a blank.
char32_t cp437ToUnicode(uint8_t c);
// The code page 437 character of a Unicode one; -1 when it has none.
int unicodeToCp437(char32_t u);
void appendUtf8(std::string& out, char32_t u);
// Decodes one UTF-8 character at text[i] into *u: its length in bytes, 0
// when the bytes there are not well-formed UTF-8 (cut short, overlong, a
// surrogate, past U+10FFFF).
size_t decodeUtf8(std::string_view text, size_t i, char32_t* u);
// A printable ASCII stand-in for a code page 437 character, one column wide,
// for terminals whose character set is not UTF-8: frames as + - | (= for
// double lines), shades as . : #, blocks as #, letters without their
// accents. Codes 32 to 126 are themselves.
char cp437ToAscii(uint8_t c);
}  // namespace rt
