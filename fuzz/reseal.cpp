#include "fuzz/reseal.h"

#include <algorithm>
#include <cstddef>

#include "runtime/store/bytes.h"
#include "runtime/store/crc32c.h"

namespace fuzz {
namespace {

// The data file's header: CRC-32C of bytes 0..251 at 252.
constexpr size_t kDataHeaderCrcAt = 252;
// Copies kept in the header, each sealed by a CRC-32C of its bytes before
// the CRC followed by the copy's number (0, 1) as 4 little-endian bytes.
struct HeaderCopies {
  size_t at;     // copy 0; copy 1 follows it
  size_t size;   // bytes per copy
  size_t crcAt;  // within the copy
};
constexpr HeaderCopies kHeaderCopies[] = {
    {256, 16, 12},  // generation copies
    {288, 32, 28},  // state copies
};
// Record slots from offset 512, two copies each of 20 + record length bytes;
// a copy's CRC-32C (at 16 + record length) covers the bytes before it
// followed by the slot's number (1-based) as 4 little-endian bytes.
constexpr size_t kSlotsAt = 512;
constexpr size_t kCopyOverhead = 20;
constexpr size_t kCopyCrcFromEnd = 4;

// Key files: page 0's CRC-32C of bytes 0..251 at 252; every other page's
// CRC-32C of the whole page, with the CRC field at 12 taken as zero.
constexpr size_t kPageSize = 4096;
constexpr size_t kKeyHeaderCrcAt = 252;
constexpr size_t kPageCrcAt = 12;

// Seals bytes [at, at + crcAt) of `b` with a CRC at `at + crcAt`, the 4
// bytes of `number` included after them. A copy that is all zeros was never
// written (a new file's second copies, the slots past the file's end) and
// is left so.
void sealNumbered(std::vector<uint8_t>& b, size_t at, size_t crcAt, uint32_t number) {
  if (at + crcAt + 4 > b.size()) return;
  if (std::all_of(&b[at], &b[at + crcAt + 4], [](uint8_t x) { return x == 0; })) return;
  uint8_t n[4];
  rt::put32(n, number);
  rt::put32(&b[at + crcAt], rt::crc32c(n, 4, rt::crc32c(&b[at], crcAt)));
}

void sealPlain(std::vector<uint8_t>& b, size_t crcAt) {
  if (crcAt + 4 > b.size()) return;
  rt::put32(&b[crcAt], rt::crc32c(b.data(), crcAt));
}

void resealData(std::vector<uint8_t>& b, uint32_t recordLength) {
  sealPlain(b, kDataHeaderCrcAt);
  for (const HeaderCopies& c : kHeaderCopies)
    for (uint32_t copy = 0; copy < 2; ++copy) sealNumbered(b, c.at + copy * c.size, c.crcAt, copy);
  const size_t copySize = kCopyOverhead + recordLength;
  for (size_t at = kSlotsAt, slot = 1; at + 2 * copySize <= b.size(); at += 2 * copySize, ++slot)
    for (size_t copy = 0; copy < 2; ++copy)
      sealNumbered(b, at + copy * copySize, copySize - kCopyCrcFromEnd,
                   static_cast<uint32_t>(slot));
}

void resealKey(std::vector<uint8_t>& b) {
  sealPlain(b, kKeyHeaderCrcAt);
  for (size_t at = kPageSize; at + kPageSize <= b.size(); at += kPageSize) {
    rt::put32(&b[at + kPageCrcAt], 0);
    rt::put32(&b[at + kPageCrcAt], rt::crc32c(&b[at], kPageSize));
  }
}

}  // namespace

void resealChecksums(std::vector<uint8_t>* data, uint32_t recordLength,
                     std::span<std::vector<uint8_t>* const> keys) {
  if (data) resealData(*data, recordLength);
  for (std::vector<uint8_t>* k : keys)
    if (k) resealKey(*k);
}

}  // namespace fuzz
