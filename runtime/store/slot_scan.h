// What the check and the salvage of a data file share: one pass over its
// slots that reads every copy it can, and the judgement of which bad copy,
// if any, is the store a crash cut short.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/store/keyed_file_internal.h"

namespace rt {

// A failure deep inside a step (a slot or key page that cannot be read) is
// reported by fatalError: here it is thrown and caught, for as long as this
// lives, and ends the check or the salvage as a failed step's Status does.
class CatchFatal : public FatalHandlerScope {
 public:
  CatchFatal() : FatalHandlerScope([](const FatalError& e) { throw e; }) {}
};

// What a pass over the slots of a data file finds.
struct SlotScan {
  struct Slot {
    uint8_t state = 0;  // kLive, kDeleted; 0: no copy can be read
    uint64_t seq = 0;
    uint32_t link = 0;
    bool earlier = false;  // the newest copy was damaged: this is the one before
  };
  std::vector<Slot> slots;       // slots[n - 1]
  std::vector<uint8_t> records;  // record n at (n - 1) * record length
  int recLen = 0;
  const uint8_t* record(uint32_t n) const { return records.data() + size_t(n - 1) * recLen; }
  // Slots past the file's end, up to `end`, have no copy to read.
  void extend(uint32_t end) {
    slots.resize(end);
    records.resize(size_t(end) * recLen, 0);
  }
  uint32_t lastSound = 0;         // the last slot with a copy that can be read
  std::vector<uint32_t> damaged;  // slots with a damaged copy, readable or not
  std::vector<BadCopy> bad;       // copies that fail their checksum
  uint64_t maxSeq = 0;            // the largest sequence number of a copy read
  // The copy a crash cut short, once the scan is judged (judgeCutShort):
  // it is no damage, and the slot reads as before that store.
  SlotCopyRef cutShort;
};

// The slots of a file to read: those of an unfinished ADD of many records
// (which the next OPEN undoes) are left out.
uint32_t unfinishedAddsLeftOut(const DataState& st, uint32_t slots);

// Reads every slot of the file: for each, the newest copy that is whole and
// whose record decodes.
SlotScan scanSlots(KeyedFile::Impl& m, uint32_t slots);

// Judges the scan's bad copies: the one that a store cut short by a crash
// left, when the file was not closed cleanly, is no damage; its slot is
// left out of the damaged ones.
void judgeCutShort(KeyedFile::Impl& m, SlotScan* r);

}  // namespace rt
