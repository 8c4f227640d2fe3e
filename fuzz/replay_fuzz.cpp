// The replay script parser on arbitrary text.
//
// Besides not crashing, parseReplay must
//   - accept only scripts that are UTF-8 (checked here strictly: no overlong
//     forms, no surrogates, nothing past U+10FFFF);
//   - give only key codes the program knows (or the dump token), each with
//     a line and column inside the script, in the script's order;
//   - report an error as "LINE:COL: what".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/keys.h"
#include "runtime/platform/replay.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "replay parser: %s\n", what);
  std::abort();
}

bool strictUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t min, v;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 2, min = 0x80, v = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3, min = 0x800, v = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4, min = 0x10000, v = b & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      v = (v << 6) | (c & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// "L:C: " with L and C at least 1.
bool locatedError(const std::string& e) {
  size_t i = 0;
  for (int part = 0; part < 2; ++part) {
    const size_t start = i;
    while (i < e.size() && e[i] >= '0' && e[i] <= '9') ++i;
    if (i == start || e[start] == '0' || i >= e.size() || e[i] != ':') return false;
    ++i;
  }
  return i < e.size() && e[i] == ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::vector<rt::ReplayToken> tokens;
  std::string error;
  if (!rt::parseReplay(script, &tokens, &error)) {
    if (!locatedError(error)) fail("an error without its line and column");
    return 0;
  }
  if (!strictUtf8(script)) fail("a script that is not UTF-8 was accepted");
  int lines = 1;
  for (char c : script) lines += c == '\n';
  int line = 0, col = 0;
  for (const rt::ReplayToken& t : tokens) {
    if (t.key != rt::kDumpToken && !rt::key::isKey(t.key)) fail("a code that is no key");
    if (t.line < 1 || t.line > lines || t.col < 1 || t.col > static_cast<int>(size))
      fail("a token placed outside the script");
    if (t.line < line || (t.line == line && t.col <= col)) fail("tokens out of order");
    line = t.line;
    col = t.col;
  }
  return 0;
}
