// A key file built whole: a bulk load of sorted entries, written straight to
// the file level by level.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "runtime/store/btree.h"
#include "runtime/store/btree_page.h"

namespace rt {

using namespace tree_page;

// ---- building -------------------------------------------------------------

void KeyTree::initEmpty(const KeyHeader& base) { bulkLoad(base, nullptr, 0); }

namespace {

// Pages of a bulk load, numbered from 1 and written in batches through one
// buffer.
class PageBatch {
 public:
  using Write = std::function<void(uint32_t first, uint8_t* pages, uint32_t count)>;
  explicit PageBatch(Write write) : write_(std::move(write)), buf_(size_t{kBatch} * kPageSize) {}
  // The number the next page gets.
  uint32_t next() const { return next_; }
  // A new page, zeros, to fill before the next call.
  uint8_t* add() {
    if (count_ == kBatch) drain();
    uint8_t* p = buf_.data() + size_t{count_++} * kPageSize;
    std::memset(p, 0, kPageSize);
    ++next_;
    return p;
  }
  void drain() {
    if (count_) write_(first_, buf_.data(), count_);
    first_ += count_;
    count_ = 0;
  }

 private:
  static constexpr uint32_t kBatch = 64;
  Write write_;
  std::vector<uint8_t> buf_;
  uint32_t first_ = 1, count_ = 0, next_ = 1;
};

// A level of the tree as it is built: its pages, left to right, and the
// first entry under each.
struct Level {
  std::vector<uint32_t> pages;
  std::vector<uint8_t> firsts;
};

// The leaves, full, linked both ways (one empty leaf for no entries).
Level writeLeaves(PageBatch& out, const uint8_t* entries, uint64_t n, uint32_t L, uint32_t cap) {
  Level level;
  const uint64_t leaves = n == 0 ? 1 : (n + cap - 1) / cap;
  for (uint64_t i = 0; i < leaves; ++i) {
    const uint32_t no = out.next();
    uint8_t* p = out.add();
    setType(p, kLeaf);
    const uint64_t from = i * cap, to = std::min<uint64_t>(n, from + cap);
    setCount(p, static_cast<int>(to - from));
    setPrev(p, i == 0 ? 0 : no - 1);
    setNext(p, i + 1 == leaves ? 0 : no + 1);
    if (to > from) std::memcpy(leafEntry(p, 0, L), entries + from * L, (to - from) * L);
    level.pages.push_back(no);
    if (to > from)
      level.firsts.insert(level.firsts.end(), entries + from * L, entries + from * L + L);
    else
      level.firsts.resize(level.firsts.size() + L);
  }
  return level;
}

// The inner nodes over a level, `cap` separators to a node.
Level writeInnerLevel(PageBatch& out, const Level& below, uint32_t L, uint32_t cap) {
  Level level;
  const size_t per = cap + 1;  // children per inner node
  const size_t n = below.pages.size();
  for (size_t i = 0; i < n;) {
    size_t end = std::min(n, i + per);
    // Avoid a last node with a single child.
    if (n - end == 1) --end;
    const uint32_t no = out.next();
    uint8_t* p = out.add();
    setType(p, kInner);
    setCount(p, static_cast<int>(end - i - 1));
    setChild0(p, below.pages[i]);
    for (size_t c = i + 1; c < end; ++c) {
      uint8_t* slot = innerEntry(p, c - i - 1, L);
      std::memcpy(slot, below.firsts.data() + c * L, L);
      InnerEntry::setChild(slot, L, below.pages[c]);
    }
    level.pages.push_back(no);
    level.firsts.insert(level.firsts.end(), below.firsts.data() + i * L,
                        below.firsts.data() + i * L + L);
    i = end;
  }
  return level;
}

}  // namespace

void KeyTree::bulkLoad(const KeyHeader& base, const uint8_t* entries, uint64_t n) {
  frames_.clear();
  map_.clear();
  last_ = nullptr;
  hdr_ = base;
  hdr_.entries = n;
  hdr_.freePage = 0;
  const uint32_t L = static_cast<uint32_t>(entryLen_);
  PageBatch out(
      [this](uint32_t first, uint8_t* pages, uint32_t count) { writeRaw(first, pages, count); });
  Level level = writeLeaves(out, entries, n, L, leafCap());
  uint32_t height = 1;
  for (; level.pages.size() > 1; ++height) level = writeInnerLevel(out, level, L, innerCap());
  out.drain();
  hdr_.root = level.pages[0];
  hdr_.pageCount = out.next();
  hdr_.height = height;
  ++version_;
}

}  // namespace rt
