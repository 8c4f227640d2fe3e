// A key file checked whole: every page reachable from the root, its level,
// its bounds, the leaves' links both ways and the entry count.
#include <cstring>
#include <functional>
#include <vector>

#include "runtime/store/btree.h"
#include "runtime/store/btree_page.h"

namespace rt {

using namespace tree_page;

// ---- checking -------------------------------------------------------------

void KeyTree::verify(const std::function<void(const uint8_t*)>& visit) {
  const size_t L = static_cast<size_t>(entryLen_);
  struct Item {
    uint32_t no;
    uint32_t level;               // 1: the root
    std::vector<uint8_t> lo, hi;  // empty: unbounded
  };
  std::vector<Item> stack{{hdr_.root, 1, {}, {}}};
  std::vector<bool> seen(hdr_.pageCount, false);
  uint32_t prevLeafNo = 0, prevNext = 0;
  std::vector<uint8_t> lastEntry;
  uint64_t entries = 0;
  while (!stack.empty()) {
    Item it = std::move(stack.back());
    stack.pop_back();
    ++epoch_;
    if (it.no == 0 || it.no >= hdr_.pageCount || seen[it.no]) damaged();
    seen[it.no] = true;
    const bool leaf = it.level == hdr_.height;
    const uint8_t* p = node(it.no, leaf ? kLeaf : kInner);
    const int n = count(p);
    auto inRange = [&](const uint8_t* e) {
      return (it.lo.empty() || std::memcmp(e, it.lo.data(), L) >= 0) &&
             (it.hi.empty() || std::memcmp(e, it.hi.data(), L) < 0);
    };
    if (leaf) {
      // The leaves, in the order of the walk, are linked both ways.
      if (prevLeaf(p) != prevLeafNo || (prevLeafNo != 0 && prevNext != it.no)) damaged();
      for (int i = 0; i < n; ++i) {
        const uint8_t* e = leafEntry(p, i, L);
        if (!inRange(e)) damaged();
        if (!lastEntry.empty() && std::memcmp(lastEntry.data(), e, L) >= 0) damaged();
        lastEntry.assign(e, e + L);
        visit(e);
        ++entries;
      }
      prevLeafNo = it.no;
      prevNext = nextLeaf(p);
      continue;
    }
    // Children pushed last first, so that they come off in order.
    std::vector<Item> kids;
    for (int i = 0; i <= n; ++i) {
      Item k{childAt(p, i, entryLen_), it.level + 1, it.lo, it.hi};
      if (i > 0) {
        const uint8_t* sep = innerEntry(p, i - 1, L);
        if (!inRange(sep)) damaged();
        k.lo.assign(sep, sep + L);
      }
      if (i < n) {
        const uint8_t* sep = innerEntry(p, i, L);
        k.hi.assign(sep, sep + L);
      }
      kids.push_back(std::move(k));
    }
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back(std::move(*k));
  }
  if (prevNext != 0 || entries != hdr_.entries) damaged();
}

}  // namespace rt
