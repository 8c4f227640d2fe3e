// BUILD: the key files anew from one pass over the data file.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/store/keyed_file_internal.h"

namespace rt {

// Sorts n entries of length L, given in record-number order, by their first
// L - 4 bytes (the key value), keeping record-number order among equal
// values: a stable LSD radix sort, skipping bytes every entry shares.
void sortEntries(std::vector<uint8_t>& v, size_t n, int L) {
  std::vector<uint8_t> tmp(v.size());
  for (int b = L - 5; b >= 0; --b) {
    size_t counts[257] = {};
    for (size_t i = 0; i < n; ++i) ++counts[v[i * L + b] + 1];
    if (std::any_of(counts + 1, counts + 257, [n](size_t c) { return c == n; })) continue;
    for (int c = 1; c < 257; ++c) counts[c] += counts[c - 1];
    for (size_t i = 0; i < n; ++i) std::memcpy(&tmp[counts[v[i * L + b]]++ * L], &v[i * L], L);
    v.swap(tmp);
  }
}

void KeyedFile::build() {
  bool broken = false;
  OpScope scope("ERROR IN BUILD", &broken);
  // Whatever the key files held is discarded unwritten.
  if (impl_) impl_->broken = true;
  close();
  auto impl = std::make_unique<Impl>(decl_, env_, dir_);
  Impl& m = *impl;
  if (int err = env_->open(m.path(m.dataName), OpenMode::kReadWrite, &m.data))
    fatalError(openError(err), err, m.dataName);
  if (m.data->lock() != 0) fatalError(kAccessDenied, 0, m.dataName);
  uint8_t h[kDataHeaderSize];
  size_t got = 0;
  if (int e = m.data->read(h, kDataHeaderSize, 0, &got)) fatalError(kDiskError, e, m.dataName);
  if (int code = checkDataHeader(decl_, h, got, &m.state, &m.stateCopy))
    fatalError(code, 0, m.dataName);

  // One pass over the slots: the entries of every key, the deleted slots,
  // the highest sequence number and the logical end.
  const uint32_t slots = m.slotsInFile();
  std::vector<std::pair<uint32_t, int>> torn;  // (record, copy) of stores cut short
  const size_t K = decl_.keys.size();
  std::vector<std::vector<uint8_t>> entries(K);
  std::vector<size_t> counts(K, 0);
  std::vector<std::pair<uint64_t, uint32_t>> deleted;  // (sequence, record)
  std::vector<std::pair<uint32_t, uint32_t>> links;    // (record, link)
  uint64_t maxSeq = 0, live = 0;
  uint32_t lastValid = 0, holes = 0;
  std::vector<int64_t> units(decl_.fields.size());
  const uint32_t chunk = std::max<uint32_t>(1, (1u << 20) / m.slotSize);
  std::vector<uint8_t> buf(size_t(chunk) * m.slotSize);
  for (uint32_t start = 1; start <= slots; start += chunk) {
    uint32_t n = std::min(chunk, slots - start + 1);
    if (int e = m.data->read(buf.data(), size_t(n) * m.slotSize, m.slotOffset(start), &got))
      fatalError(kDiskError, e, m.dataName);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t rec = start + i;
      Copy copies[2];
      int c = m.decodeSlot(rec, buf.data() + size_t(i) * m.slotSize, copies);
      if (c < 0) {
        ++holes;
        continue;
      }
      // A slot without a valid copy before a valid one: damage, not a
      // store cut short (stores go to the end one at a time).
      if (holes) fatalError(kInvalidDataFile, 0, m.dataName);
      lastValid = rec;
      // The other copy, when written but not valid, is what a store cut
      // short left: it is cleared, so that every copy written is valid.
      const uint8_t* other = buf.data() + size_t(i) * m.slotSize + (1 - c) * m.copySize;
      if (get64(other) != 0 && !m.copyValid(rec, other)) torn.push_back({rec, 1 - c});
      maxSeq = std::max(maxSeq, copies[c].seq);
      if (copies[c].state == kDeleted) {
        deleted.push_back({copies[c].seq, rec});
        links.push_back({rec, copies[c].link});
        continue;
      }
      if (!unpackRecord(decl_, copies[c].record, units.data()))
        fatalError(kInvalidDataFile, 0, m.dataName);
      ++live;
      for (size_t k = 0; k < K; ++k) {
        const size_t L = m.entryLens[k];
        entries[k].resize((counts[k] + 1) * L);
        if (makeEntry(decl_.keys[k], units.data(), rec, &entries[k][counts[k] * L])) ++counts[k];
      }
    }
  }
  // The free list is a stack: what remains of it is in deletion order, and
  // each deleted slot links to the one deleted before it.
  std::sort(deleted.rbegin(), deleted.rend());
  uint32_t freeHead = deleted.empty() ? 0 : deleted.front().second;
  std::sort(links.begin(), links.end());
  for (size_t i = 0; i < deleted.size(); ++i) {
    uint32_t below = i + 1 < deleted.size() ? deleted[i + 1].second : 0;
    auto it = std::lower_bound(links.begin(), links.end(), std::make_pair(deleted[i].second, 0u));
    if (it->second != below) fatalError(kInvalidDataFile, 0, m.dataName);
  }
  // Every slot up to the end the header knows was durable: one missing is
  // damage, not a store cut short.
  if (lastValid < m.state.end) fatalError(kInvalidDataFile, 0, m.dataName);
  {
    std::vector<uint8_t> zeros(m.copySize, 0);
    for (auto [rec, copy] : torn)
      m.writeBytes(m.slotOffset(rec) + copy * m.copySize, zeros.size(), zeros.data());
  }
  m.maxSeq = maxSeq;
  m.slotCount = lastValid;
  m.allocatedSlots = slots;
  m.freeHead = freeHead;
  m.live = live;

  // The key files are written over in place. One that still passes for
  // valid goes stale first, by a new generation; the new trees stay stale on
  // disk (unsynced, their headers not clean) until the file is closed, as
  // after any store: a crash before then rebuilds them again.
  bool anyValid = false, created = false;
  std::vector<bool> fresh(K);
  for (size_t k = 0; k < K; ++k) {
    std::string name = keyFileName(decl_, static_cast<int>(k));
    std::unique_ptr<File> kf;
    int err = env_->open(m.path(name), OpenMode::kReadWrite, &kf);
    bool isNew = err == ENOENT;
    if (isNew) err = env_->open(m.path(name), OpenMode::kCreateNew, &kf);
    if (err) fatalError(openError(err), err, name);
    m.trees.push_back(std::make_unique<KeyTree>(std::move(kf), name, m.entryLens[k]));
    // A new or damaged file has no sound header on disk.
    fresh[k] = isNew || m.trees[k]->load() != 0;
    created |= isNew;
    const KeyHeader& old = m.trees[k]->header();
    anyValid |= !fresh[k] && old.state == kStateClean && old.stamp == m.state.gen &&
                old.history == m.state.history;
  }
  if (anyValid) m.advanceGeneration();
  for (size_t k = 0; k < K; ++k) {
    const int L = m.entryLens[k];
    sortEntries(entries[k], counts[k], L);
    KeyHeader base = declaredHeader(decl_, k, L);
    base.stamp = m.state.gen;
    base.history = m.state.history;
    m.trees[k]->bulkLoad(base, entries[k].data(), counts[k]);
    std::vector<uint8_t>().swap(entries[k]);
    // A new file gets a sound header now, marked stale, so that a crash
    // leaves it to be rebuilt rather than read as damaged.
    if (fresh[k]) {
      m.trees[k]->writeHeader();
      m.trees[k]->sync();
    }
  }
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
