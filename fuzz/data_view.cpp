/*
 * Turns the raw bytes of a data file into a DataView that can be compared with what the keyed file
 * manager reads. readDataFile judges the header, works out how many slots to read from the file's
 * length and the header's state, then picks the current one of each slot's two copies by checksum
 * and sequence number. DataView::records filters the result down to live bills. The offsets come
 * from the store's tables, while the checks and the packed decimal decoding are done here. The
 * functions keep no state between calls.
 */
#include "fuzz/data_view.h"

#include <cstring>

#include "runtime/store/crc32c.h"
#include "runtime/store/disk_format.h"

namespace fuzz {
namespace {

// Little-endian fields, as the format stores them.
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t{le32(p + 4)} << 32; }

// CRC-32C of n bytes followed by `number` as 4 little-endian bytes.
uint32_t numberedCrc(const uint8_t* p, size_t n, uint32_t number) {
  // The number ties a copy to its place: the bytes of slot 3 copied into slot 4 fail there, since
  // the checksum is worked out with 4.
  const uint8_t num[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                          static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
  return rt::crc32c(num, 4, rt::crc32c(p, n));
}

// Where the fields stand (the store's tables); what they mean is read here
// on its own, to check the store against.
using H = rt::DataHeader;
using rt::GenCopy;
using rt::SlotCopy;
using rt::StateCopy;
constexpr size_t kHeader = H::kSize;
constexpr size_t kCopyOverhead = SlotCopy::kOverhead;
constexpr uint8_t kLive = SlotCopy::kLive, kDeleted = SlotCopy::kDeleted;
constexpr uint32_t kStateEnd = StateCopy::kEnd.at, kStateSlots = StateCopy::kSlots.at,
                   kStatePending = StateCopy::kPending.at;
constexpr uint32_t kSeq = SlotCopy::kSeq.at, kState = SlotCopy::kState.at,
                   kRecord = SlotCopy::kRecordAt;

// One half-byte for the sign plus one per digit, rounded up to whole bytes: 5 digits and 2 places
// take 8 half-bytes, (5 + 2 + 2) / 2 = 4 bytes. With 4 and 2 the length is also 4, and one leading
// digit is spare.
int packedLength(const rt::FieldDecl& f) { return (f.digits + f.places + 2) / 2; }

bool declarationMatches(const rt::FileDecl& d, const uint8_t* h) {
  if (le32(h + H::kRecordLength.at) != recordBytes(d) ||
      le32(h + H::kFieldCount.at) != d.fields.size() || le32(h + H::kKeyCount.at) != d.keys.size())
    return false;
  // Runs over the whole table, so entries past the declared fields must be stored as zeros for the
  // header to match.
  for (size_t i = 0; i < H::kMaxFields; ++i) {
    const uint8_t digits = i < d.fields.size() ? static_cast<uint8_t>(d.fields[i].digits) : 0;
    const uint8_t places = i < d.fields.size() ? static_cast<uint8_t>(d.fields[i].places) : 0;
    const uint8_t* stored = h + H::kFields.at + H::StoredField::kSize * i;
    if (stored[H::StoredField::kDigits.at] != digits ||
        stored[H::StoredField::kPlaces.at] != places)
      return false;
  }
  for (size_t k = 0; k < H::kMaxKeys; ++k) {
    uint8_t want[H::StoredKey::kSize] = {};
    if (k < d.keys.size()) {
      want[H::StoredKey::kFlags.at] = d.keys[k].duplicates ? 1 : 0;
      want[H::StoredKey::kCount.at] = static_cast<uint8_t>(d.keys[k].count);
      for (int c = 0; c < d.keys[k].count; ++c)
        want[H::StoredKey::kComponentFields.at + c] = static_cast<uint8_t>(d.keys[k].components[c]);
    }
    if (std::memcmp(h + H::kKeys.at + H::StoredKey::kSize * k, want, H::StoredKey::kSize) != 0)
      return false;
  }
  return true;
}

struct State {
  uint32_t slots = 0, pending = 0;
};

// The current state copy, or the first generation copies; false when
// neither is valid.
bool readState(const uint8_t* h, State* st) {
  bool valid[2];
  uint64_t gen[2];
  for (int c = 0; c < 2; ++c) {
    const uint8_t* p = h + StateCopy::at(c);
    const uint32_t end = le32(p + kStateEnd), slots = le32(p + kStateSlots),
                   pending = le32(p + kStatePending);
    // A pending add can only begin right after the end: with end 10, pending is 0 or 11. A copy
    // breaking this counts as invalid even when its checksum holds.
    valid[c] = le32(p + StateCopy::kCrc.at) ==
                   numberedCrc(p, StateCopy::kCrc.at, static_cast<uint32_t>(c)) &&
               end <= slots && (pending == 0 || pending == end + 1);
    gen[c] = le64(p + StateCopy::kGen.at);
  }
  if (valid[0] || valid[1]) {
    // The higher generation wins among valid copies; on a tie copy 0 is taken.
    const int c = valid[1] && (!valid[0] || gen[1] > gen[0]) ? 1 : 0;
    st->slots = le32(h + StateCopy::at(c) + kStateSlots);
    st->pending = le32(h + StateCopy::at(c) + kStatePending);
    return true;
  }
  // A match here leaves st at zeros, so the file's length alone then sets the number of slots.
  for (int c = 0; c < 2; ++c) {
    const uint8_t* p = h + GenCopy::at(c);
    if (le32(p + GenCopy::kCrc.at) == numberedCrc(p, GenCopy::kCrc.at, static_cast<uint32_t>(c)))
      return true;
  }
  return false;
}

}  // namespace

uint32_t recordBytes(const rt::FileDecl& decl) {
  uint32_t n = 0;
  for (const rt::FieldDecl& f : decl.fields) n += static_cast<uint32_t>(packedLength(f));
  return n;
}

// On false, units may already hold the fields decoded before the bad one.
bool decodeRecord(const rt::FileDecl& decl, const uint8_t* in, std::vector<int64_t>* units) {
  units->clear();
  for (const rt::FieldDecl& f : decl.fields) {
    const int bytes = packedLength(f);
    const int sign = in[0] >> 4;
    if (sign != 0 && sign != 8) return false;
    int64_t v = 0;
    // Half-byte 0 is the sign, so digits start at 1, odd ones in the low half of a byte. Bytes 80
    // 12 34 (hex) give the digits 0, 1, 2, 3, 4 and the sign 8: -1234.
    for (int nib = 1; nib < 2 * bytes; ++nib) {
      const int d = nib % 2 ? in[nib / 2] & 15 : in[nib / 2] >> 4;
      if (d > 9) return false;
      v = v * 10 + d;
    }
    units->push_back(sign == 8 ? -v : v);
    in += bytes;
  }
  return true;
}

std::vector<int64_t> keyValue(const rt::FileDecl& decl, size_t k,
                              const std::vector<int64_t>& units) {
  std::vector<int64_t> v;
  bool any = false;
  for (int c = 0; c < decl.keys[k].count; ++c) {
    v.push_back(units[static_cast<size_t>(decl.keys[k].components[c])]);
    any |= v.back() != 0;
  }
  // Year 0 with month 5 stays {0, 5}; only {0, 0} becomes empty.
  if (!any) v.clear();
  return v;
}

uint64_t slotCopyOffset(const rt::FileDecl& decl, uint32_t n, int copy) {
  const uint64_t copySize = kCopyOverhead + recordBytes(decl);
  // Slots count from 1, so n must not be 0. Slot 3, copy 1 starts 2 * 2 + 1 = 5 copies after the
  // header.
  return kHeader + (uint64_t{n} - 1) * 2 * copySize + static_cast<uint64_t>(copy) * copySize;
}

uint64_t sequenceOf(const std::vector<uint8_t>& bytes, const rt::FileDecl& decl, uint32_t n,
                    int copy) {
  const uint64_t at = slotCopyOffset(decl, n, copy);
  // A copy whose sequence number lies past the end of the file gives 0, the same as one not yet
  // written.
  return at + SlotCopy::kSeq.end() <= bytes.size() ? le64(&bytes[at + kSeq]) : 0;
}

DataView readDataFile(const rt::FileDecl& decl, const std::vector<uint8_t>* file) {
  DataView v;
  if (!file || file->size() < kHeader) return v;
  const std::vector<uint8_t>& b = *file;
  State st;
  // readState comes last, so st keeps its zeros when an earlier check fails. The slots are still
  // read then, and callers have to look at headerSound themselves.
  v.headerSound =
      std::memcmp(b.data() + H::kSignature.at, H::kSignatureBytes, H::kSignature.size) == 0 &&
      le32(&b[H::kCrc.at]) == rt::crc32c(b.data(), H::kCrc.at) &&
      le32(&b[H::kHeaderSize.at]) == kHeader && declarationMatches(decl, b.data()) &&
      readState(b.data(), &st);
  const uint32_t recLen = recordBytes(decl);
  const size_t copySize = kCopyOverhead + recLen;
  // The division drops a partly written slot at the end of the file.
  uint64_t slots = (b.size() - kHeader) / (2 * copySize);
  if (slots < st.slots) v.damaged = true;
  // pending is the number of the first unfinished slot: 11 in a file of 20 slots leaves slots 1 to
  // 10.
  if (st.pending != 0 && st.pending - 1 < slots) slots = st.pending - 1;
  v.slots.reserve(slots);
  for (uint32_t n = 1; n <= slots; ++n) {
    SlotView s;
    const uint8_t* slot = &b[kHeader + (n - 1) * 2 * copySize];
    const uint8_t* copy[2] = {slot, slot + copySize};
    bool valid[2];
    for (int c = 0; c < 2; ++c) {
      const uint8_t* p = copy[c];
      // Sequence number 0 marks a copy as unwritten, which makes it neither valid nor damaged.
      valid[c] = le64(p + kSeq) != 0 &&
                 le32(p + kRecord + recLen) == numberedCrc(p, kRecord + recLen, n) &&
                 (p[kState] == kLive || p[kState] == kDeleted);
      if (le64(p + kSeq) != 0 && !valid[c]) s.damaged = true;
    }
    int cur = -1;
    for (int c = 0; c < 2; ++c)
      if (valid[c] && (cur < 0 || le64(copy[c] + kSeq) > le64(copy[cur] + kSeq))) cur = c;
    if (cur >= 0) {
      const int other = 1 - cur;
      // Needs a valid copy to compare with; a slot where both copies fail is damaged but has no
      // current version and is not counted here.
      s.newerDamaged = !valid[other] && le64(copy[other] + kSeq) > le64(copy[cur] + kSeq);
      Version ver;
      ver.live = copy[cur][kState] == kLive;
      // A deleted version is accepted without decoding its fields, so its units stay empty.
      if (!ver.live || decodeRecord(decl, copy[cur] + kRecord, &ver.units)) {
        s.current = ver;
        s.currentCopy = cur;
      } else {
        s.damaged = true;
      }
    }
    v.newerDamaged += s.newerDamaged;
    v.damaged |= s.damaged;
    v.slots.push_back(std::move(s));
  }
  return v;
}

std::vector<std::pair<uint32_t, std::vector<int64_t>>> DataView::records(bool older) const {
  std::vector<std::pair<uint32_t, std::vector<int64_t>>> out;
  for (size_t i = 0; i < slots.size(); ++i) {
    const SlotView& s = slots[i];
    if (!s.current || !s.current->live || (s.newerDamaged && !older)) continue;
    out.emplace_back(static_cast<uint32_t>(i + 1), s.current->units);
  }
  return out;
}

}  // namespace fuzz
