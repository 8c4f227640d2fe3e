/*
 * Keeps a sorted set of fixed-length entries, compared byte by byte, as a B+ tree in the pages of
 * one file. Page 0 is the header; the leaves hold the entries and are linked both ways, and the
 * inner nodes hold separators and child page numbers. Operations work on pages cached in frames,
 * and each public search or change starts a new epoch, which keeps the pages it touches from being
 * evicted. Changes stay in the frames and in hdr_ until the caller runs flush, writeHeader and
 * sync, though eviction may write a dirty page sooner.
 */
#include "runtime/btree.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "runtime/bytes.h"
#include "runtime/crc32c.h"
#include "runtime/fatal.h"
#include "runtime/keyed_file.h"

namespace rt {

static_assert(std::endian::native == std::endian::little, "headers are stored little endian");

namespace {

constexpr char kSignature[8] = {'H', 'T', 'B', 'K', 'E', 'Y', '0', '1'};
// The header's checksum covers bytes 0 to 251 and is stored right after them; the rest of page 0
// is outside it.
constexpr uint32_t kHeaderCrcAt = 252;
// Byte 0 of a page holds its kind. As kFree is 0, a page zeroed by newPage counts as free until
// the caller sets its kind.
constexpr uint8_t kLeaf = 1, kInner = 2, kFree = 0;
// Pages kept in memory per key file. A public operation touches at most
// about three pages per level, far fewer than this.
constexpr size_t kFrames = 64;

// Node field access over a page buffer.
uint8_t type(const uint8_t* p) { return p[0]; }
// Entries in a leaf, separators in an inner node. An inner node has one child more than its count,
// so a count of 0 still means one child.
int count(const uint8_t* p) { return get16(p + 2); }
void setCount(uint8_t* p, int n) { put16(p + 2, static_cast<uint16_t>(n)); }
// In a free page the same field links to the next free page; 0 ends either chain.
uint32_t nextLeaf(const uint8_t* p) { return get32(p + 4); }
// Leaves only: in an inner node bytes 8 to 11 hold the page number of child 0.
uint32_t prevLeaf(const uint8_t* p) { return get32(p + 8); }
void setNext(uint8_t* p, uint32_t v) { put32(p + 4, v); }
void setPrev(uint8_t* p, uint32_t v) { put32(p + 8, v); }

}  // namespace

struct KeyTree::Frame {
  uint32_t no = 0;
  bool dirty = false;
  uint64_t used = 0;   // clock value of the last touch
  uint64_t epoch = 0;  // operation of the last touch
  // The page as on disk, except that its checksum field, bytes 12 to 15, is kept zero in memory.
  alignas(8) uint8_t data[kPageSize];
};

// Reads nothing: load, initEmpty or bulkLoad has to set the header before the tree is searched or
// changed.
KeyTree::KeyTree(std::unique_ptr<File> file, std::string name, int entryLen)
    : file_(std::move(file)), name_(std::move(name)), entryLen_(entryLen) {}

// Writes nothing back: frames still dirty are lost unless flush ran before. It is defined here
// because Frame is a complete type only in this file.
KeyTree::~KeyTree() = default;

// ---- header ---------------------------------------------------------------

int KeyTree::load() {
  // A file that is too short or fails a check is reported by the return value, while a read error
  // is fatal. hdr_ is assigned last, so a rejected file leaves the old header in place.
  uint8_t buf[kPageSize];
  size_t got = 0;
  if (int err = file_->read(buf, kPageSize, 0, &got)) fatalError(kDiskError, err, name_);
  if (got < kPageSize) return kInvalidKeyFile;
  if (std::memcmp(buf, kSignature, 8) != 0) return kInvalidKeyFile;
  // Checked before the fields are taken over, so a half-written header is not mistaken for a good
  // one.
  if (crc32c(buf, kHeaderCrcAt) != get32(buf + kHeaderCrcAt)) return kInvalidKeyFile;
  if (get32(buf + 8) != kPageSize) return kInvalidKeyFile;
  KeyHeader h;
  h.entryLen = get32(buf + 12);
  h.keyNumber = get32(buf + 16);
  h.flags = get32(buf + 20);
  h.componentCount = get32(buf + 24);
  std::memcpy(h.components, buf + 28, 12);
  h.stamp = get64(buf + 40);
  h.state = get32(buf + 48);
  h.root = get32(buf + 52);
  h.pageCount = get32(buf + 56);
  h.freePage = get32(buf + 60);
  h.entries = get64(buf + 64);
  h.height = get32(buf + 72);
  h.maxSeq = get64(buf + 80);
  h.slotCount = get32(buf + 88);
  h.freeRecord = get32(buf + 92);
  h.liveRecords = get64(buf + 96);
  hdr_ = h;
  return 0;
}

// The offsets must match those in load. Bytes 76 to 79 stay zero, which puts the 64-bit maxSeq at
// a multiple of 8. The checksum comes last, as it covers all the fields before it.
void KeyTree::writeHeader() {
  uint8_t buf[kPageSize] = {};
  std::memcpy(buf, kSignature, 8);
  put32(buf + 8, kPageSize);
  put32(buf + 12, hdr_.entryLen);
  put32(buf + 16, hdr_.keyNumber);
  put32(buf + 20, hdr_.flags);
  put32(buf + 24, hdr_.componentCount);
  std::memcpy(buf + 28, hdr_.components, 12);
  put64(buf + 40, hdr_.stamp);
  put32(buf + 48, hdr_.state);
  put32(buf + 52, hdr_.root);
  put32(buf + 56, hdr_.pageCount);
  put32(buf + 60, hdr_.freePage);
  put64(buf + 64, hdr_.entries);
  put32(buf + 72, hdr_.height);
  put64(buf + 80, hdr_.maxSeq);
  put32(buf + 88, hdr_.slotCount);
  put32(buf + 92, hdr_.freeRecord);
  put64(buf + 96, hdr_.liveRecords);
  put32(buf + kHeaderCrcAt, crc32c(buf, kHeaderCrcAt));
  if (int err = file_->write(buf, kPageSize, 0)) fatalError(kDiskError, err, name_);
}

// Covers only what was already handed to the file; dirty frames and the header need flush and
// writeHeader first.
void KeyTree::sync() {
  if (int err = file_->sync()) fatalError(kDiskError, err, name_);
}

// ---- pages ----------------------------------------------------------------

void KeyTree::readInto(uint32_t no, uint8_t* buf) {
  size_t got = 0;
  // Page 0 is the header and 0 also means "no page", so a link to it, or to a page past the count,
  // is a damaged file.
  if (no == 0 || no >= hdr_.pageCount) fatalError(kInvalidKeyFile, 0, name_);
  if (int err = file_->read(buf, kPageSize, uint64_t{no} * kPageSize, &got))
    fatalError(kDiskError, err, name_);
  if (got < kPageSize) fatalError(kInvalidKeyFile, 0, name_);
  // The checksum was computed with its own field zero, so the field is saved and cleared before
  // the page is checked. It stays zero in the frame.
  uint32_t stored = get32(buf + 12);
  put32(buf + 12, 0);
  if (crc32c(buf, kPageSize) != stored) fatalError(kInvalidKeyFile, 0, name_);
}

// Writes `pages` consecutive pages from buf, setting their checksums.
void KeyTree::writeRaw(uint32_t no, uint8_t* buf, uint32_t pages) {
  for (uint32_t i = 0; i < pages; ++i) {
    uint8_t* p = buf + size_t{i} * kPageSize;
    put32(p + 12, 0);
    put32(p + 12, crc32c(p, kPageSize));
  }
  if (int err = file_->write(buf, size_t{pages} * kPageSize, uint64_t{no} * kPageSize))
    fatalError(kDiskError, err, name_);
  // Clears the field again, so the buffer looks as it does after readInto.
  for (uint32_t i = 0; i < pages; ++i) put32(buf + size_t{i} * kPageSize + 12, 0);
}

void KeyTree::writeFrame(Frame& f) {
  writeRaw(f.no, f.data, 1);
  f.dirty = false;
}

// A frame for page `no`: a new one while there are fewer than kFrames, else
// the least recently used one not touched by the running operation.
KeyTree::Frame* KeyTree::claim(uint32_t no) {
  // The frame's data is not filled here: the caller must read the page into it or clear it.
  ++clock_;
  Frame* f = nullptr;
  if (frames_.size() < kFrames) {
    frames_.push_back(std::make_unique<Frame>());
    f = frames_.back().get();
  } else {
    // Frames of the current epoch are passed over, since the running operation may hold pointers
    // into them. One candidate must remain, which is why an operation has to touch fewer than
    // kFrames pages.
    for (auto& c : frames_)
      if (c->epoch != epoch_ && (!f || c->used < f->used)) f = c.get();
    // The old page's changes exist only in this frame, so they are written before it is given to
    // another page.
    if (f->dirty) writeFrame(*f);
    map_.erase(f->no);
  }
  if (f == last_) last_ = nullptr;
  f->no = no;
  f->dirty = false;
  f->used = clock_;
  f->epoch = epoch_;
  map_[no] = f;
  return f;
}

// The pointer stays good for the running operation; a later one may give the frame to another
// page. A hit refreshes both clock and epoch, which protects the page from claim.
uint8_t* KeyTree::page(uint32_t no) {
  // Repeated steps within one leaf ask for the same page, and this saves them the map lookup.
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
#define DIRTY(no) (map_.at(no)->dirty = true)

uint8_t* KeyTree::newPage(uint32_t* no) {
  if (hdr_.freePage) {
    *no = hdr_.freePage;
    uint8_t* p = page(*no);
    // A page on the free list that is not marked free means the list is damaged; handing it out
    // would overwrite live entries.
    if (type(p) != kFree) fatalError(kInvalidKeyFile, 0, name_);
    hdr_.freePage = nextLeaf(p);
  } else {
    *no = hdr_.pageCount++;
    claim(*no);  // nothing on disk to read yet
  }
  uint8_t* p = map_.at(*no)->data;
  // Clears the old links and count too, so the caller sets only the fields that are not zero.
  std::memset(p, 0, kPageSize);
  DIRTY(*no);
  return p;
}

// Puts the page at the head of the free list; the file does not shrink. With 9 at the head,
// freeing 5 links 5 to 9, and newPage then gives 5 first and 9 after it.
void KeyTree::freePage(uint32_t no) {
  uint8_t* p = page(no);
  std::memset(p, 0, kPageSize);
  p[0] = kFree;
  setNext(p, hdr_.freePage);
  hdr_.freePage = no;
  DIRTY(no);
}

// Writes in page order, so the file is passed over once from front to back. The header is not
// written here, though hdr_ may have changed with the pages.
void KeyTree::flush() {
  std::vector<Frame*> dirty;
  for (auto& f : frames_)
    if (f->dirty) dirty.push_back(f.get());
  std::sort(dirty.begin(), dirty.end(), [](Frame* a, Frame* b) { return a->no < b->no; });
  for (Frame* f : dirty) writeFrame(*f);
}

// ---- building -------------------------------------------------------------

void KeyTree::initEmpty(const KeyHeader& base) { bulkLoad(base, nullptr, 0); }

// Builds the tree from the leaves up and writes its pages straight to the file, past the frames.
// The n entries must be in ascending byte order without duplicates, since they are neither sorted
// nor checked. The header is set only in memory; the caller writes it. With n = 0, as from
// initEmpty, entries may be null and the tree is one empty leaf.
void KeyTree::bulkLoad(const KeyHeader& base, const uint8_t* entries, uint64_t n) {
  // The frames belong to the tree being replaced, so they are dropped without being written.
  frames_.clear();
  map_.clear();
  last_ = nullptr;
  hdr_ = base;
  hdr_.entries = n;
  hdr_.freePage = 0;
  const uint32_t L = static_cast<uint32_t>(entryLen_);
  const uint32_t lcap = leafCap(), icap = innerCap();

  // Pages are written in batches through one buffer.
  constexpr uint32_t kBatch = 64;
  std::vector<uint8_t> buf(size_t{kBatch} * kPageSize);
  // nextPage is the number the next emit will use, so callers read it before calling emit. It
  // starts at 1, after the header.
  uint32_t batchStart = 1, inBatch = 0, nextPage = 1;
  auto emit = [&]() -> uint8_t* {
    // A full batch is written and its buffer reused, so a page must be complete before the next
    // emit.
    if (inBatch == kBatch) {
      writeRaw(batchStart, buf.data(), inBatch);
      batchStart += inBatch;
      inBatch = 0;
    }
    uint8_t* p = buf.data() + size_t{inBatch++} * kPageSize;
    std::memset(p, 0, kPageSize);
    ++nextPage;
    return p;
  };
  auto drain = [&]() {
    if (inBatch) writeRaw(batchStart, buf.data(), inBatch);
    batchStart += inBatch;
    inBatch = 0;
  };

  // Leaves, full, linked both ways. Each level is remembered as its pages
  // and their first entries.
  std::vector<uint32_t> level;
  std::vector<uint8_t> firsts;
  // Rounded up, with at least one leaf: were lcap 100, 250 entries would make leaves of 100, 100
  // and 50.
  uint64_t leaves = n == 0 ? 1 : (n + lcap - 1) / lcap;
  for (uint64_t i = 0; i < leaves; ++i) {
    uint32_t no = nextPage;
    uint8_t* p = emit();
    p[0] = kLeaf;
    uint64_t from = i * lcap, to = std::min<uint64_t>(n, from + lcap);
    setCount(p, static_cast<int>(to - from));
    // The leaves take consecutive page numbers, so both neighbours are known before the next leaf
    // is built.
    setPrev(p, i == 0 ? 0 : no - 1);
    setNext(p, i + 1 == leaves ? 0 : no + 1);
    if (to > from) std::memcpy(p + 16, entries + from * L, (to - from) * L);
    level.push_back(no);
    if (to > from)
      firsts.insert(firsts.end(), entries + from * L, entries + from * L + L);
    else
      firsts.resize(firsts.size() + L);
  }
  uint32_t height = 1;
  while (level.size() > 1) {
    std::vector<uint32_t> up;
    std::vector<uint8_t> upFirsts;
    const size_t per = icap + 1;  // children per inner node
    for (size_t i = 0; i < level.size();) {
      // If per were 5 and 6 children were left, end would be 5 with one over; it steps back to 4,
      // and the nodes get 4 and 2 children.
      size_t end = std::min(level.size(), i + per);
      // Avoid a last node with a single child.
      if (level.size() - end == 1) --end;
      uint32_t no = nextPage;
      uint8_t* p = emit();
      p[0] = kInner;
      setCount(p, static_cast<int>(end - i - 1));
      // Child 0 has no separator in this node; its first entry goes up through upFirsts, to
      // separate this node from the one on its left.
      put32(p + 8, level[i]);
      for (size_t c = i + 1; c < end; ++c) {
        uint8_t* slot = p + 16 + (c - i - 1) * (L + 4);
        // The separator before a child is the first entry beneath that child, which childIndex
        // relies on when it sends equal entries right.
        std::memcpy(slot, firsts.data() + c * L, L);
        put32(slot + L, level[c]);
      }
      up.push_back(no);
      upFirsts.insert(upFirsts.end(), firsts.data() + i * L, firsts.data() + i * L + L);
      i = end;
    }
    level.swap(up);
    firsts.swap(upFirsts);
    ++height;
  }
  drain();
  hdr_.root = level[0];
  hdr_.pageCount = nextPage;
  hdr_.height = height;
  ++version_;
}

// ---- search ---------------------------------------------------------------

// In an inner node, the child holding e: the number of separators <= e.
int KeyTree::childIndex(const uint8_t* node, const uint8_t* e) const {
  int lo = 0, hi = count(node);
  const size_t stride = entryLen_ + 4;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    // An entry equal to a separator lies in the child to its right. With separators 10, 20 and 30,
    // 20 gives child 2 and 5 gives child 0.
    if (std::memcmp(node + 16 + mid * stride, e, entryLen_) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// A slot is a separator followed by the child to its right, so child i is found in slot i - 1, and
// child 0 in the node's head.
static uint32_t childAt(const uint8_t* node, int i, int L) {
  return i == 0 ? get32(node + 8) : get32(node + 16 + (i - 1) * (L + 4) + L);
}

// Walks from the root to the leaf where e is or would be. The path, if wanted, gets each inner
// node with the child index taken, the leaf's parent last; it stays empty when the root is a leaf.
uint32_t KeyTree::descend(const uint8_t* e, std::vector<std::pair<uint32_t, int>>* path) {
  uint32_t no = hdr_.root;
  for (uint32_t level = 1; level < hdr_.height; ++level) {
    const uint8_t* p = page(no);
    if (type(p) != kInner) fatalError(kInvalidKeyFile, 0, name_);
    int i = childIndex(p, e);
    if (path) path->push_back({no, i});
    no = childAt(p, i, entryLen_);
  }
  if (type(page(no)) != kLeaf) fatalError(kInvalidKeyFile, 0, name_);
  return no;
}

KeyTree::Pos KeyTree::first() {
  ++epoch_;
  uint32_t no = hdr_.root;
  for (uint32_t level = 1; level < hdr_.height; ++level) no = get32(page(no) + 8);
  // erase removes emptied leaves except a root leaf, so an empty leaf here means an empty tree.
  if (count(page(no)) == 0) return Pos{};
  return Pos{no, 0};
}

KeyTree::Pos KeyTree::last() {
  ++epoch_;
  uint32_t no = hdr_.root;
  for (uint32_t level = 1; level < hdr_.height; ++level) {
    const uint8_t* p = page(no);
    no = childAt(p, count(p), entryLen_);
  }
  int n = count(page(no));
  if (n == 0) return Pos{};
  return Pos{no, n - 1};
}

// Gives the index of the first entry not below e or, with upper, of the first above it. Among 10,
// 20 and 30, 20 gives 1, or 2 with upper; 40 gives 3, the count, both ways.
static int leafSearch(const uint8_t* p, const uint8_t* e, int L, bool upper) {
  int lo = 0, hi = count(p);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = std::memcmp(p + 16 + mid * L, e, L);
    if (c < 0 || (upper && c == 0)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

KeyTree::Pos KeyTree::lowerBound(const uint8_t* e) {
  ++epoch_;
  uint32_t no = descend(e, nullptr);
  const uint8_t* p = page(no);
  int i = leafSearch(p, e, entryLen_, false);
  if (i < count(p)) return Pos{no, i};
  // The entries of the next leaf are all above e, or descend would have gone there, so its first
  // one is the answer.
  return nextLeaf(p) ? Pos{nextLeaf(p), 0} : Pos{};
}

KeyTree::Pos KeyTree::upperBound(const uint8_t* e) {
  ++epoch_;
  uint32_t no = descend(e, nullptr);
  const uint8_t* p = page(no);
  int i = leafSearch(p, e, entryLen_, true);
  if (i < count(p)) return Pos{no, i};
  // Differs from lowerBound only when e itself is present: that entry is passed over.
  return nextLeaf(p) ? Pos{nextLeaf(p), 0} : Pos{};
}

KeyTree::Pos KeyTree::next(Pos pos) {
  ++epoch_;
  if (pos.end()) return pos;
  const uint8_t* p = page(pos.leaf);
  if (pos.index + 1 < count(p)) return Pos{pos.leaf, pos.index + 1};
  return nextLeaf(p) ? Pos{nextLeaf(p), 0} : Pos{};
}

// From the end this stays at the end; to walk backwards, start with last().
KeyTree::Pos KeyTree::prev(Pos pos) {
  ++epoch_;
  if (pos.end()) return pos;
  const uint8_t* p = page(pos.leaf);
  if (pos.index > 0) return Pos{pos.leaf, pos.index - 1};
  uint32_t no = prevLeaf(p);
  if (!no) return Pos{};
  // A linked leaf with a neighbour is not empty, so the index is at least 0.
  return Pos{no, count(page(no)) - 1};
}

// The pointer leads into a frame, and a later operation may reuse that frame: copy the entry if it
// must last longer.
const uint8_t* KeyTree::entry(Pos pos) {
  ++epoch_;
  const uint8_t* p = page(pos.leaf);
  if (type(p) != kLeaf || pos.index >= count(p)) fatalError(kInvalidKeyFile, 0, name_);
  return p + 16 + pos.index * entryLen_;
}

// ---- changes --------------------------------------------------------------

void KeyTree::insert(const uint8_t* e) {
  ++epoch_;
  ++version_;
  const int L = entryLen_;
  std::vector<std::pair<uint32_t, int>> path;
  uint32_t leaf = descend(e, &path);
  uint8_t* p = page(leaf);
  int n = count(p);
  int at = leafSearch(p, e, L, false);
  // A duplicate leaves pages and entry count as they were, but version_ has already moved.
  if (at < n && std::memcmp(p + 16 + at * L, e, L) == 0) return;  // already there
  ++hdr_.entries;
  if (static_cast<uint32_t>(n) < leafCap()) {
    std::memmove(p + 16 + (at + 1) * L, p + 16 + at * L, (n - at) * L);
    std::memcpy(p + 16 + at * L, e, L);
    setCount(p, n + 1);
    DIRTY(leaf);
    return;
  }

  // Split the full leaf: the n+1 entries are shared out, the upper half
  // going to a new right sibling.
  std::vector<uint8_t> all(size_t(n + 1) * L);
  std::memcpy(all.data(), p + 16, size_t(at) * L);
  std::memcpy(all.data() + size_t(at) * L, e, L);
  std::memcpy(all.data() + size_t(at + 1) * L, p + 16 + at * L, size_t(n - at) * L);
  // Were the leaf full at 4 entries, the 5 would be shared out as 2 on the left and 3 on the
  // right.
  int keep = (n + 1) / 2;
  uint32_t right;
  uint8_t* r = newPage(&right);
  p = page(leaf);
  r[0] = kLeaf;
  setCount(r, n + 1 - keep);
  std::memcpy(r + 16, all.data() + size_t(keep) * L, size_t(n + 1 - keep) * L);
  setCount(p, keep);
  std::memcpy(p + 16, all.data(), size_t(keep) * L);
  // Read before the leaf's link is overwritten: the new leaf goes between the old one and this
  // neighbour, whose back link must follow.
  uint32_t after = nextLeaf(p);
  setNext(r, after);
  setPrev(r, leaf);
  setNext(p, right);
  DIRTY(leaf);
  if (after) {
    uint8_t* a = page(after);
    setPrev(a, right);
    DIRTY(after);
  }

  // Carry the separator up, splitting full inner nodes on the way.
  std::vector<uint8_t> sep(r + 16, r + 16 + L);
  uint32_t child = right;
  const size_t stride = L + 4;
  while (!path.empty()) {
    auto [no, idx] = path.back();
    path.pop_back();
    uint8_t* q = page(no);
    int m = count(q);
    // The new separator becomes separator idx+1, its child child idx+1.
    std::vector<uint8_t> slots(size_t(m + 1) * stride);
    // The child that split is child idx, so the new slot goes in at idx and the later ones move up
    // by one.
    std::memcpy(slots.data(), q + 16, size_t(idx) * stride);
    std::memcpy(slots.data() + size_t(idx) * stride, sep.data(), L);
    put32(slots.data() + size_t(idx) * stride + L, child);
    std::memcpy(slots.data() + size_t(idx + 1) * stride, q + 16 + idx * stride,
                size_t(m - idx) * stride);
    if (static_cast<uint32_t>(m) < innerCap()) {
      std::memcpy(q + 16, slots.data(), size_t(m + 1) * stride);
      setCount(q, m + 1);
      DIRTY(no);
      return;
    }
    // Split: the middle separator moves up; its child becomes child 0 of
    // the new right node.
    int left = (m + 1) / 2;
    uint32_t newNo;
    uint8_t* nr = newPage(&newNo);
    q = page(no);
    nr[0] = kInner;
    const uint8_t* mid = slots.data() + size_t(left) * stride;
    put32(nr + 8, get32(mid + L));
    // With m = 4 there are 5 slots and left is 2: slots 0 and 1 stay, slot 2 goes up, and slots 3
    // and 4 go right. Unlike a leaf's separator, the middle one is kept in neither half.
    int rightCount = m - left;
    std::memcpy(nr + 16, mid + stride, size_t(rightCount) * stride);
    setCount(nr, rightCount);
    std::memcpy(q + 16, slots.data(), size_t(left) * stride);
    setCount(q, left);
    DIRTY(no);
    sep.assign(mid, mid + L);
    child = newNo;
  }
  // The root split: a new root above the two halves.
  uint32_t rootNo;
  // Reached when the old root itself was split, be it leaf or inner node. The old root kept its
  // page number as the left half, so it becomes child 0.
  uint8_t* root = newPage(&rootNo);
  root[0] = kInner;
  setCount(root, 1);
  put32(root + 8, hdr_.root);
  std::memcpy(root + 16, sep.data(), L);
  put32(root + 16 + L, child);
  hdr_.root = rootNo;
  ++hdr_.height;
}

// Returns false, with nothing changed, when the entry is absent. Leaves are not merged when they
// run low; a leaf goes only once it is empty.
bool KeyTree::erase(const uint8_t* e) {
  ++epoch_;
  const int L = entryLen_;
  std::vector<std::pair<uint32_t, int>> path;
  uint32_t leaf = descend(e, &path);
  uint8_t* p = page(leaf);
  int n = count(p);
  int at = leafSearch(p, e, L, false);
  if (at >= n || std::memcmp(p + 16 + at * L, e, L) != 0) return false;
  ++version_;
  --hdr_.entries;
  std::memmove(p + 16 + at * L, p + 16 + (at + 1) * L, size_t(n - at - 1) * L);
  setCount(p, n - 1);
  DIRTY(leaf);
  // A root leaf may stay empty: it is the empty tree.
  if (n - 1 > 0 || path.empty()) return true;

  // The leaf is empty: unlink it from its siblings and its parent.
  uint32_t before = prevLeaf(p), after = nextLeaf(p);
  if (before) {
    setNext(page(before), after);
    DIRTY(before);
  }
  if (after) {
    setPrev(page(after), before);
    DIRTY(after);
  }
  // Clears the page, so its neighbours had to be read and joined first.
  freePage(leaf);
  removeFromParents(path);
  return true;
}

// Removes the child path.back() from its inner node; a node left without
// children goes too, and a root left with one child gives way to it.
void KeyTree::removeFromParents(std::vector<std::pair<uint32_t, int>>& path) {
  const int L = entryLen_;
  const size_t stride = L + 4;
  while (!path.empty()) {
    auto [no, idx] = path.back();
    path.pop_back();
    uint8_t* q = page(no);
    int m = count(q);
    // No separators means a single child, the one being removed, so this node goes as well and the
    // loop carries on with its parent.
    if (m == 0) {
      // Its only child is gone.
      if (path.empty()) {
        // The root itself: the tree is empty again.
        uint32_t leafNo;
        // Taken before the old root is freed, so the new leaf gets a different page.
        uint8_t* l = newPage(&leafNo);
        l[0] = kLeaf;
        freePage(no);
        hdr_.root = leafNo;
        hdr_.height = 1;
        return;
      }
      freePage(no);
      continue;
    }
    // With three separators and idx 2, slot 1 goes and slot 2 moves into its place, leaving
    // children 0, 1 and 3.
    if (idx == 0) {
      // Child 1 becomes child 0; separator 1 goes.
      put32(q + 8, get32(q + 16 + L));
      std::memmove(q + 16, q + 16 + stride, size_t(m - 1) * stride);
    } else {
      // Separator idx and child idx go.
      std::memmove(q + 16 + (idx - 1) * stride, q + 16 + idx * stride, size_t(m - idx) * stride);
    }
    setCount(q, m - 1);
    DIRTY(no);
    break;
  }
  // Shrink the tree while the root has a single child.
  while (hdr_.height > 1) {
    uint8_t* root = page(hdr_.root);
    if (count(root) > 0) break;
    // Read before freePage clears the root. The child may itself have a single child, hence the
    // loop; each round takes one level off the height that descend counts by.
    uint32_t only = get32(root + 8);
    freePage(hdr_.root);
    hdr_.root = only;
    --hdr_.height;
  }
}

#undef DIRTY

}  // namespace rt
