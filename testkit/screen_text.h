// The text on a virtual screen, for tests to compare with what they expect.
#pragma once

#include <string>
#include <string_view>

#include "runtime/platform/screen.h"

namespace testkit {

// The characters of `n` cells from (row, col), 1-based, as code page 437
// bytes.
std::string cp437Text(const rt::Screen& s, int row, int col, int n);
// The same as UTF-8, each cell's character as Unicode.
std::string utf8Text(const rt::Screen& s, int row, int col, int n);

// Every row of the screen as code page 437 bytes, a line break after each.
std::string cp437Rows(const rt::Screen& s);
// Some row of the screen holds `text` (code page 437).
bool shows(const rt::Screen& s, std::string_view text);

}  // namespace testkit
