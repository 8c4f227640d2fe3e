// A data file as its documented format says it reads (the format comment in
// runtime/store/keyed_file_internal.h), by code of the fuzz targets' own:
// what each record slot holds, for the targets to compare what the keyed
// file manager reads with. It shares nothing with the store but the
// checksum function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/store/keyed_file.h"

namespace fuzz {

// One version of a record: live with its fields' units, or deleted.
struct Version {
  bool live = false;
  std::vector<int64_t> units;  // live only
  bool operator==(const Version&) const = default;
};

struct SlotView {
  // The valid copy with the larger sequence number, when one is valid and
  // (live) its fields decode.
  std::optional<Version> current;
  int currentCopy = -1;  // 0 or 1: the copy holding `current`
  // A written copy (sequence number not 0) failing its checksum or state
  // holds a larger sequence number than the current one: the newest
  // version of the record is damaged, and `current` is an older one.
  bool newerDamaged = false;
  // Any written copy fails its checksum or state, or the valid one's fields
  // do not decode.
  bool damaged = false;
};

struct DataView {
  // Signature, header checksum and size, the declaration and a state or
  // first generation copy: a file the manager can open at all.
  bool headerSound = false;
  // The slots read: whole slots of the file, before the first slot of an
  // unfinished ADD of many records (those are undone at the next start).
  std::vector<SlotView> slots;  // slot n at n - 1
  size_t newerDamaged = 0;      // slots with newerDamaged
  bool damaged = false;         // any slot damaged, or the file shorter than its state says

  // The records a sound reading holds: record number and units of every
  // slot whose current version is live; with `older`, the slots whose
  // newest copy is damaged give their current (older) version, and
  // without it they are left out.
  std::vector<std::pair<uint32_t, std::vector<int64_t>>> records(bool older) const;
};

DataView readDataFile(const rt::FileDecl& decl, const std::vector<uint8_t>* bytes);

// Bytes of a record of `decl`.
uint32_t recordBytes(const rt::FileDecl& decl);
// Units of each field of the stored record at `in`; false when a field is
// not packed decimal.
bool decodeRecord(const rt::FileDecl& decl, const uint8_t* in, std::vector<int64_t>* units);

// The key value of key k for units, as a list of components; empty when
// every component is zero (such a record has no entry in that key).
std::vector<int64_t> keyValue(const rt::FileDecl& decl, size_t k,
                              const std::vector<int64_t>& units);

// Where slot n's copies stand in the data file, and their size.
uint64_t slotCopyOffset(const rt::FileDecl& decl, uint32_t n, int copy);
uint64_t sequenceOf(const std::vector<uint8_t>& bytes, const rt::FileDecl& decl, uint32_t n,
                    int copy);

}  // namespace fuzz
