// A reading of every record of a key, or of a range of it, in the key's
// order: the entries a stretch at a time, and their records, when they lie
// near each other in the data file (bills stored month by month do), in
// one large read in place of a read through the block cache each.
#include <algorithm>
#include <cstring>

#include "runtime/store/keyed_file_internal.h"

namespace rt {

namespace {

using Pos = KeyTree::Pos;

// Entries taken from the key at a time, and the most slots read at once.
constexpr size_t kStretch = 4096;
constexpr size_t kReadBytes = size_t{1} << 20;

// The records of the entries from `p` on, in order, while `within` holds
// for an entry (null: to the end); `each` after each, until it returns
// false.
void passFrom(KeyedFile::Impl& m, int key, Pos p, const std::function<bool(const uint8_t*)>& within,
              const std::vector<int64_t*>& fields, uint32_t* current,
              const std::function<bool()>& each) {
  KeyTree& t = *m.trees[key];
  const uint32_t L = static_cast<uint32_t>(m.entryLens[key]);
  const uint32_t span = std::max<uint32_t>(1, static_cast<uint32_t>(kReadBytes / m.slotSize));
  std::vector<uint32_t> records;
  records.reserve(kStretch);
  std::vector<uint8_t> buf;
  bool more = true;
  while (more && !p.end()) {
    records.clear();
    for (; !p.end() && records.size() < kStretch; p = t.next(p)) {
      const uint8_t* e = t.entry(p);
      if (within && !within(e)) {
        p = Pos{};
        break;
      }
      const uint32_t rec = KeyEntry::record(e, L);
      // An entry for a record that cannot be there: the key file is damaged.
      if (rec == 0 || rec > m.slotCount) t.damaged();
      records.push_back(rec);
    }
    if (records.empty()) break;
    // The slots from the stretch's first record on, in one read, when most
    // of its records are among them.
    const uint32_t from = *std::min_element(records.begin(), records.end());
    const uint32_t to = std::min(m.slotCount, from + (span - 1));
    uint32_t last = from;
    size_t inside = 0;
    for (uint32_t rec : records) {
      if (rec > to) continue;
      ++inside;
      last = std::max(last, rec);
    }
    const bool together = inside * 2 >= records.size();
    if (together) {
      buf.resize(size_t{last - from + 1} * m.slotSize);
      size_t got = 0;
      if (int err = m.data->read(buf.data(), buf.size(), m.slotOffset(from), &got))
        fatalError(kDiskError, err, m.dataName);
      // Every slot up to the logical end has been written.
      if (got < buf.size()) fatalError(kInvalidDataFile, 0, m.dataName);
    }
    for (uint32_t rec : records) {
      if (together && rec <= last) {
        Copy c[2];
        bool damaged = false;
        const int cur =
            m.decodeSlot(rec, buf.data() + size_t{rec - from} * m.slotSize, c, &damaged);
        if (damaged || cur < 0) fatalError(kInvalidDataFile, 0, m.dataName);
        if (c[cur].state != kLive) t.damaged();
        const uint8_t* in = c[cur].record;
        for (size_t f = 0; f < fields.size(); ++f) {
          const FieldDecl& d = m.decl.fields[f];
          if (!unpackDecimal(in, d.digits, d.places, fields[f]))
            fatalError(kInvalidDataFile, 0, m.dataName);
          in += packedBytes(d.digits, d.places);
        }
        *current = rec;
      } else if (!loadRecord(m, fields, rec, current)) {
        t.damaged();
      }
      if (!each()) {
        more = false;
        break;
      }
    }
  }
}

}  // namespace

void KeyedFile::forEachInKeyOrder(const Key& key, const std::function<bool()>& each) {
  Operation op("ERROR IN NEXT", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  if (key.file != this || key.index < 0 || key.index >= static_cast<int>(m.trees.size()))
    fatalError(kInvalidKeyDeclaration, 0, m.dataName);
  passFrom(m, key.index, m.trees[key.index]->first(), nullptr, fields_, &current_, each);
  current_ = 0;
  setError(0);
}

void KeyedFile::forEachInKeyOrder(const Key& key, int components,
                                  const std::function<bool()>& each) {
  Operation op("ERROR IN NEXT", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  if (key.file != this || key.index < 0 || key.index >= static_cast<int>(m.trees.size()) ||
      components < 0 || components > decl_.keys[key.index].count)
    fatalError(kInvalidKeyDeclaration, 0, m.dataName);
  std::vector<uint8_t> bytes;
  std::vector<int64_t> units;
  bufferUnits(decl_, fields_, &bytes, &units);
  std::vector<uint8_t> lo(m.entryLens[key.index]);
  makeEntry(decl_.keys[key.index], units.data(), 0, lo.data());
  const size_t same = size_t{KeyEntry::kComponentSize} * static_cast<size_t>(components);
  auto within = [&](const uint8_t* e) { return std::memcmp(e, lo.data(), same) == 0; };
  passFrom(m, key.index, m.trees[key.index]->lowerBound(lo.data()), within, fields_, &current_,
           each);
  current_ = 0;
  setError(0);
}

}  // namespace rt
