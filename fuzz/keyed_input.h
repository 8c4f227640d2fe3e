// The fuzz targets' inputs of files: a mode byte, then files and a stream of
// operation bytes, in parts split by kSeparator:
//
//   mode | FILE 1 | sep | FILE 2 | sep | ... | FILE n | sep | ops
//
// A file's part is its bytes with runs of zeros shortened: 0x00 lo hi stands
// for (lo + 256 * hi + 1) zero bytes (a 0x00 with fewer than two bytes
// after it is one zero byte). An empty part is a missing file. Parts past
// the last are ignored; missing parts are missing files and no ops.
//
// The keyed-file target's files are a data file and its three key files
// (DAT, K01, K02, K03), of the declaration the mode names; the command
// targets' are the five data files, in the order of records.h's
// kBillFiles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/store/keyed_file.h"

namespace fuzz {

inline constexpr std::string_view kSeparator = "\xFFHTBF\xFF";
// No file grows past this, however its zeros are written.
inline constexpr size_t kMaxFileBytes = 4u << 20;

// Mode bits of the keyed-file target.
inline constexpr uint8_t kModeReseal = 1;  // recompute every checksum before opening
// Bits 1 to 3: the declaration, (mode >> 1 & 7) % 5 (fuzz/bill_files.h).
inline constexpr uint8_t kModeDamage = 16;  // damage a stored record between the sessions
inline constexpr uint8_t kModeCrash = 32;   // the first session dies at a write (fuzz/mem_env.h)
inline int declarationOfMode(uint8_t mode) { return (mode >> 1 & 7) % 5; }

struct FilesInput {
  uint8_t mode = 0;
  std::vector<std::optional<std::vector<uint8_t>>> files;
  std::vector<uint8_t> ops;
};

FilesInput decodeFilesInput(const uint8_t* data, size_t size, size_t files);
// The input that decodes to `in` (for making seeds). Aborts when a file's
// bytes hold the separator.
std::vector<uint8_t> encodeFilesInput(const FilesInput& in);

// The names of a data file and its key files: GAS.DAT, GAS.K01, ...
std::array<std::string, 4> keyedFileNames(const rt::FileDecl& decl);

}  // namespace fuzz
