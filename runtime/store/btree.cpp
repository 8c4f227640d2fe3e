// A key file's B+tree: its header, its pages and their cache, searching and
// stepping, and the changes of a store.
#include "runtime/store/btree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "runtime/store/btree_page.h"
#include "runtime/store/bytes.h"
#include "runtime/store/crc32c.h"
#include "runtime/store/fatal.h"
#include "runtime/store/file_errors.h"

namespace rt {

static_assert(std::endian::native == std::endian::little, "headers are stored little endian");

using namespace tree_page;

KeyTree::KeyTree(std::unique_ptr<File> file, std::string name, int entryLen)
    : file_(std::move(file)), name_(std::move(name)), entryLen_(entryLen) {
  // Cannot happen at run time: a declaration that fits the file format
  // makes entries of 20 bytes at most. It guards the page buffers.
  if (entryLen_ < static_cast<int>(KeyEntry::kRecordSize) ||
      static_cast<size_t>(entryLen_) > kMaxEntry)
    fatalError(kDataFileMismatch, 0, name_);
}

KeyTree::~KeyTree() = default;

// ---- header ---------------------------------------------------------------

Status KeyTree::load() {
  uint8_t buf[kPageSize];
  size_t got = 0;
  if (int err = file_->read(buf, kPageSize, 0, &got)) return Status::error(kDiskError, err, name_);
  if (got < kPageSize ||
      std::memcmp(buf + H::kSignature.at, H::kSignatureBytes, H::kSignature.size) != 0 ||
      crc32c(buf, H::kCrc.at) != getField(buf, H::kCrc) ||
      getField(buf, H::kPageSizeField) != kPageSize)
    return Status::error(kInvalidKeyFile, 0, name_);
  hdr_ = H::decode(buf);
  return Status();
}

Status KeyTree::checkShape() {
  uint64_t bytes = 0;
  if (int err = file_->size(&bytes)) return Status::error(kDiskError, err, name_);
  const KeyHeader& h = hdr_;
  const uint64_t leafEntries = uint64_t{h.pageCount} * leafCap();
  if (h.pageCount < 2 || uint64_t{h.pageCount} * kPageSize > bytes || h.root == 0 ||
      h.root >= h.pageCount || h.freePage >= h.pageCount || h.height < 1 || h.height > kMaxHeight ||
      h.entries > leafEntries)
    return Status::error(kInvalidKeyFile, 0, name_);
  return Status();
}

void KeyTree::damaged() {
  // Best effort: the header is rewritten stale so that the next OPEN
  // rebuilds the file; the failure itself is reported either way.
  if (markDamaged_ && hdr_.pageCount != 0) {
    markDamaged_ = false;  // once: writing may fail and come back here
    hdr_.state = kStateStale;
    uint8_t buf[kPageSize];
    encodeHeader(buf);
    if (file_->write(buf, kPageSize, 0) == 0) (void)file_->sync();
  }
  fatalError(kInvalidKeyFile, 0, name_);
}

void KeyTree::writeHeader() {
  uint8_t buf[kPageSize];
  encodeHeader(buf);
  if (int err = file_->write(buf, kPageSize, 0)) fatalError(kDiskError, err, name_);
}

void KeyTree::encodeHeader(uint8_t* buf) const {
  std::memset(buf, 0, kPageSize);
  std::memcpy(buf + H::kSignature.at, H::kSignatureBytes, H::kSignature.size);
  putField(buf, H::kPageSizeField, kPageSize);
  writeMembers(H::kTable, hdr_, buf);
  std::memcpy(buf + H::kComponents.at, hdr_.components, H::kComponents.size);
  H::seal(buf);
}

void KeyTree::sync() {
  if (int err = file_->sync()) fatalError(kDiskError, err, name_);
}

// ---- pages ----------------------------------------------------------------

void KeyTree::readInto(uint32_t no, uint8_t* buf) {
  size_t got = 0;
  if (no == 0 || no >= hdr_.pageCount) damaged();
  if (int err = file_->read(buf, kPageSize, uint64_t{no} * kPageSize, &got))
    fatalError(kDiskError, err, name_);
  if (got < kPageSize) damaged();
  const uint64_t stored = getField(buf, N::kCrc);
  putField(buf, N::kCrc, 0);
  if (crc32c(buf, kPageSize) != stored) damaged();
  if (!soundPage(no, buf)) damaged();
}

// What a page must be for any use of it to stay inside it: a known type, a
// count within the page's capacity, links and children inside the file, and
// entries (separators) strictly ascending. A leaf other than the root is
// never empty.
bool KeyTree::soundPage(uint32_t no, const uint8_t* p) const {
  const uint32_t L = static_cast<uint32_t>(entryLen_);
  const uint32_t n = static_cast<uint32_t>(count(p));
  auto inFile = [&](uint32_t page) { return page < hdr_.pageCount && page != no; };
  switch (type(p)) {
    case kFree: return inFile(nextLeaf(p)) || nextLeaf(p) == 0;
    case kLeaf: {
      if (n > leafCap() || (n == 0 && no != hdr_.root)) return false;
      if (!inFile(nextLeaf(p)) && nextLeaf(p) != 0) return false;
      if (!inFile(prevLeaf(p)) && prevLeaf(p) != 0) return false;
      for (uint32_t i = 1; i < n; ++i)
        if (!entryLess(leafEntry(p, i - 1, L), leafEntry(p, i, L), L)) return false;
      return true;
    }
    case kInner: {
      if (n > innerCap()) return false;
      if (child0(p) == 0 || !inFile(child0(p))) return false;
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* slot = innerEntry(p, i, L);
        const uint32_t child = InnerEntry::child(slot, L);
        if (child == 0 || !inFile(child)) return false;
        if (i > 0 && !entryLess(innerEntry(p, i - 1, L), slot, L)) return false;
      }
      return true;
    }
  }
  return false;
}

const uint8_t* KeyTree::node(uint32_t no, uint8_t want) {
  const uint8_t* p = page(no);
  if (type(p) != want) damaged();
  return p;
}

// Writes `pages` consecutive pages from buf, setting their checksums.
void KeyTree::writeRaw(uint32_t no, uint8_t* buf, uint32_t pages) {
  for (uint32_t i = 0; i < pages; ++i) N::seal(buf + size_t{i} * kPageSize);
  if (int err = file_->write(buf, size_t{pages} * kPageSize, uint64_t{no} * kPageSize))
    fatalError(kDiskError, err, name_);
  for (uint32_t i = 0; i < pages; ++i) putField(buf + size_t{i} * kPageSize, N::kCrc, 0);
}

void KeyTree::writeFrame(Frame& f) {
  writeRaw(f.no, f.data, 1);
  f.dirty = false;
}

// A frame for page `no`: a new one while there are fewer than kFrames, else
// the least recently used one not touched by the running operation.
KeyTree::Frame* KeyTree::claim(uint32_t no) {
  ++clock_;
  Frame* f = nullptr;
  if (frames_.size() < kFrames) {
    frames_.push_back(std::make_unique<Frame>());
    f = frames_.back().get();
  } else {
    for (auto& c : frames_)
      if (c->epoch != epoch_ && (!f || c->used < f->used)) f = c.get();
    if (!f) {
      // Every frame is in use by this operation (a tree deeper than any
      // this program builds): one more frame rather than a page lost.
      frames_.push_back(std::make_unique<Frame>());
      f = frames_.back().get();
    } else {
      if (f->dirty) writeFrame(*f);
      map_.erase(f->no);
    }
  }
  if (f == last_) last_ = nullptr;
  f->no = no;
  f->dirty = false;
  f->used = clock_;
  f->epoch = epoch_;
  map_[no] = f;
  return f;
}

uint8_t* KeyTree::page(uint32_t no) {
  if (last_ && last_->no == no) {
    last_->used = ++clock_;
    last_->epoch = epoch_;
    return last_->data;
  }
  auto it = map_.find(no);
  if (it != map_.end()) {
    it->second->used = ++clock_;
    it->second->epoch = epoch_;
    last_ = it->second;
    return it->second->data;
  }
  Frame* f = claim(no);
  readInto(no, f->data);
  last_ = f;
  return f->data;
}

// Marks a page dirty; the page must have been fetched in this operation.
void KeyTree::markDirty(uint32_t no) { map_.at(no)->dirty = true; }

uint8_t* KeyTree::newPage(uint32_t* no) {
  if (hdr_.freePage) {
    *no = hdr_.freePage;
    uint8_t* p = page(*no);
    if (type(p) != kFree) damaged();
    hdr_.freePage = nextLeaf(p);
  } else {
    *no = hdr_.pageCount++;
    claim(*no);  // nothing on disk to read yet
  }
  uint8_t* p = map_.at(*no)->data;
  std::memset(p, 0, kPageSize);
  markDirty(*no);
  return p;
}

void KeyTree::freePage(uint32_t no) {
  uint8_t* p = page(no);
  std::memset(p, 0, kPageSize);
  setType(p, kFree);
  setNext(p, hdr_.freePage);
  hdr_.freePage = no;
  markDirty(no);
}

void KeyTree::flush() {
  std::vector<Frame*> dirty;
  for (auto& f : frames_)
    if (f->dirty) dirty.push_back(f.get());
  std::sort(dirty.begin(), dirty.end(), [](Frame* a, Frame* b) { return a->no < b->no; });
  for (Frame* f : dirty) writeFrame(*f);
}

// ---- search ---------------------------------------------------------------

// In an inner node, the child holding e: the number of separators <= e.
int KeyTree::childIndex(const uint8_t* node, const uint8_t* e) const {
  int lo = 0, hi = count(node);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (std::memcmp(innerEntry(node, mid, entryLen_), e, entryLen_) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The leaf whose range holds e. On the way down, each node's separators
// (and the leaf's entries) must lie within the range its parent gives it:
// from the separator before it up to the one after it.
uint32_t KeyTree::descend(const uint8_t* e, std::vector<std::pair<uint32_t, int>>* path) {
  const size_t L = static_cast<size_t>(entryLen_);
  const uint8_t* lo = nullptr;  // bounds, in pages of this operation
  const uint8_t* hi = nullptr;
  uint8_t loCopy[kMaxEntry], hiCopy[kMaxEntry];  // entries outlive their pages here
  auto within = [&](const uint8_t* first, const uint8_t* last) {
    return (!lo || std::memcmp(first, lo, L) >= 0) && (!hi || std::memcmp(last, hi, L) < 0);
  };
  uint32_t no = hdr_.root;
  for (uint32_t level = 1; level < hdr_.height; ++level) {
    const uint8_t* p = node(no, kInner);
    const int n = count(p);
    if (n > 0 && !within(innerEntry(p, 0, L), innerEntry(p, n - 1, L))) damaged();
    int i = childIndex(p, e);
    if (path) path->push_back({no, i});
    if (i > 0) lo = static_cast<const uint8_t*>(std::memcpy(loCopy, innerEntry(p, i - 1, L), L));
    if (i < n) hi = static_cast<const uint8_t*>(std::memcpy(hiCopy, innerEntry(p, i, L), L));
    no = childAt(p, i, entryLen_);
  }
  const uint8_t* leaf = node(no, kLeaf);
  const int n = count(leaf);
  if (n > 0 && !within(leafEntry(leaf, 0, L), leafEntry(leaf, n - 1, L))) damaged();
  return no;
}

// Crossing to a neighbouring leaf: it must link back, hold entries, and
// continue the order, so that a walk can neither loop nor go backwards.
uint32_t KeyTree::stepLeaf(uint32_t from, bool forward) {
  const uint8_t* p = node(from, kLeaf);
  const uint32_t to = forward ? nextLeaf(p) : prevLeaf(p);
  if (to == 0) return 0;
  const size_t L = static_cast<size_t>(entryLen_);
  const int n = count(p);
  uint8_t edge[kMaxEntry];
  if (n == 0) damaged();
  std::memcpy(edge, leafEntry(p, forward ? n - 1 : 0, L), L);
  const uint8_t* q = node(to, kLeaf);
  const int m = count(q);
  if (m == 0 || (forward ? prevLeaf(q) : nextLeaf(q)) != from) damaged();
  const uint8_t* near = leafEntry(q, forward ? 0 : m - 1, L);
  if (forward ? std::memcmp(near, edge, L) <= 0 : std::memcmp(near, edge, L) >= 0) damaged();
  return to;
}

KeyTree::Pos KeyTree::first() {
  ++epoch_;
  uint32_t no = hdr_.root;
  for (uint32_t level = 1; level < hdr_.height; ++level) no = child0(node(no, kInner));
  const uint8_t* p = node(no, kLeaf);
  if (count(p) == 0) return Pos{};
  if (prevLeaf(p) != 0) damaged();
  return Pos{no, 0};
}

KeyTree::Pos KeyTree::last() {
  ++epoch_;
  uint32_t no = hdr_.root;
  for (uint32_t level = 1; level < hdr_.height; ++level) {
    const uint8_t* p = node(no, kInner);
    no = childAt(p, count(p), entryLen_);
  }
  const uint8_t* p = node(no, kLeaf);
  int n = count(p);
  if (n == 0) return Pos{};
  if (nextLeaf(p) != 0) damaged();
  return Pos{no, n - 1};
}

static int leafSearch(const uint8_t* p, const uint8_t* e, int L, bool upper) {
  int lo = 0, hi = count(p);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = std::memcmp(leafEntry(p, mid, L), e, L);
    if (c < 0 || (upper && c == 0)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// A place found by descending, at an edge of its leaf, is checked against
// the neighbouring leaf: separators that disagree with the leaves would
// otherwise put a search silently in the wrong place.
void KeyTree::checkPlace(uint32_t leaf, int at, const uint8_t* e, bool upper) {
  const size_t L = static_cast<size_t>(entryLen_);
  const uint8_t* p = node(leaf, kLeaf);
  const int n = count(p);
  if (at == 0 && prevLeaf(p) != 0) {
    const uint32_t before = stepLeaf(leaf, false);
    const uint8_t* q = node(before, kLeaf);
    int c = std::memcmp(leafEntry(q, count(q) - 1, L), e, L);
    if (upper ? c > 0 : c >= 0) damaged();
    p = node(leaf, kLeaf);
  }
  if (at == n && nextLeaf(p) != 0) {
    const uint32_t after = stepLeaf(leaf, true);
    int c = std::memcmp(leafEntry(node(after, kLeaf), 0, L), e, L);
    if (upper ? c <= 0 : c < 0) damaged();
  }
}

KeyTree::Pos KeyTree::bound(const uint8_t* e, bool upper) {
  ++epoch_;
  uint32_t no = descend(e, nullptr);
  const uint8_t* p = page(no);
  int i = leafSearch(p, e, entryLen_, upper);
  checkPlace(no, i, e, upper);
  if (i < count(page(no))) return Pos{no, i};
  uint32_t after = stepLeaf(no, true);
  return after ? Pos{after, 0} : Pos{};
}

KeyTree::Pos KeyTree::lowerBound(const uint8_t* e) { return bound(e, false); }
KeyTree::Pos KeyTree::upperBound(const uint8_t* e) { return bound(e, true); }

KeyTree::Pos KeyTree::next(Pos pos) {
  ++epoch_;
  if (pos.end()) return pos;
  const uint8_t* p = node(pos.leaf, kLeaf);
  if (pos.index + 1 < count(p)) return Pos{pos.leaf, pos.index + 1};
  uint32_t after = stepLeaf(pos.leaf, true);
  return after ? Pos{after, 0} : Pos{};
}

KeyTree::Pos KeyTree::prev(Pos pos) {
  ++epoch_;
  if (pos.end()) return pos;
  const uint8_t* p = node(pos.leaf, kLeaf);
  if (pos.index > 0) return Pos{pos.leaf, std::min(pos.index, count(p)) - 1};
  uint32_t no = stepLeaf(pos.leaf, false);
  if (!no) return Pos{};
  return Pos{no, count(node(no, kLeaf)) - 1};
}

const uint8_t* KeyTree::entry(Pos pos) {
  ++epoch_;
  const uint8_t* p = node(pos.leaf, kLeaf);
  if (pos.index < 0 || pos.index >= count(p)) damaged();
  return leafEntry(p, pos.index, entryLen_);
}

int KeyTree::entriesFrom(Pos pos, const uint8_t** first) {
  ++epoch_;
  const uint8_t* p = node(pos.leaf, kLeaf);
  const int n = count(p);
  if (pos.index < 0 || pos.index >= n) damaged();
  *first = leafEntry(p, pos.index, entryLen_);
  return n - pos.index;
}

// ---- changes --------------------------------------------------------------

void KeyTree::insert(const uint8_t* e) {
  ++epoch_;
  ++version_;
  const int L = entryLen_;
  std::vector<std::pair<uint32_t, int>> path;
  const uint32_t leaf = descend(e, &path);
  uint8_t* p = page(leaf);
  const int n = count(p);
  const int at = leafSearch(p, e, L, false);
  // An entry of a record being stored cannot be there already.
  if (at < n && std::memcmp(leafEntry(p, at, L), e, L) == 0) damaged();
  checkPlace(leaf, at, e, false);
  p = page(leaf);
  ++hdr_.entries;
  if (static_cast<uint32_t>(n) < leafCap()) {
    std::memmove(leafEntry(p, at + 1, L), leafEntry(p, at, L), (n - at) * L);
    std::memcpy(leafEntry(p, at, L), e, L);
    setCount(p, n + 1);
    markDirty(leaf);
    return;
  }
  std::vector<uint8_t> sep;
  uint32_t child = splitLeaf(leaf, at, e, &sep);
  // Carry the separator up, splitting full inner nodes on the way.
  while (!path.empty()) {
    auto [no, idx] = path.back();
    path.pop_back();
    if (!insertSeparator(no, idx, &sep, &child)) return;
  }
  // The root split: a new root above the two halves.
  uint32_t rootNo;
  uint8_t* root = newPage(&rootNo);
  setType(root, kInner);
  setCount(root, 1);
  setChild0(root, hdr_.root);
  std::memcpy(innerEntry(root, 0, L), sep.data(), L);
  InnerEntry::setChild(innerEntry(root, 0, L), L, child);
  hdr_.root = rootNo;
  ++hdr_.height;
}

void KeyTree::insertSorted(const uint8_t* entries, size_t n) {
  const int L = entryLen_;
  const uint32_t cap = leafCap();
  std::vector<std::pair<uint32_t, int>> path;
  uint8_t hi[kMaxEntry];
  for (size_t i = 0; i < n;) {
    const uint8_t* e = entries + i * L;
    ++epoch_;
    path.clear();
    const uint32_t leaf = descend(e, &path);
    uint8_t* p = page(leaf);
    int cnt = count(p);
    if (static_cast<uint32_t>(cnt) == cap) {
      insert(e);  // splits
      ++i;
      continue;
    }
    // The leaf's upper bound: the separator after it in the nearest parent
    // that has one (none for the last leaf).
    bool bounded = false;
    for (size_t up = path.size(); up-- > 0 && !bounded;) {
      const uint8_t* q = page(path[up].first);
      if (path[up].second < count(q)) {
        std::memcpy(hi, innerEntry(q, path[up].second, L), L);
        bounded = true;
      }
    }
    p = page(leaf);
    int at = leafSearch(p, e, L, false);
    if (at < cnt && std::memcmp(leafEntry(p, at, L), e, L) == 0) damaged();
    checkPlace(leaf, at, e, false);
    p = page(leaf);
    ++version_;
    // This entry and those after it below the bound, while the leaf has room.
    size_t j = i;
    for (;;) {
      const uint8_t* x = entries + j * L;
      std::memmove(leafEntry(p, at + 1, L), leafEntry(p, at, L), size_t(cnt - at) * L);
      std::memcpy(leafEntry(p, at, L), x, L);
      ++cnt;
      ++j;
      if (j == n || static_cast<uint32_t>(cnt) == cap) break;
      const uint8_t* y = entries + j * L;
      if (std::memcmp(y, x, L) <= 0) damaged();  // not ascending: no entries of a store
      if (bounded && std::memcmp(y, hi, L) >= 0) break;
      // After the one just put in.
      int lo = at + 1, up = cnt;
      while (lo < up) {
        const int mid = (lo + up) / 2;
        if (std::memcmp(leafEntry(p, mid, L), y, L) < 0) {
          lo = mid + 1;
        } else {
          up = mid;
        }
      }
      at = lo;
      if (at < cnt && std::memcmp(leafEntry(p, at, L), y, L) == 0) damaged();
    }
    setCount(p, cnt);
    markDirty(leaf);
    hdr_.entries += j - i;
    i = j;
  }
}

// Splits the full leaf for e, to go at `at`: the n+1 entries are shared
// out, the upper half going to a new right sibling; or, when e goes after
// every entry (bills added in date order do), the leaf stays full and e
// alone starts the sibling, so that such a key's leaves end up full, not
// half empty. Returns the sibling; *sep is its first entry, the separator
// to carry up.
uint32_t KeyTree::splitLeaf(uint32_t leaf, int at, const uint8_t* e, std::vector<uint8_t>* sep) {
  const int L = entryLen_;
  uint8_t* p = page(leaf);
  const int n = count(p);
  std::vector<uint8_t> all(size_t(n + 1) * L);
  std::memcpy(all.data(), leafEntry(p, 0, L), size_t(at) * L);
  std::memcpy(all.data() + size_t(at) * L, e, L);
  std::memcpy(all.data() + size_t(at + 1) * L, leafEntry(p, at, L), size_t(n - at) * L);
  const int keep = at == n ? n : (n + 1) / 2;
  uint32_t right;
  uint8_t* r = newPage(&right);
  p = page(leaf);
  setType(r, kLeaf);
  setCount(r, n + 1 - keep);
  std::memcpy(leafEntry(r, 0, L), all.data() + size_t(keep) * L, size_t(n + 1 - keep) * L);
  setCount(p, keep);
  std::memcpy(leafEntry(p, 0, L), all.data(), size_t(keep) * L);
  const uint32_t after = nextLeaf(p);
  setNext(r, after);
  setPrev(r, leaf);
  setNext(p, right);
  markDirty(leaf);
  if (after) {
    setPrev(page(after), right);
    markDirty(after);
  }
  sep->assign(leafEntry(r, 0, L), leafEntry(r, 0, L) + L);
  return right;
}

// Puts separator *sep with its *child into inner node `no` after child
// `idx`. False when it fits; true when the node split, *sep and *child
// then being the middle separator and the new right node, to carry up.
bool KeyTree::insertSeparator(uint32_t no, int idx, std::vector<uint8_t>* sep, uint32_t* child) {
  const int L = entryLen_;
  const size_t stride = InnerEntry::stride(L);
  uint8_t* q = page(no);
  const int m = count(q);
  // The new separator becomes separator idx+1, its child child idx+1.
  std::vector<uint8_t> slots(size_t(m + 1) * stride);
  std::memcpy(slots.data(), innerEntry(q, 0, L), size_t(idx) * stride);
  std::memcpy(slots.data() + size_t(idx) * stride, sep->data(), L);
  InnerEntry::setChild(slots.data() + size_t(idx) * stride, L, *child);
  std::memcpy(slots.data() + size_t(idx + 1) * stride, innerEntry(q, idx, L),
              size_t(m - idx) * stride);
  if (static_cast<uint32_t>(m) < innerCap()) {
    std::memcpy(innerEntry(q, 0, L), slots.data(), size_t(m + 1) * stride);
    setCount(q, m + 1);
    markDirty(no);
    return false;
  }
  // Split: the middle separator moves up; its child becomes child 0 of the
  // new right node.
  const int left = (m + 1) / 2;
  uint32_t newNo;
  uint8_t* nr = newPage(&newNo);
  q = page(no);
  setType(nr, kInner);
  const uint8_t* mid = slots.data() + size_t(left) * stride;
  setChild0(nr, InnerEntry::child(mid, L));
  const int rightCount = m - left;
  std::memcpy(innerEntry(nr, 0, L), mid + stride, size_t(rightCount) * stride);
  setCount(nr, rightCount);
  std::memcpy(innerEntry(q, 0, L), slots.data(), size_t(left) * stride);
  setCount(q, left);
  markDirty(no);
  sep->assign(mid, mid + L);
  *child = newNo;
  return true;
}

bool KeyTree::erase(const uint8_t* e) {
  ++epoch_;
  const int L = entryLen_;
  std::vector<std::pair<uint32_t, int>> path;
  uint32_t leaf = descend(e, &path);
  uint8_t* p = page(leaf);
  int n = count(p);
  int at = leafSearch(p, e, L, false);
  if (at >= n || std::memcmp(leafEntry(p, at, L), e, L) != 0) return false;
  ++version_;
  --hdr_.entries;
  std::memmove(leafEntry(p, at, L), leafEntry(p, at + 1, L), size_t(n - at - 1) * L);
  setCount(p, n - 1);
  markDirty(leaf);
  if (n - 1 > 0 || path.empty()) return true;

  // The leaf is empty: unlink it from its siblings and its parent.
  uint32_t before = prevLeaf(p), after = nextLeaf(p);
  if (before) {
    setNext(page(before), after);
    markDirty(before);
  }
  if (after) {
    setPrev(page(after), before);
    markDirty(after);
  }
  freePage(leaf);
  removeFromParents(path);
  return true;
}

// Removes the child path.back() from its inner node; a node left without
// children goes too, and a root left with one child gives way to it.
void KeyTree::removeFromParents(std::vector<std::pair<uint32_t, int>>& path) {
  const int L = entryLen_;
  const size_t stride = InnerEntry::stride(L);
  while (!path.empty()) {
    auto [no, idx] = path.back();
    path.pop_back();
    uint8_t* q = page(no);
    int m = count(q);
    if (m == 0) {
      // Its only child is gone.
      if (path.empty()) {
        // The root itself: the tree is empty again.
        uint32_t leafNo;
        uint8_t* l = newPage(&leafNo);
        setType(l, kLeaf);
        freePage(no);
        hdr_.root = leafNo;
        hdr_.height = 1;
        return;
      }
      freePage(no);
      continue;
    }
    if (idx == 0) {
      // Child 1 becomes child 0; separator 1 goes.
      setChild0(q, InnerEntry::child(innerEntry(q, 0, L), L));
      std::memmove(innerEntry(q, 0, L), innerEntry(q, 1, L), size_t(m - 1) * stride);
    } else {
      // Separator idx and child idx go.
      std::memmove(innerEntry(q, idx - 1, L), innerEntry(q, idx, L), size_t(m - idx) * stride);
    }
    setCount(q, m - 1);
    markDirty(no);
    break;
  }
  // Shrink the tree while the root has a single child.
  while (hdr_.height > 1) {
    uint8_t* root = page(hdr_.root);
    if (count(root) > 0) break;
    uint32_t only = child0(root);
    freePage(hdr_.root);
    hdr_.root = only;
    --hdr_.height;
  }
}

}  // namespace rt
