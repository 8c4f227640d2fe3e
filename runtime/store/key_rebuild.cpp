// BUILD: the key files anew from one pass over the data file.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/store/keyed_file_internal.h"

namespace rt {

// Sorts n entries of length L, given in record-number order, by their key
// value (KeyEntry::valueSize(L) bytes), keeping record-number order among equal
// values: a stable LSD radix sort, skipping bytes every entry shares.
void sortEntries(std::vector<uint8_t>& v, size_t n, int L) {
  std::vector<uint8_t> tmp(v.size());
  for (int b = static_cast<int>(KeyEntry::valueSize(L)) - 1; b >= 0; --b) {
    size_t counts[257] = {};
    for (size_t i = 0; i < n; ++i) ++counts[v[i * L + b] + 1];
    if (std::any_of(counts + 1, counts + 257, [n](size_t c) { return c == n; })) continue;
    for (int c = 1; c < 257; ++c) counts[c] += counts[c - 1];
    for (size_t i = 0; i < n; ++i) std::memcpy(&tmp[counts[v[i * L + b]]++ * L], &v[i * L], L);
    v.swap(tmp);
  }
}

namespace {

// What one pass over the data file's slots finds.
struct Scan {
  std::vector<std::vector<uint8_t>> entries;           // per key, in record order
  std::vector<size_t> counts;                          // entries per key
  std::vector<std::pair<uint64_t, uint32_t>> deleted;  // (sequence, record)
  std::vector<std::pair<uint32_t, uint32_t>> links;    // (record, link)
  std::vector<BadCopy> bad;                            // written copies that are not valid
  uint64_t maxSeq = 0, live = 0;
  uint32_t lastValid = 0;
};

// Adds slot `rec` (held in `s`) to the scan; `holes` counts the slots before
// it that had no valid copy.
void scanSlot(KeyedFile::Impl& m, uint32_t rec, const uint8_t* s, uint32_t* holes, Scan* r,
              std::vector<int64_t>& units) {
  Copy copies[2];
  bool damaged = false;
  const int c = m.decodeSlot(rec, s, copies, &damaged);
  if (damaged) {
    // Whether it is damage or the store a crash cut short is decided once
    // the whole file has been read.
    for (int i = 0; i < 2; ++i) {
      if (copies[i].seq != 0 && !copies[i].valid)
        r->bad.push_back({rec, i, copies[i].seq, copies[1 - i].valid ? copies[1 - i].seq : 0,
                          m.format.splits(rec, i)});
    }
  }
  if (c < 0) {
    ++*holes;
    return;
  }
  // A slot without a valid copy before a valid one: damage, not a store
  // cut short (stores go to the end one at a time).
  if (*holes) fatalError(kInvalidDataFile, 0, m.dataName);
  r->lastValid = rec;
  r->maxSeq = std::max(r->maxSeq, copies[c].seq);
  if (copies[c].state == kDeleted) {
    r->deleted.push_back({copies[c].seq, rec});
    r->links.push_back({rec, copies[c].link});
    return;
  }
  if (!unpackRecord(m.decl, copies[c].record, units.data()))
    fatalError(kInvalidDataFile, 0, m.dataName);
  ++r->live;
  for (size_t k = 0; k < m.decl.keys.size(); ++k) {
    const size_t L = m.entryLens[k];
    r->entries[k].resize((r->counts[k] + 1) * L);
    if (makeEntry(m.decl.keys[k], units.data(), rec, &r->entries[k][r->counts[k] * L]))
      ++r->counts[k];
  }
}

// One pass over the slots: the entries of every key, the deleted slots, the
// highest sequence number and the logical end.
Scan scanForBuild(KeyedFile::Impl& m, uint32_t slots) {
  Scan r;
  r.entries.resize(m.decl.keys.size());
  r.counts.assign(m.decl.keys.size(), 0);
  std::vector<int64_t> units(m.decl.fields.size());
  const uint32_t chunk = std::max<uint32_t>(1, (1u << 20) / m.slotSize);
  // A chunk at a time, or the whole file when it is smaller.
  std::vector<uint8_t> buf(size_t(std::min(chunk, std::max<uint32_t>(slots, 1))) * m.slotSize);
  uint32_t holes = 0;
  for (uint32_t start = 1; start <= slots; start += chunk) {
    const uint32_t n = std::min(chunk, slots - start + 1);
    size_t got = 0;
    if (int e = m.data->read(buf.data(), size_t(n) * m.slotSize, m.slotOffset(start), &got))
      fatalError(kDiskError, e, m.dataName);
    for (uint32_t i = 0; i < n; ++i)
      scanSlot(m, start + i, buf.data() + size_t(i) * m.slotSize, &holes, &r, units);
  }
  return r;
}

// A copy that fails its checksum is damage, which is fatal, unless it is
// what the one store that a crash cut short left: that copy is returned
// (none when record is 0), and its slot reads as before the store.
SlotCopyRef judgeBadCopies(KeyedFile::Impl& m, const Scan& scan, bool crashed) {
  const int cut = cutShortIndex(scan.bad, scan.maxSeq, crashed);
  if (scan.bad.size() > (cut >= 0 ? 1u : 0u)) fatalError(kInvalidDataFile, 0, m.dataName);
  if (cut < 0) return SlotCopyRef{};
  return SlotCopyRef{scan.bad[cut].record, scan.bad[cut].copy};
}

// The free list's head, once the deleted slots are found to form it.
uint32_t checkFreeList(KeyedFile::Impl& m, Scan& r) {
  // The links were found in record order: sorted by record.
  auto linkOf = [&r](uint32_t rec) {
    return std::lower_bound(r.links.begin(), r.links.end(), std::make_pair(rec, 0u))->second;
  };
  if (!freeListSound(&r.deleted, linkOf)) fatalError(kInvalidDataFile, 0, m.dataName);
  return r.deleted.empty() ? 0 : r.deleted.front().second;
}

// Takes a pass over the slots for the open file: its logical end, free
// list, live records and highest sequence number. Damage found there is
// fatal; the copy a crash cut short is returned (record 0: none).
SlotCopyRef adoptScan(KeyedFile::Impl& m, Scan& scan, bool crashed) {
  const SlotCopyRef cut = judgeBadCopies(m, scan, crashed);
  const uint32_t freeHead = checkFreeList(m, scan);
  // Every slot up to the end the header knows was durable: one missing is
  // damage, not a store cut short.
  if (scan.lastValid < m.state.end) fatalError(kInvalidDataFile, 0, m.dataName);
  m.maxSeq = scan.maxSeq;
  m.slotCount = scan.lastValid;
  m.freeHead = freeHead;
  m.live = scan.live;
  return cut;
}

// Opens (or creates) every key file for writing over. Sets fresh[k] for a
// file with no sound header on disk; returns whether one still passes for
// valid with the data file's state. *created: a file was made.
bool openKeyFiles(KeyedFile::Impl& m, std::vector<bool>* fresh, bool* created) {
  bool anyValid = false;
  for (size_t k = 0; k < m.decl.keys.size(); ++k) {
    const std::string name = keyFileName(m.decl, static_cast<int>(k));
    std::unique_ptr<File> kf;
    int err = m.env->open(m.path(name), OpenMode::kReadWrite, &kf);
    const bool isNew = err == ENOENT;
    if (isNew) err = m.env->open(m.path(name), OpenMode::kCreateNew, &kf);
    if (err) fatalError(openFailure(err, name));
    m.trees.push_back(std::make_unique<KeyTree>(std::move(kf), name, m.entryLens[k]));
    // A header that cannot be read is fatal; one found unfit is written anew.
    const Status header = isNew ? Status() : m.trees[k]->load();
    if (header.code() == kDiskError) fatalError(header);
    (*fresh)[k] = isNew || !header.ok();
    *created |= isNew;
    const KeyHeader& old = m.trees[k]->header();
    anyValid |= !(*fresh)[k] && stampedWith(old, m.state);
  }
  return anyValid;
}

// Writes each tree from its entries. A new file gets a sound header now,
// marked stale, so that a crash leaves it to be rebuilt rather than read as
// damaged.
void loadTrees(KeyedFile::Impl& m, Scan& r, const std::vector<bool>& fresh) {
  for (size_t k = 0; k < m.decl.keys.size(); ++k) {
    const int L = m.entryLens[k];
    sortEntries(r.entries[k], r.counts[k], L);
    KeyHeader base = declaredHeader(m.decl, k, L);
    base.stamp = m.state.gen;
    base.history = m.state.history;
    m.trees[k]->bulkLoad(base, r.entries[k].data(), r.counts[k]);
    std::vector<uint8_t>().swap(r.entries[k]);
    if (fresh[k]) {
      m.trees[k]->writeHeader();
      m.trees[k]->sync();
    }
  }
}

}  // namespace

bool mayHoldCutShort(KeyedFile::Impl& m) {
  if (m.state.pending != 0) return false;
  for (size_t k = 0; k < m.decl.keys.size(); ++k) {
    const std::string name = keyFileName(m.decl, static_cast<int>(k));
    std::unique_ptr<File> f;
    if (m.env->open(m.path(name), OpenMode::kReadOnly, &f)) continue;
    KeyTree t(std::move(f), name, m.entryLens[k]);
    t.setMarkDamaged(false);
    if (t.load().ok() && stampedWith(t.header(), m.state)) return false;
  }
  return true;
}

void buildKeysInMemory(KeyedFile::Impl& m) {
  m.trees.clear();
  uint32_t slots = m.allocatedSlots;
  if (m.state.pending != 0) slots = std::min(slots, m.state.pending - 1);
  Scan scan = scanForBuild(m, slots);
  // Nothing is written: the copy a crash cut short stays on disk, and is
  // read as never written.
  m.cutShort = adoptScan(m, scan, mayHoldCutShort(m));
  for (size_t k = 0; k < m.decl.keys.size(); ++k)
    m.trees.push_back(
        std::make_unique<KeyTree>(memoryFile(), keyFileName(m.decl, int(k)), m.entryLens[k]));
  loadTrees(m, scan, std::vector<bool>(m.decl.keys.size(), false));
}

void KeyedFile::build() {
  bool broken = false;
  OpScope scope("ERROR IN BUILD", &broken);
  // Whatever the key files held is discarded unwritten.
  if (impl_) impl_->broken = true;
  close();
  auto impl = std::make_unique<Impl>(decl_, env_, dir_);
  impl->handOver.setAfter(keyHandOver_);
  Impl& m = *impl;
  if (int err = env_->open(m.path(m.dataName), OpenMode::kReadWrite, &m.data))
    fatalError(openFailure(err, m.dataName));
  if (m.data->lock() != 0) fatalError(kAccessDenied, 0, m.dataName);
  if (Status s = m.readHeader(); !s.ok()) fatalError(s);

  const uint32_t slots = m.slotsInFile();
  m.allocatedSlots = slots;
  // Asked before an unfinished ADD of many is undone (a new state).
  const bool crashed = mayHoldCutShort(m);
  m.undoUnfinishedAdds();
  Scan scan = scanForBuild(m, slots);
  // The copy a crash cut short is cleared, so that every copy written is
  // valid again.
  if (const SlotCopyRef cut = adoptScan(m, scan, crashed); cut.record != 0) {
    const std::vector<uint8_t> zeros(m.copySize, 0);
    m.writeBytes(m.slotOffset(cut.record) + cut.copy * m.copySize, zeros.size(), zeros.data());
  }
  m.allocatedSlots = slots;

  // The key files are written over in place. One that still passes for
  // valid goes stale first, by a new state; the new trees stay stale on
  // disk (unsynced, their headers not clean) until the file is closed, as
  // after any store: a crash before then rebuilds them again.
  std::vector<bool> fresh(decl_.keys.size());
  bool created = false;
  if (openKeyFiles(m, &fresh, &created)) m.advanceGeneration();
  loadTrees(m, scan, fresh);
  if (created) {
    if (int err = env_->syncDir(dir_)) fatalError(kDiskError, err, dir_);
  }
  m.current.assign(m.recLen, 0);
  m.writing = true;  // close() writes the trees and marks them clean
  current_ = 0;
  impl_ = std::move(impl);
  setError(0);
}

}  // namespace rt
