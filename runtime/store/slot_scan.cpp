// One pass over a data file's slots, for its check and its salvage.
#include "runtime/store/slot_scan.h"

#include <algorithm>
#include <cstring>

namespace rt {

// st.pending is the first record of the unfinished batch, so counting stops just before it:
// pending 11 with 40 slots gives 10. The min covers a file shorter than that.
uint32_t unfinishedAddsLeftOut(const DataState& st, uint32_t slots) {
  return st.pending != 0 ? std::min(slots, st.pending - 1) : slots;
}

SlotScan scanSlots(KeyedFile::Impl& m, uint32_t slots) {
  SlotScan r;
  r.recLen = m.recLen;
  r.extend(slots);
  // About 1 MiB of slots per read; at least one, or a larger slot would give 0 and the loop would
  // never advance.
  const uint32_t chunk = std::max<uint32_t>(1, (1u << 20) / m.slotSize);
  // A chunk at a time, or the whole file when it is smaller.
  std::vector<uint8_t> buf(size_t(std::min(chunk, std::max<uint32_t>(slots, 1))) * m.slotSize);
  std::vector<int64_t> units(m.decl.fields.size());
  for (uint32_t start = 1; start <= slots; start += chunk) {
    uint32_t n = std::min(chunk, slots - start + 1);
    size_t got = 0;
    if (int e = m.data->read(buf.data(), size_t(n) * m.slotSize, m.slotOffset(start), &got))
      fatalError(kDiskError, e, m.dataName);
    // A short read leaves the previous chunk's bytes in the buffer; zeroing them keeps them from
    // being decoded as these records.
    std::memset(buf.data() + got, 0, buf.size() - got);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t rec = start + i;
      const uint8_t* s = buf.data() + size_t(i) * m.slotSize;
      SlotScan::Slot& out = r.slots[rec - 1];
      Copy copies[2];
      bool anyDamaged = false;
      int best = -1;
      for (int c = 0; c < 2; ++c) {
        const Copy& k = copies[c] = m.format.decode(rec, s + c * m.copySize);
        if (k.seq == 0) continue;
        if (!k.valid) {
          const Copy other = m.format.decode(rec, s + (1 - c) * m.copySize);
          r.bad.push_back({rec, c, k.seq, other.valid ? other.seq : 0, m.format.splits(rec, c)});
          anyDamaged = true;
          continue;
        }
        // Whole, but holding what no store writes: damage, never a store cut short.
        if (k.state == kLive && !unpackRecord(m.decl, k.record, units.data())) {
          // Not entered in r.bad, so judgeCutShort cannot pick this copy as the one cut short.
          anyDamaged = true;
          continue;
        }
        if (best < 0 || k.seq > copies[best].seq) best = c;
      }
      if (anyDamaged) r.damaged.push_back(rec);
      if (best < 0) continue;
      const Copy& cur = copies[best];
      out.state = cur.state;
      out.seq = cur.seq;
      out.link = cur.link;
      // With a sound copy at 7 and a damaged one at 8 this is true; with the damaged one at 6 the
      // newest copy was read, so it is false.
      out.earlier = anyDamaged && copies[1 - best].seq > out.seq;
      r.maxSeq = std::max(r.maxSeq, out.seq);
      std::memcpy(r.records.data() + size_t(rec - 1) * m.recLen, cur.record, m.recLen);
      r.lastSound = rec;
    }
  }
  return r;
}

void judgeCutShort(KeyedFile::Impl& m, SlotScan* r) {
  const int cut = cutShortIndex(r->bad, r->maxSeq, mayHoldCutShort(m));
  if (cut < 0) return;
  const BadCopy& b = r->bad[cut];
  r->cutShort = {b.record, b.copy};
  SlotScan::Slot& slot = r->slots[b.record - 1];
  slot.earlier = false;
  // The slot's other copy, when read, is sound: it holds no other damage.
  const bool otherBad = std::any_of(r->bad.begin(), r->bad.end(), [&](const BadCopy& x) {
    return x.record == b.record && x.copy != b.copy;
  });
  // State 0 with a nonzero otherSeq means the other copy passed its checksum but did not decode,
  // so the slot stays damaged. With otherSeq 0 and no other bad copy, there was no earlier store
  // to lose.
  if (!otherBad && (slot.state != 0 || b.otherSeq == 0))
    r->damaged.erase(std::remove(r->damaged.begin(), r->damaged.end(), b.record), r->damaged.end());
}

}  // namespace rt
