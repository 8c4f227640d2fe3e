// The data file of a keyed file: the names of its files, its header and
// state copies, its record slots, and the part of an open file that reads
// and writes them (DataFile). The formats are described in disk_format.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/store/block_cache.h"
#include "runtime/store/disk_format.h"
#include "runtime/store/env.h"
#include "runtime/store/fatal.h"
#include "runtime/store/keyed_file.h"
#include "runtime/store/status.h"

namespace rt {

// ---- the names of the files --------------------------------------------------
//
// Beside GAS.DAT and its key files GAS.K01, ...: a CREATE writes each file
// as NAME.tmp and renames it into place; a salvage writes the new data file
// as GAS.DAT.repairing (or GAS.DAT.repairing.2, ..., a name nothing has
// yet) and keeps the old one as GAS.DAT.damaged (GAS.DAT.damaged.2, ...).
inline constexpr std::string_view kCreatingSuffix = ".tmp";
inline constexpr std::string_view kRepairingSuffix = ".repairing";
inline constexpr std::string_view kDamagedSuffix = ".damaged";

// ---- the data file ------------------------------------------------------------
//
// Its header, state copies and slots are described in disk_format.h.

constexpr uint32_t kGrowBytes = 64 * 1024;  // slots written ahead at a time
constexpr uint32_t kMaxSlots = 0x7fffffff;  // record numbers are 31 bits at most

// A copy of a slot: record 0 is none.
struct SlotCopyRef {
  uint32_t record = 0;
  int copy = 0;
};

// A written copy of a slot that fails its checksum, as a pass over the
// slots finds it: its sequence number as read (it may be damaged too), the
// slot's other copy's when that one is valid (0 when not), and whether the
// copy crosses a sector boundary after its sequence number (then a write
// torn there may have reached the later sector alone).
struct BadCopy {
  uint32_t record = 0;
  int copy = 0;
  uint64_t seq = 0;
  uint64_t otherSeq = 0;
  bool splits = false;
};

// Which of the bad copies of a data file, if any, is the store that a crash
// cut short: the file was not closed cleanly (`crashed`), and the copy is
// what the one store in flight can have left. That store wrote over the
// slot's older copy with the next sequence number (maxSeq + 1, maxSeq the
// largest of the valid copies): the copy holds that number, or the first
// bytes of it with the rest of the older copy's, or (a later sector alone
// written) the older copy's number whole, smaller than the other copy's.
// Every other bad copy is damage. Returns its index in `bad`, or -1.
int cutShortIndex(const std::vector<BadCopy>& bad, uint64_t maxSeq, bool crashed);

// Data file header image for a declaration (without the state copies).
void makeHeader(const FileDecl& d, uint8_t* h);
// The first generation copy, and the state copy, `copy` of the two.
void makeGenCopy(uint64_t gen, int copy, uint8_t* out);
bool genCopyValid(const uint8_t* in, int copy);
void makeStateCopy(const DataState& st, int copy, uint8_t* out);
void readStateCopy(const uint8_t* in, DataState* st);
bool stateCopyValid(const uint8_t* in, int copy);
// A history identifier no other state of any file is likely to have drawn.
uint64_t newHistory();
// Checks a data file header read as `got` bytes against the declaration and
// finds its current state: ok, or the code OPEN reports (36, 47, 42).
Status checkDataHeader(const FileDecl& d, const uint8_t* h, size_t got, DataState* st, int* copy);
// Bytes of a record: the sum of its packed fields.
int recordLength(const FileDecl& d);
// An open of `file` refused with errno `err` (not 0), as the program sees
// it: 2 when there is no such file, 4 when too many are open, else 5.
Status openFailure(int err, std::string file);
// A step of making `file` refused with errno `err` (not 0): a full or
// failing disk is 90, anything else as for an open.
Status createFailure(int err, std::string file);

// ---- records ------------------------------------------------------------------------

// The stored bytes of the record buffer.
void packBuffer(const FileDecl& d, const std::vector<int64_t*>& fields, uint8_t* out);
// Units of each field in stored bytes; false on a damaged field.
bool unpackRecord(const FileDecl& d, const uint8_t* in, int64_t* units);
// Stored units of the record buffer's fields (what packing keeps of them).
void bufferUnits(const FileDecl& d, const std::vector<int64_t*>& fields,
                 std::vector<uint8_t>* bytes, std::vector<int64_t>* units);

// Whether the deleted slots, (sequence, record) pairs, form the free list:
// a stack, each linking (linkOf) to the one deleted before it. Sorts them
// newest first, so that the head is the first.
bool freeListSound(std::vector<std::pair<uint64_t, uint32_t>>* deleted,
                   const std::function<uint32_t(uint32_t record)>& linkOf);

// The data file of an open keyed file: its header and state, its slots and
// their codec, the free list's head, and its growth. Reads go through the
// block cache.
struct DataFile {
  DataFile(const FileDecl& d, Env* env, const std::string& dir)
      : decl(d),
        env(env),
        dir(dir),
        dataName(d.dataName),
        format(static_cast<uint32_t>(recordLength(d))),
        recLen(static_cast<int>(format.recordLength())),
        copySize(format.copySize()),
        slotSize(format.slotSize()) {}

  std::string path(const std::string& name) const { return dir + "/" + name; }

  const FileDecl& decl;
  Env* env;
  std::string dir;
  std::string dataName;
  const SlotFormat format;  // where the slots stand, and their codec
  const int recLen;
  const uint32_t copySize;
  const uint32_t slotSize;

  std::unique_ptr<File> data;
  DataState state;    // as the header holds it now
  int stateCopy = 0;  // the copy holding it
  uint64_t maxSeq = 0;
  uint32_t slotCount = 0;       // logical end: slots 1..slotCount have been written
  uint32_t allocatedSlots = 0;  // slots the file holds, zeros past slotCount
  uint32_t freeHead = 0;        // the free list: the slot deleted last, 0 none
  uint64_t live = 0;
  uint32_t batchFrom = 0;  // first slot of the addAll under way; 0 when none
  // The copy that the store a crash cut short left half written, while it
  // is still on disk (a file read without writing): read as never written.
  SlotCopyRef cutShort;

  static constexpr uint32_t kBlock = BlockCache::kBlock;
  BlockCache cache;
  std::vector<uint8_t> slotBuf;  // a slot that crosses a block boundary

  uint64_t slotOffset(uint32_t n) const { return format.slotOffset(n); }

  // The record slots the data file holds. A file shorter than its header
  // says it was has lost stored bills: it is damaged.
  uint32_t slotsInFile() {
    uint64_t size = 0;
    if (int e = data->size(&size)) fatalError(kDiskError, e, dataName);
    const uint32_t n = slotsOfSize(size);
    if (n < state.slots) fatalError(kInvalidDataFile, 0, dataName);
    return n;
  }
  // The whole record slots a data file of `size` bytes holds.
  uint32_t slotsOfSize(uint64_t size) const {
    return static_cast<uint32_t>(std::min<uint64_t>(format.slotsOfSize(size), kMaxSlots));
  }

  // Reads the data file's header into `state`: ok, the code of a header
  // that is not this declaration's (checkDataHeader), or 90 when it cannot
  // be read. *whole: the file held a whole header.
  Status readHeader(bool* whole = nullptr) {
    uint8_t h[DataHeader::kSize] = {};
    size_t got = 0;
    if (int e = data->read(h, DataHeader::kSize, 0, &got))
      return Status::error(kDiskError, e, dataName);
    if (whole) *whole = got == DataHeader::kSize;
    return checkDataHeader(decl, h, got, &state, &stateCopy);
  }

  // Reads slot n of the open file; returns the index of its current copy, or
  // -1 when neither copy is valid. A slot with a written copy that fails its
  // checksum is damaged, whichever copy it is: reading it is fatal, so that
  // the other copy, maybe an older version, is never taken for the bill.
  // The copies point into the block cache or slotBuf: valid until the next
  // read or write of the data file.
  int readSlot(uint32_t n, Copy copies[2]) {
    const uint64_t off = slotOffset(n);
    const uint8_t* s;
    if (off % kBlock + slotSize <= kBlock) {
      s = cache.block(*data, dataName, off / kBlock) + off % kBlock;
    } else {
      slotBuf.resize(slotSize);
      readBytes(off, slotSize, slotBuf.data());
      s = slotBuf.data();
    }
    bool damaged = false;
    const int cur = decodeSlot(n, s, copies, &damaged);
    if (damaged) fatalError(kInvalidDataFile, 0, dataName);
    return cur;
  }

  // The current copy of live record n, for a store to change, and its
  // fields' units; a record not there is fatal (the program changes only a
  // record it has read), as is one that does not decode.
  int liveSlot(uint32_t n, Copy copies[2], std::vector<int64_t>* units) {
    if (n == 0) fatalError(kRecordNotAvailable, 0, dataName);
    const int cur = readSlot(n, copies);
    if (cur < 0 || copies[cur].state != kLive) fatalError(kRecordNotFound, 0, dataName);
    units->assign(decl.fields.size(), 0);
    if (!unpackRecord(decl, copies[cur].record, units->data()))
      fatalError(kInvalidDataFile, 0, dataName);
    return cur;
  }

  void readBytes(uint64_t off, size_t n, uint8_t* out) { cache.read(*data, dataName, off, n, out); }

  void writeBytes(uint64_t off, size_t n, const uint8_t* in) {
    if (int err = tryWriteBytes(off, n, in)) fatalError(kDiskError, err, dataName);
  }
  // The same, returning the error (0 when none) instead of ending.
  int tryWriteBytes(uint64_t off, size_t n, const uint8_t* in) {
    if (int err = data->write(in, n, off)) return err;
    cache.wrote(off, n, in);
    return 0;
  }

  // The current copy of slot n held in s: of the two, the valid one with the
  // larger sequence number; -1 when neither is valid. *damaged: a copy was
  // written (its sequence number is not 0) but is not valid, and it is not
  // the store a crash cut short (cutShort).
  int decodeSlot(uint32_t n, const uint8_t* s, Copy copies[2], bool* damaged) const {
    int cur = -1;
    for (int c = 0; c < 2; ++c) {
      Copy& k = copies[c];
      if (n == cutShort.record && c == cutShort.copy) {
        k = Copy{};
        k.seq = getField(s + c * copySize, SlotCopy::kSeq);
        continue;
      }
      k = format.decode(n, s + c * copySize);
      if (k.seq == 0) continue;
      if (!k.valid) {
        *damaged = true;
        continue;
      }
      if (cur < 0 || k.seq > copies[cur].seq) cur = c;
    }
    return cur;
  }

  // A copy of slot n into `out` (copySize bytes).
  void encodeCopy(uint32_t n, uint64_t seq, uint8_t state, uint32_t link, const uint8_t* record,
                  uint8_t* out) const {
    format.encode(n, seq, state, link, record, out);
  }

  void writeCopy(uint32_t n, int copy, uint64_t seq, uint8_t state, uint32_t link,
                 const uint8_t* record) {
    std::vector<uint8_t> buf(copySize);
    encodeCopy(n, seq, state, link, record, buf.data());
    writeBytes(format.copyOffset(n, copy), copySize, buf.data());
  }

  void syncData() {
    // A failed sync is fatal: the kernel may have dropped the pages.
    if (int err = data->sync()) fatalError(kDiskError, err, dataName);
  }

  // Makes sure slot n lies inside the file, writing zeros ahead. The new
  // size is durable before the header claims it, so that a file found
  // shorter than its header says has lost what was stored.
  void ensureAllocated(uint32_t n) {
    if (n <= allocatedSlots) return;
    uint32_t grow = std::max<uint32_t>(1, kGrowBytes / slotSize);
    uint32_t upto = std::max(n, allocatedSlots + grow);
    std::vector<uint8_t> zeros(size_t(upto - allocatedSlots) * slotSize, 0);
    writeBytes(slotOffset(allocatedSlots + 1), zeros.size(), zeros.data());
    syncData();
    allocatedSlots = upto;
    writeState();  // durable with the store's sync
  }

  // A new state over the other copy (not synced): the next generation, a
  // new history, the logical end (every store before this one has been
  // synced) and the file's size.
  void writeState() {
    if (int err = putState(1 - stateCopy)) fatalError(kDiskError, err, dataName);
  }
  // The same into state copy `copy`, returning the error (0 when none).
  int putState(int copy) {
    state.gen += 1;
    state.history = newHistory();
    state.end = batchFrom ? batchFrom - 1 : slotCount;
    state.slots = allocatedSlots;
    state.pending = batchFrom;
    stateCopy = copy;
    uint8_t g[StateCopy::kSize];
    makeStateCopy(state, stateCopy, g);
    return tryWriteBytes(StateCopy::at(stateCopy), StateCopy::kSize, g);
  }

  // An ADD of many records that did not finish is undone: the slots from
  // where it began are zeros again, durably, before a state without it is
  // written. The key files, stamped with an earlier state, are rebuilt.
  void undoUnfinishedAdds() {
    if (state.pending == 0) return;
    const uint32_t from = state.pending;
    if (from <= allocatedSlots) {
      const uint64_t end = slotOffset(allocatedSlots + 1);
      const std::vector<uint8_t> zeros(size_t{1} << 20, 0);
      for (uint64_t off = slotOffset(from); off < end; off += zeros.size())
        writeBytes(off, std::min<uint64_t>(zeros.size(), end - off), zeros.data());
    }
    syncData();
    slotCount = from - 1;
    batchFrom = 0;
    advanceGeneration();
  }

  // Before the first store of a session the data file's state changes,
  // durably: from then on the key files on disk, stamped with the old
  // state, are stale until they are closed cleanly, so a crash leaves them
  // to be rebuilt.
  void advanceGeneration() {
    writeState();
    syncData();
  }
};

}  // namespace rt
