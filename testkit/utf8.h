// UTF-8 as tests read it: the program's snapshots, what a terminal was sent,
// and the texts the tests themselves are written in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testkit {

// How many bytes the character that `lead` starts takes: 1 for ASCII, 2 to
// 4 after the lead byte of a longer sequence, and 1 for a byte that starts
// none (a continuation byte, 0xF8 and above).
size_t utf8Length(unsigned char lead);

// The characters of a UTF-8 text. A byte that starts no character, or a
// sequence cut short by the text's end or by a byte that does not continue
// it, is one U+FFFD in its place.
std::u32string decodeUtf8(std::string_view text);

}  // namespace testkit
