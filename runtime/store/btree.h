// A key file: a B+tree of fixed-length entries in 4 KiB pages.
//
// An entry is a byte string compared with memcmp: the key value, encoded so
// that bytes sort like the values, then the record number; so every entry is
// unique and equal values follow in record-number order.
//
// Page 0 holds the header (KeyHeader); the tree pages follow:
//   offset size
//   0      1    type: 1 leaf, 2 internal, 0 free
//   1      1    0
//   2      2    number of entries (leaf) or separators (internal)
//   4      4    leaf: next leaf (0 none); free page: next free page
//   8      4    leaf: previous leaf (0 none); internal: child 0
//   12     4    CRC-32C of the page with this field zero
//   16     -    leaf: the entries, ascending
//                internal: separator i then child i, for i = 1..count; the
//                separator is the first entry of its child, and child i
//                holds the entries from separator i up to separator i+1.
// Pages are cached and written back when evicted or flushed; the key file is
// synced only when it is closed or rebuilt (the data file is the
// truth, and a key file not closed cleanly is rebuilt from it).
// Deleting never merges pages: an emptied page is unlinked and freed, so
// every leaf holds at least one entry and stepping is O(1) amortised.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/store/env.h"
#include "runtime/store/status.h"

namespace rt {

inline constexpr uint32_t kPageSize = 4096;
inline constexpr uint32_t kNodeHeader = 16;  // a tree page's bytes before its entries

// The key file header, page 0:
//   offset size
//   0      8    signature "HTBKEY01"
//   8      4    page size
//   12     4    entry length (bytes)
//   16     4    key number (1-based)
//   20     4    flags: 1 duplicates allowed
//   24     4    number of components
//   28     12   per component: field index, integer digits, places (1 byte
//                each, 4 components)
//   40     8    stamp: the data file generation the tree belongs to
//   48     4    state: 1 closed cleanly (anything else is stale)
//   52     4    root page
//   56     4    pages in the file (with page 0)
//   60     4    first free page (0 none)
//   64     8    entries
//   72     4    height (1: the root is a leaf)
//   76     4    0
//   The data file's derived state at the last clean close:
//   80     8    highest record-copy sequence number
//   88     4    record slots in use (the file's logical end)
//   92     4    most recently deleted record (head of the free list)
//   96     8    live records
//   104    8    the data file's history identifier the tree was built from
//                (with the stamp: the exact state of the data file)
//   112    140  0
//   252    4    CRC-32C of bytes 0..251
// Every field is checked before it is used: the header against the file's
// size (checkShape), each page as it is read (counts against capacity, page
// numbers against the page count, entries in order), and each page against
// its place in the tree (bounds from its parent, links to its neighbours).
struct KeyHeader {
  uint32_t entryLen = 0;
  uint32_t keyNumber = 0;
  uint32_t flags = 0;
  uint32_t componentCount = 0;
  uint8_t components[4][3] = {};
  uint64_t stamp = 0;
  uint32_t state = 0;
  uint32_t root = 0;
  uint32_t pageCount = 0;
  uint32_t freePage = 0;
  uint64_t entries = 0;
  uint32_t height = 0;
  uint64_t maxSeq = 0;
  uint32_t slotCount = 0;
  uint32_t freeRecord = 0;
  uint64_t liveRecords = 0;
  uint64_t history = 0;
};
inline constexpr uint32_t kStateClean = 1;
inline constexpr uint32_t kStateStale = 0;  // written over or found damaged: rebuild
inline constexpr uint32_t kMaxHeight = 16;  // far above what 2^32 pages can need

class KeyTree {
 public:
  // A place in the order: an entry of a leaf; leaf 0 is past either end.
  struct Pos {
    uint32_t leaf = 0;
    int index = 0;
    bool end() const { return leaf == 0; }
  };

  KeyTree(std::unique_ptr<File> file, std::string name, int entryLen);
  ~KeyTree();

  // Reads and checks the header: ok, 38 (too short, no signature, bad
  // checksum), or 90 when the file cannot be read.
  Status load();
  // Checks the loaded header's tree fields against the file: root, page
  // count, free page and height. Ok, 38, or 90 when the file's size cannot
  // be had.
  Status checkShape();
  // A page or entry found damaged: the file is marked stale on disk, so that
  // the next OPEN rebuilds it, and the operation fails with 38.
  [[noreturn]] void damaged();
  // Whether damaged() marks the file (not when only checking it).
  void setMarkDamaged(bool mark) { markDamaged_ = mark; }
  // Reads every page reachable from the root and checks the tree whole:
  // levels, bounds, leaf links both ways and the entry count. Calls `visit`
  // for every entry in order. Damage ends it through damaged().
  void verify(const std::function<void(const uint8_t*)>& visit);
  KeyHeader& header() { return hdr_; }
  // A new tree: the header and one empty root leaf (not synced).
  void initEmpty(const KeyHeader& base);
  // A new tree holding `n` sorted entries, written straight to the file.
  void bulkLoad(const KeyHeader& base, const uint8_t* entries, uint64_t n);

  // Writes back every dirty page (no sync).
  void flush();
  // Writes the header (no sync).
  void writeHeader();
  void sync();
  const std::string& name() const { return name_; }

  Pos first();
  Pos last();
  Pos lowerBound(const uint8_t* e);  // first entry >= e
  Pos upperBound(const uint8_t* e);  // first entry > e
  Pos next(Pos p);
  Pos prev(Pos p);
  Pos prevOrLast(Pos p) { return p.end() ? last() : prev(p); }
  const uint8_t* entry(Pos p);  // valid until the next call on the tree
  bool empty() { return hdr_.entries == 0; }

  void insert(const uint8_t* e);
  bool erase(const uint8_t* e);
  // Changes on every insert and erase: cached positions are stale.
  uint64_t version() const { return version_; }

 private:
  struct Frame;
  Frame* claim(uint32_t no);
  uint8_t* page(uint32_t no);
  uint8_t* newPage(uint32_t* no);
  void freePage(uint32_t no);
  void writeFrame(Frame& f);
  void readInto(uint32_t no, uint8_t* buf);
  void writeRaw(uint32_t no, uint8_t* buf, uint32_t pages);
  void encodeHeader(uint8_t* buf) const;
  uint32_t leafCap() const { return (kPageSize - kNodeHeader) / entryLen_; }
  uint32_t innerCap() const { return (kPageSize - kNodeHeader) / (entryLen_ + 4); }
  void markDirty(uint32_t no);
  int childIndex(const uint8_t* node, const uint8_t* e) const;
  uint32_t descend(const uint8_t* e, std::vector<std::pair<uint32_t, int>>* path);
  // Page `no` fetched as a node of `type` (leaf or internal), or damaged().
  const uint8_t* node(uint32_t no, uint8_t type);
  // A page as read from disk: its type, count, links and order.
  bool soundPage(uint32_t no, const uint8_t* p) const;
  // The leaf after (or before) `from`, checked against it.
  uint32_t stepLeaf(uint32_t from, bool forward);
  void checkPlace(uint32_t leaf, int at, const uint8_t* e, bool upper);
  Pos bound(const uint8_t* e, bool upper);
  void removeFromParents(std::vector<std::pair<uint32_t, int>>& path);
  uint32_t splitLeaf(uint32_t leaf, int at, const uint8_t* e, std::vector<uint8_t>* sep);
  bool insertSeparator(uint32_t no, int idx, std::vector<uint8_t>* sep, uint32_t* child);

  std::unique_ptr<File> file_;
  std::string name_;
  int entryLen_;
  KeyHeader hdr_;
  uint64_t version_ = 0;
  uint64_t epoch_ = 0;  // public operation count: pages touched in this one stay cached
  uint64_t clock_ = 0;
  std::vector<std::unique_ptr<Frame>> frames_;
  std::unordered_map<uint32_t, Frame*> map_;
  Frame* last_ = nullptr;  // the page fetched last, the likeliest next
  bool markDamaged_ = true;
};

}  // namespace rt
