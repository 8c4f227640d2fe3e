// The keyed-file fuzz target's input: a mode byte, then a data directory's
// four files and a stream of operation bytes, in parts split by kSeparator:
//
//   mode | GAS.DAT | sep | GAS.K01 | sep | GAS.K02 | sep | GAS.K03 | sep | ops
//
// A file's part is its bytes with runs of zeros shortened: 0x00 lo hi stands
// for (lo + 256 * hi + 1) zero bytes (a 0x00 with fewer than two bytes
// after it is one zero byte). An empty part is a missing file. Parts past
// the fifth are ignored; missing parts are missing files and no ops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace fuzz {

inline constexpr std::string_view kSeparator = "\xFFHTBF\xFF";
inline constexpr std::array<const char*, 4> kFileNames = {"GAS.DAT", "GAS.K01", "GAS.K02",
                                                          "GAS.K03"};
// No file grows past this, however its zeros are written.
inline constexpr size_t kMaxFileBytes = 4u << 20;

// Mode bits.
inline constexpr uint8_t kModeReseal = 1;  // recompute every checksum before opening

struct KeyedInput {
  uint8_t mode = 0;
  std::array<std::optional<std::vector<uint8_t>>, 4> files;
  std::vector<uint8_t> ops;
};

KeyedInput decodeKeyedInput(const uint8_t* data, size_t size);
// The input that decodes to `in` (for making seeds). Aborts when a file's
// bytes hold the separator.
std::vector<uint8_t> encodeKeyedInput(const KeyedInput& in);

}  // namespace fuzz
