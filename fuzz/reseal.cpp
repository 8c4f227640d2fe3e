#include "fuzz/reseal.h"

#include <algorithm>
#include <cstddef>

#include "runtime/store/bytes.h"
#include "runtime/store/crc32c.h"
#include "runtime/store/disk_format.h"

namespace fuzz {
namespace {

// Copies kept in the data file's header, each sealed by a CRC-32C of its
// bytes before the CRC followed by the copy's number (0, 1).
struct HeaderCopies {
  size_t at;     // copy 0; copy 1 follows it
  size_t size;   // bytes per copy
  size_t crcAt;  // within the copy
};
// A CRC-32C field's width, the same in every structure sealed here.
constexpr size_t kCrcSize = rt::SlotCopy::kCrcSize;
static_assert(rt::GenCopy::kCrc.size == kCrcSize && rt::StateCopy::kCrc.size == kCrcSize &&
              rt::DataHeader::kCrc.size == kCrcSize && rt::KeyFileHeader::kCrc.size == kCrcSize);

constexpr HeaderCopies kHeaderCopies[] = {
    {rt::DataHeader::kGenCopies.at, rt::GenCopy::kSize, rt::GenCopy::kCrc.at},
    {rt::DataHeader::kStateCopies.at, rt::StateCopy::kSize, rt::StateCopy::kCrc.at},
};

// Seals bytes [at, at + crcAt) of `b` with a CRC at `at + crcAt`, the
// bytes of `number` included after them. A copy that is all zeros was never
// written (a new file's second copies, the slots past the file's end) and
// is left so.
void sealNumbered(std::vector<uint8_t>& b, size_t at, size_t crcAt, uint32_t number) {
  if (at + crcAt + kCrcSize > b.size()) return;
  if (std::all_of(&b[at], &b[at + crcAt + kCrcSize], [](uint8_t x) { return x == 0; })) return;
  rt::put32(&b[at + crcAt], rt::numberedCrc(&b[at], crcAt, number));
}

void sealPlain(std::vector<uint8_t>& b, size_t crcAt) {
  if (crcAt + kCrcSize > b.size()) return;
  rt::put32(&b[crcAt], rt::crc32c(b.data(), crcAt));
}

// The data file's header, its copies, and every whole slot's two copies
// (each CRC covering the slot's number, 1-based).
void resealData(std::vector<uint8_t>& b, uint32_t recordLength) {
  sealPlain(b, rt::DataHeader::kCrc.at);
  for (const HeaderCopies& c : kHeaderCopies)
    for (uint32_t copy = 0; copy < 2; ++copy) sealNumbered(b, c.at + copy * c.size, c.crcAt, copy);
  const rt::SlotFormat slots(recordLength);
  for (uint32_t slot = 1; slot <= slots.slotsOfSize(b.size()); ++slot)
    for (int copy = 0; copy < 2; ++copy)
      sealNumbered(b, slots.copyOffset(slot, copy), slots.crcField().at, slot);
}

// Key files: page 0's CRC of the bytes before it; every other page's of the
// whole page, with its CRC field taken as zero.
void resealKey(std::vector<uint8_t>& b) {
  sealPlain(b, rt::KeyFileHeader::kCrc.at);
  for (size_t at = rt::kPageSize; at + rt::kPageSize <= b.size(); at += rt::kPageSize)
    rt::NodeHeader::seal(&b[at]);
}

}  // namespace

void resealChecksums(std::vector<uint8_t>* data, uint32_t recordLength,
                     std::span<std::vector<uint8_t>* const> keys) {
  if (data) resealData(*data, recordLength);
  for (std::vector<uint8_t>* k : keys)
    if (k) resealKey(*k);
}

}  // namespace fuzz
