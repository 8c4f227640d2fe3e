// The pages of a key file as its sources share them: the fields of a page's
// header and its entries (NodeHeader, KeyEntry, InnerEntry in
// disk_format.h), and the frame a page is cached in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/store/btree.h"
#include "runtime/store/bytes.h"
#include "runtime/store/disk_format.h"

namespace rt {
namespace tree_page {

using H = KeyFileHeader;
using N = NodeHeader;
constexpr uint8_t kLeaf = N::kLeaf, kInner = N::kInner, kFree = N::kFree;
// Longer than any entry: one of 4 components and a record number is 20
// bytes. It sizes the buffers that hold an entry beyond its page.
constexpr size_t kMaxEntry = 64;
static_assert(KeyEntry::length(DataHeader::StoredKey::kComponents) <= kMaxEntry);
// Pages kept in memory per key file. A public operation touches at most
// about three pages per level, far fewer than this.
constexpr size_t kFrames = 64;

// a < b as memcmp orders them, eight bytes at a time: every page read is
// checked for order, so this runs for each entry of it.
inline bool entryLess(const uint8_t* a, const uint8_t* b, uint32_t L) {
  uint32_t i = 0;
  for (; i + 8 <= L; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
  }
  if (i + 4 <= L) {
    const uint32_t x = getBE32(a + i), y = getBE32(b + i);
    if (x != y) return x < y;
    i += 4;
  }
  for (; i < L; ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// A page's header fields (NodeHeader), and its entries: entry i of a leaf,
// and separator i (0-based, before its child) of an inner page.
inline uint8_t type(const uint8_t* p) { return static_cast<uint8_t>(getField(p, N::kType)); }
inline void setType(uint8_t* p, uint8_t t) { putField(p, N::kType, t); }
inline int count(const uint8_t* p) { return static_cast<int>(getField(p, N::kCount)); }
inline void setCount(uint8_t* p, int n) { putField(p, N::kCount, static_cast<uint16_t>(n)); }
inline uint32_t nextLeaf(const uint8_t* p) { return static_cast<uint32_t>(getField(p, N::kNext)); }
inline uint32_t prevLeaf(const uint8_t* p) { return static_cast<uint32_t>(getField(p, N::kPrev)); }
inline void setNext(uint8_t* p, uint32_t v) { putField(p, N::kNext, v); }
inline void setPrev(uint8_t* p, uint32_t v) { putField(p, N::kPrev, v); }
inline uint32_t child0(const uint8_t* p) { return static_cast<uint32_t>(getField(p, N::kChild0)); }
inline void setChild0(uint8_t* p, uint32_t v) { putField(p, N::kChild0, v); }
template <class P>
inline P* leafEntry(P* p, size_t i, size_t L) {
  return p + N::kSize + i * L;
}
template <class P>
inline P* innerEntry(P* p, size_t i, size_t L) {
  return p + N::kSize + i * InnerEntry::stride(static_cast<uint32_t>(L));
}

// Child i of an inner node: child 0 in the header, child i after separator i.
inline uint32_t childAt(const uint8_t* node, int i, int L) {
  return i == 0 ? child0(node) : InnerEntry::child(innerEntry(node, i - 1, L), L);
}

}  // namespace tree_page

struct KeyTree::Frame {
  uint32_t no = 0;
  bool dirty = false;
  uint64_t used = 0;   // clock value of the last touch
  uint64_t epoch = 0;  // operation of the last touch
  alignas(8) uint8_t data[kPageSize];
};
}  // namespace rt
