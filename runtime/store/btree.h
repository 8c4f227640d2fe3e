// A key file: a B+tree of fixed-length entries in 4 KiB pages.
//
// Its header, pages and entries are described in disk_format.h (KeyHeader,
// NodeHeader, KeyEntry, InnerEntry).
// Pages are cached and written back when evicted or flushed; the key file is
// synced only when it is closed or rebuilt (the data file is the
// truth, and a key file not closed cleanly is rebuilt from it).
// Deleting never merges pages: an emptied page is unlinked and freed, so
// every leaf holds at least one entry and stepping is O(1) amortised.
// Every field of the header is checked before it is used: the header against
// the file's size (checkShape), each page as it is read (counts against
// capacity, page numbers against the page count, entries in order), and each
// page against its place in the tree (bounds from its parent, links to its
// neighbours).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/store/disk_format.h"
#include "runtime/store/env.h"
#include "runtime/store/status.h"

namespace rt {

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
  // The entries of p's leaf from p on, one after another (entry length
  // apart) from *first: their count, at least 1. Valid until the next call
  // on the tree.
  int entriesFrom(Pos p, const uint8_t** first);
  bool empty() { return hdr_.entries == 0; }

  void insert(const uint8_t* e);
  // Inserts n entries, ascending, none there yet: as n inserts would, but
  // those that go to one leaf are put there after one descent.
  void insertSorted(const uint8_t* entries, size_t n);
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
  uint32_t leafCap() const { return (kPageSize - NodeHeader::kSize) / entryLen_; }
  uint32_t innerCap() const {
    return (kPageSize - NodeHeader::kSize) / InnerEntry::stride(entryLen_);
  }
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
