// A run of a key read in one call: its entries in order, the slots they
// name read together when they stand near each other in the data file.
#include "runtime/store/keyed_file_internal.h"

namespace rt {
namespace {

// The most bytes of slots read ahead at once: the slots of a run stand
// together when its records were added in the key's order.
constexpr uint32_t kRunBytes = 64 * 1024;
// The fewest records of a run read together: fewer go through the block
// cache.
constexpr size_t kFewest = 4;

// Whether entries a and b have the same first `components` components
// (compared here: a call of memcmp costs more than the four bytes of each).
bool sameComponents(const uint8_t* a, const uint8_t* b, int components) {
  for (int c = 0; c < components; ++c) {
    uint32_t x, y;
    std::memcpy(&x, a + KeyEntry::kComponentSize * c, sizeof x);
    std::memcpy(&y, b + KeyEntry::kComponentSize * c, sizeof y);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void KeyedFile::forEachInRun(const Key& key, int components, const std::function<void()>& each) {
  Operation op("ERROR IN NEXT", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  if (key.file != this || key.index < 0 || key.index >= static_cast<int>(m.trees.size()) ||
      components < 0 || components > decl_.keys[key.index].count)
    fatalError(kInvalidKeyDeclaration, 0, m.dataName);
  std::vector<uint8_t> bytes;
  std::vector<int64_t> units;
  bufferUnits(decl_, fields_, &bytes, &units);
  const int L = m.entryLens[key.index];
  std::vector<uint8_t> from(static_cast<size_t>(L), 0);
  makeEntry(decl_.keys[key.index], units.data(), 0, from.data());
  KeyTree& t = *m.trees[key.index];

  const uint32_t most = std::max<uint32_t>(1, kRunBytes / m.slotSize);
  std::vector<uint32_t> records;
  records.reserve(most);
  std::vector<uint8_t> slots;
  KeyTree::Pos p = t.lowerBound(from.data());
  bool inRun = true;
  while (inRun && !p.end()) {
    // The run's next records, in the key's order across its leaves, as
    // long as their slots stand within one read.
    records.clear();
    uint32_t lo = 0, hi = 0;
    while (!p.end()) {
      const uint8_t* e = t.entry(p);
      if (!sameComponents(e, from.data(), components)) {
        inRun = false;
        break;
      }
      const uint32_t rec = KeyEntry::record(e, static_cast<uint32_t>(L));
      const uint32_t low = records.empty() ? rec : std::min(lo, rec);
      const uint32_t high = records.empty() ? rec : std::max(hi, rec);
      if (!records.empty() && high - low >= most) break;  // the next read's first
      records.push_back(rec);
      lo = low;
      hi = high;
      p = t.next(p);
    }
    if (records.empty()) break;
    // Their slots in one read when there are a few of them, else one by
    // one through the block cache (bills stored apart from each other).
    const bool together = records.size() >= kFewest && lo >= 1 && hi <= m.slotCount;
    if (together) {
      const size_t n = size_t{hi - lo + 1} * m.slotSize;
      if (slots.size() < n) slots.resize(n);
      size_t got = 0;
      if (int err = m.data->read(slots.data(), n, m.slotOffset(lo), &got))
        fatalError(kDiskError, err, m.dataName);
      // Every slot up to the logical end has been written.
      if (got < n) fatalError(kInvalidDataFile, 0, m.dataName);
    }
    for (const uint32_t rec : records) {
      // An entry for a record that is not there: the key file is damaged.
      if (rec == 0 || rec > m.slotCount) t.damaged();
      Copy c[2];
      int cur;
      if (together) {
        bool damaged = false;
        cur = m.decodeSlot(rec, slots.data() + size_t{rec - lo} * m.slotSize, c, &damaged);
        if (damaged) fatalError(kInvalidDataFile, 0, m.dataName);
      } else {
        cur = m.readSlot(rec, c);
      }
      if (cur < 0) fatalError(kInvalidDataFile, 0, m.dataName);
      if (c[cur].state != kLive) t.damaged();
      const uint8_t* in = c[cur].record;
      for (size_t i = 0; i < fields_.size(); ++i) {
        const FieldDecl& f = decl_.fields[i];
        if (!unpackDecimal(in, f.digits, f.places, fields_[i]))
          fatalError(kInvalidDataFile, 0, m.dataName);
        in += packedBytes(f.digits, f.places);
      }
      current_ = rec;
      each();
    }
  }
  current_ = 0;
  setError(0);
}

}  // namespace rt
