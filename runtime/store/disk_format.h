// The store's on-disk structures, each described once as a table of named
// fields: the data file's header, its first generation copies and state
// copies, a record slot's copy; the key file's header, a tree page's header,
// and the entries of leaves and inner pages. The store reads and writes them
// through these tables, and the tests and fuzz targets find the bytes they
// damage or reseal through them too. Integers are little endian unless said.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/store/bytes.h"
#include "runtime/store/crc32c.h"

namespace rt {

// A field of an on-disk structure: its offset and width, in bytes.
struct ByteField {
  uint32_t at;
  uint32_t size;
  constexpr uint32_t end() const { return at + size; }
};

// An integer field of 1, 2, 4 or 8 bytes.
inline uint64_t getField(const uint8_t* p, ByteField f) {
  switch (f.size) {
    case 1: return p[f.at];
    case 2: return get16(p + f.at);
    case 4: return get32(p + f.at);
    default: return get64(p + f.at);
  }
}
inline void putField(uint8_t* p, ByteField f, uint64_t v) {
  switch (f.size) {
    case 1: p[f.at] = static_cast<uint8_t>(v); break;
    case 2: put16(p + f.at, static_cast<uint16_t>(v)); break;
    case 4: put32(p + f.at, static_cast<uint32_t>(v)); break;
    default: put64(p + f.at, v); break;
  }
}

// Whether a table's fields follow each other in order without overlapping,
// starting at `from` and ending by `size`.
template <size_t N>
constexpr bool fieldsInOrder(const ByteField (&fields)[N], uint32_t from, uint32_t size) {
  uint32_t end = from;
  for (const ByteField& f : fields) {
    if (f.at < end || f.size == 0) return false;
    end = f.end();
  }
  return end <= size;
}

// A field read into, or written from, a member of the structure S that
// holds it in memory (32 or 64 bits, as wide as the field).
template <class S>
struct MemberField {
  ByteField field;
  uint32_t S::*u32 = nullptr;
  uint64_t S::*u64 = nullptr;
};
template <class S, size_t N>
constexpr bool membersFit(const MemberField<S> (&table)[N]) {
  for (const MemberField<S>& m : table)
    if (!m.u32 == !m.u64 || m.field.size != (m.u64 ? 8 : 4)) return false;
  return true;
}
template <class S, size_t N>
void readMembers(const MemberField<S> (&table)[N], const uint8_t* p, S* s) {
  for (const MemberField<S>& m : table) {
    if (m.u32) s->*m.u32 = static_cast<uint32_t>(getField(p, m.field));
    if (m.u64) s->*m.u64 = getField(p, m.field);
  }
}
template <class S, size_t N>
void writeMembers(const MemberField<S> (&table)[N], const S& s, uint8_t* p) {
  for (const MemberField<S>& m : table) putField(p, m.field, m.u32 ? s.*m.u32 : s.*m.u64);
}

// The checksum of a numbered copy (a header copy, a slot copy): CRC-32C of
// its bytes before the checksum, then the number as 4 bytes, so that a copy
// cannot pass for another one.
inline uint32_t numberedCrc(const uint8_t* p, size_t n, uint32_t number) {
  return crc32cNumbered(p, n, number);
}

// ---- the data file ------------------------------------------------------------
//
// Header, 512 bytes:
//   offset size
//   0      8    signature "HTBDAT01"
//   8      4    header size (512)
//   12     4    record length
//   16     4    number of fields
//   20     4    number of keys
//   24     8    record prefix, blank padded
//   32     64   per field (32 at most): integer digits, places (1 byte each)
//   96     64   per key (8 at most): flags (1 duplicates allowed), number of
//                components, then 4 component field indexes (1 byte each),
//                2 bytes 0
//   160    92   0
//   252    4    CRC-32C of bytes 0..251
//   256    16   first generation copy 0: generation (8), 4 bytes 0, CRC-32C
//                of the 12 bytes before it and the copy's number (4)
//   272    16   first generation copy 1, likewise
//   288    32   state copy 0 (StateCopy)
//   320    32   state copy 1, likewise
//   352    160  0
struct DataHeader {
  static constexpr uint32_t kSize = 512;
  static constexpr char kSignatureBytes[8] = {'H', 'T', 'B', 'D', 'A', 'T', '0', '1'};
  static constexpr uint32_t kMaxFields = 32, kMaxKeys = 8;
  static constexpr ByteField kSignature{0, 8}, kHeaderSize{8, 4}, kRecordLength{12, 4},
      kFieldCount{16, 4}, kKeyCount{20, 4}, kPrefix{24, 8}, kFields{32, 2 * kMaxFields},
      kKeys{96, 8 * kMaxKeys}, kCrc{252, 4}, kGenCopies{256, 2 * 16}, kStateCopies{288, 2 * 32};
  static constexpr ByteField kTable[] = {kSignature, kHeaderSize, kRecordLength, kFieldCount,
                                         kKeyCount,  kPrefix,     kFields,       kKeys,
                                         kCrc,       kGenCopies,  kStateCopies};
  // A field's entry of kFields, and a key's of kKeys.
  struct StoredField {
    static constexpr uint32_t kSize = 2;
    static constexpr ByteField kDigits{0, 1}, kPlaces{1, 1};
  };
  struct StoredKey {
    static constexpr uint32_t kSize = 8, kComponents = 4;
    static constexpr ByteField kFlags{0, 1}, kCount{1, 1}, kComponentFields{2, kComponents};
    static constexpr ByteField kTable[] = {kFlags, kCount, kComponentFields};
  };
};
static_assert(fieldsInOrder(DataHeader::kTable, 0, DataHeader::kSize));
static_assert(DataHeader::kFields.size == DataHeader::StoredField::kSize * DataHeader::kMaxFields &&
              DataHeader::kKeys.size == DataHeader::StoredKey::kSize * DataHeader::kMaxKeys);
static_assert(fieldsInOrder(DataHeader::StoredKey::kTable, 0, DataHeader::StoredKey::kSize));
// The checksum covers every byte before it.
static_assert(DataHeader::kCrc.at == 252 && DataHeader::kGenCopies.at == DataHeader::kCrc.end());

// A first generation copy, 16 bytes, in DataHeader::kGenCopies.
struct GenCopy {
  static constexpr uint32_t kSize = 16;
  static constexpr ByteField kGen{0, 8}, kCrc{12, 4};
  static constexpr ByteField kTable[] = {kGen, kCrc};
  static uint32_t at(int copy) { return DataHeader::kGenCopies.at + kSize * copy; }
};
static_assert(fieldsInOrder(GenCopy::kTable, 0, GenCopy::kSize) &&
              GenCopy::kCrc.end() == GenCopy::kSize &&
              2 * GenCopy::kSize == DataHeader::kGenCopies.size);

// The data file's state, as a state copy holds it.
struct DataState {
  uint64_t gen = 0;
  uint64_t history = 0;
  uint32_t end = 0;    // slots 1..end were durable; 0 when not known
  uint32_t slots = 0;  // the file held at least these slots; 0 when not known
  // Slots from this one on belong to an ADD of many records (addAll) that
  // has not finished; 0 when none is under way.
  uint32_t pending = 0;
};

// A state copy, 32 bytes, in DataHeader::kStateCopies:
//   offset size
//   0      8    generation
//   8      8    history identifier, random
//   16     4    logical end: slots 1..end were durable when it was written
//   20     4    slots the file held (its size) when it was written
//   24     4    first slot of an ADD of many records not yet finished
//                (end + 1), or 0: the slots from there on are undone at the
//                next OPEN or BUILD
//   28     4    CRC-32C of the 28 bytes before it and the copy's number
// The state names the data file's exact contents for its key files: every
// time a session first changes the file, grows it, or closes it after
// changing it, the generation advances and a new random history identifier
// is drawn. Key files are stamped with both at a clean close, so key files
// of any other state, of this file or a copy of it, are rebuilt. The current
// state is the valid copy with the larger generation; a new one is written
// over the other copy. A file with neither state copy valid is read by its
// first generation copies (a new file, or one written before state copies
// existed), with history 0 and nothing known of its end and size.
struct StateCopy {
  static constexpr uint32_t kSize = 32;
  static constexpr MemberField<DataState> kTable[] = {
      {{0, 8}, nullptr, &DataState::gen},      {{8, 8}, nullptr, &DataState::history},
      {{16, 4}, &DataState::end, nullptr},     {{20, 4}, &DataState::slots, nullptr},
      {{24, 4}, &DataState::pending, nullptr},
  };
  static constexpr ByteField kGen = kTable[0].field, kHistory = kTable[1].field,
                             kEnd = kTable[2].field, kSlots = kTable[3].field,
                             kPending = kTable[4].field, kCrc{28, 4};
  static uint32_t at(int copy) { return DataHeader::kStateCopies.at + kSize * copy; }
};
static_assert(membersFit(StateCopy::kTable));
static_assert(StateCopy::kTable[4].u32 == &DataState::pending &&
              StateCopy::kPending.end() == StateCopy::kCrc.at &&
              StateCopy::kCrc.end() == StateCopy::kSize &&
              2 * StateCopy::kSize == DataHeader::kStateCopies.size);

// Record slots follow the header, slot n (1-based) at
// 512 + (n - 1) * 2 * copy size. A slot holds two copies of its record:
//   offset size
//   0      8    sequence number, from one counter for the whole file (0: the
//                copy was never written)
//   8      1    state: 1 live, 2 deleted
//   9      3    0
//   12     4    deleted: the record deleted before it (the free list's link)
//   16     L    the record, fields packed in declaration order
//   16+L   4    CRC-32C of the bytes before it and the slot's number
// The current version of a slot is its valid copy with the larger sequence
// number. A store writes over the other copy, so a torn write can only spoil
// the copy that was not current: the version stored before it survives.
// Slots past the file's logical end are zeros (written ahead in chunks, so
// that a store does not change the file's size and its sync is one data
// write).
struct SlotCopy {
  static constexpr ByteField kSeq{0, 8}, kState{8, 1}, kLink{12, 4};
  static constexpr uint32_t kRecordAt = 16, kCrcSize = 4, kOverhead = kRecordAt + kCrcSize;
  static constexpr ByteField kTable[] = {kSeq, kState, kLink};
  static constexpr uint8_t kLive = 1, kDeleted = 2;
};
static_assert(fieldsInOrder(SlotCopy::kTable, 0, SlotCopy::kRecordAt) &&
              SlotCopy::kRecordAt == 16 && SlotCopy::kOverhead == 20);
inline constexpr uint8_t kLive = SlotCopy::kLive, kDeleted = SlotCopy::kDeleted;

// One copy of a slot, decoded.
struct Copy {
  bool valid = false;
  uint64_t seq = 0;  // as stored, valid or not
  uint8_t state = 0;
  uint32_t link = 0;
  const uint8_t* record = nullptr;
};

// The slots of a data file whose records are `recordLength` bytes: where
// each copy stands, and the one codec of a copy.
class SlotFormat {
 public:
  explicit SlotFormat(uint32_t recordLength)
      : recLen_(recordLength), copySize_(SlotCopy::kOverhead + recordLength) {}

  uint32_t recordLength() const { return recLen_; }
  uint32_t copySize() const { return copySize_; }
  uint32_t slotSize() const { return 2 * copySize_; }
  uint64_t slotOffset(uint32_t n) const { return DataHeader::kSize + uint64_t{n - 1} * slotSize(); }
  uint64_t copyOffset(uint32_t n, int copy) const {
    return slotOffset(n) + uint64_t(copy) * copySize_;
  }
  // The copy's checksum field, after its record.
  ByteField crcField() const { return {SlotCopy::kRecordAt + recLen_, SlotCopy::kCrcSize}; }
  // A copy's checksum: of its bytes before the checksum and the slot's
  // number, so that a copy cannot pass for another slot's.
  uint32_t crcOf(uint32_t n, const uint8_t* p) const { return numberedCrc(p, crcField().at, n); }
  // Sets the checksum of the copy at p, of slot n.
  void seal(uint32_t n, uint8_t* p) const { putField(p, crcField(), crcOf(n, p)); }

  // Whether a copy (at p, of slot n) was written whole: its checksum and
  // state hold.
  bool valid(uint32_t n, const uint8_t* p) const {
    const uint64_t state = getField(p, SlotCopy::kState);
    return getField(p, SlotCopy::kSeq) != 0 && getField(p, crcField()) == crcOf(n, p) &&
           (state == kLive || state == kDeleted);
  }
  // The copy at p, of slot n.
  Copy decode(uint32_t n, const uint8_t* p) const {
    Copy k;
    k.seq = getField(p, SlotCopy::kSeq);
    if (k.seq == 0 || !valid(n, p)) return k;
    k.valid = true;
    k.state = static_cast<uint8_t>(getField(p, SlotCopy::kState));
    k.link = static_cast<uint32_t>(getField(p, SlotCopy::kLink));
    k.record = p + SlotCopy::kRecordAt;
    return k;
  }
  // A copy of slot n into `out` (copySize() bytes).
  void encode(uint32_t n, uint64_t seq, uint8_t state, uint32_t link, const uint8_t* record,
              uint8_t* out) const {
    std::memset(out, 0, copySize_);
    putField(out, SlotCopy::kSeq, seq);
    putField(out, SlotCopy::kState, state);
    putField(out, SlotCopy::kLink, link);
    std::memcpy(out + SlotCopy::kRecordAt, record, recLen_);
    seal(n, out);
  }
  // Whether copy c of slot n crosses a sector boundary after its sequence
  // number (a write torn there may have reached the later sector alone).
  bool splits(uint32_t n, int c) const {
    constexpr uint64_t kSector = 512;
    const uint64_t at = copyOffset(n, c);
    return (at + SlotCopy::kSeq.end() + kSector - 1) / kSector * kSector < at + copySize_;
  }
  // The whole slots a data file of `size` bytes holds.
  uint64_t slotsOfSize(uint64_t size) const {
    return size < DataHeader::kSize ? 0 : (size - DataHeader::kSize) / slotSize();
  }

 private:
  uint32_t recLen_;
  uint32_t copySize_;
};

// ---- key files -----------------------------------------------------------------
//
// A key file is a B+tree of fixed-length entries in 4 KiB pages; page 0
// holds the header (KeyHeader), the tree pages follow.
inline constexpr uint32_t kPageSize = 4096;

// A key entry, L bytes, compared with memcmp: the key value, 4 bytes a
// component (big endian, sign bit flipped, so that bytes sort like the
// values), then the record number (big endian); so every entry is unique and
// equal values follow in record-number order.
struct KeyEntry {
  static constexpr uint32_t kComponentSize = 4, kRecordSize = 4;
  static constexpr uint32_t length(int components) {
    return uint32_t(components) * kComponentSize + kRecordSize;
  }
  // The bytes of the key value, before the record number.
  static constexpr uint32_t valueSize(uint32_t L) { return L - kRecordSize; }
  static uint32_t record(const uint8_t* e, uint32_t L) { return getBE32(e + valueSize(L)); }
  static void setRecord(uint8_t* e, uint32_t L, uint32_t record) {
    putBE32(e + valueSize(L), record);
  }
};

// A tree page's header, 16 bytes; the entries follow:
//   offset size
//   0      1    type: 1 leaf, 2 internal, 0 free
//   1      1    0
//   2      2    number of entries (leaf) or separators (internal)
//   4      4    leaf: next leaf (0 none); free page: next free page
//   8      4    leaf: previous leaf (0 none); internal: child 0
//   12     4    CRC-32C of the page with this field zero
//   16     -    leaf: the entries (KeyEntry), ascending
//                internal: separator i then child i (InnerEntry), for
//                i = 1..count; the separator is the first entry of its
//                child, and child i holds the entries from separator i up
//                to separator i+1.
struct NodeHeader {
  static constexpr uint32_t kSize = 16;
  static constexpr ByteField kType{0, 1}, kCount{2, 2}, kNext{4, 4}, kPrev{8, 4}, kChild0{8, 4},
      kCrc{12, 4};
  static constexpr ByteField kTable[] = {kType, kCount, kNext, kPrev, kCrc};  // kChild0 is kPrev's
  static constexpr uint8_t kFree = 0, kLeaf = 1, kInner = 2;
  // Sets the checksum of a tree page (kPageSize bytes at p).
  static void seal(uint8_t* p) {
    putField(p, kCrc, 0);
    putField(p, kCrc, crc32c(p, kPageSize));
  }
};
static_assert(fieldsInOrder(NodeHeader::kTable, 0, NodeHeader::kSize) &&
              NodeHeader::kChild0.at == NodeHeader::kPrev.at &&
              NodeHeader::kCrc.end() == NodeHeader::kSize);

// An inner page's entry: a separator (a key entry of L bytes), then the
// page number of the child it leads.
struct InnerEntry {
  static constexpr uint32_t kChildSize = 4;
  static constexpr uint32_t stride(uint32_t L) { return L + kChildSize; }
  static uint32_t child(const uint8_t* slot, uint32_t L) { return get32(slot + L); }
  static void setChild(uint8_t* slot, uint32_t L, uint32_t page) { put32(slot + L, page); }
};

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
struct KeyFileHeader {
  static constexpr char kSignatureBytes[8] = {'H', 'T', 'B', 'K', 'E', 'Y', '0', '1'};
  static constexpr ByteField kSignature{0, 8}, kPageSizeField{8, 4}, kComponents{28, 12},
      kCrc{252, 4};
  // The fields after the signature and page size, the components aside.
  static constexpr MemberField<KeyHeader> kTable[] = {
      {{12, 4}, &KeyHeader::entryLen},
      {{16, 4}, &KeyHeader::keyNumber},
      {{20, 4}, &KeyHeader::flags},
      {{24, 4}, &KeyHeader::componentCount},
      {{40, 8}, nullptr, &KeyHeader::stamp},
      {{48, 4}, &KeyHeader::state},
      {{52, 4}, &KeyHeader::root},
      {{56, 4}, &KeyHeader::pageCount},
      {{60, 4}, &KeyHeader::freePage},
      {{64, 8}, nullptr, &KeyHeader::entries},
      {{72, 4}, &KeyHeader::height},
      {{80, 8}, nullptr, &KeyHeader::maxSeq},
      {{88, 4}, &KeyHeader::slotCount},
      {{92, 4}, &KeyHeader::freeRecord},
      {{96, 8}, nullptr, &KeyHeader::liveRecords},
      {{104, 8}, nullptr, &KeyHeader::history},
  };
  // The header's fields as read from a page, its checksum not checked.
  static KeyHeader decode(const uint8_t* page) {
    KeyHeader h;
    readMembers(kTable, page, &h);
    std::memcpy(h.components, page + kComponents.at, kComponents.size);
    return h;
  }
  // Sets the checksum of page 0.
  static void seal(uint8_t* page) { putField(page, kCrc, crc32c(page, kCrc.at)); }
};
// The fields follow each other in order, the components in their place, and
// all of them end before the checksum, which covers every byte before it.
constexpr bool keyHeaderFieldsInOrder() {
  uint32_t end = KeyFileHeader::kPageSizeField.end();
  for (const MemberField<KeyHeader>& m : KeyFileHeader::kTable) {
    const ByteField f = m.field, c = KeyFileHeader::kComponents;
    if (f.at < end || (f.at < c.end() && f.end() > c.at)) return false;
    end = f.end();
  }
  return end <= KeyFileHeader::kCrc.at;
}
static_assert(membersFit(KeyFileHeader::kTable) && keyHeaderFieldsInOrder());
static_assert(sizeof(KeyHeader::components) == KeyFileHeader::kComponents.size &&
              KeyFileHeader::kSignature.end() == KeyFileHeader::kPageSizeField.at &&
              KeyFileHeader::kCrc.at == 252);

}  // namespace rt
