// The inside of the keyed file manager, shared by its source files and by
// nothing else: the state of an open file (KeyedFile::Impl), and what the
// operations share.
//
// A step that can fail returns a Status (status.h); the public operations
// and the check and salvage entry points turn it into an error code
// (setError), the fatal report (fatalError) or their results. A failure
// deep inside a step that has no way to return one (a read through the
// block cache, a key page) is reported by fatalError where it happens.
//
// The parts of an open file, one job each:
//   disk_format.h     the on-disk structures, as tables of named fields
//   data_file.h       the data file: header, state copies, slots, free list, growth
//   block_cache.h     the cache the data file is read through
//   key_cursor.h      the current sequence
//   key_hand_over.h   the key updates of a store, on the worker while it syncs
//   btree.h           a key file
// and the sources:
//   data_format.cpp   the data file's header, state copies and record slots,
//                     key entries and records, as bytes
//   keyed_file.cpp    OPEN, CREATE, CLOSE and the stores (ADD, PUT, DELETE)
//   key_cursor.cpp    SET, NEXT, PREVIOUS, SKIP, EOF, BOF, GET, nextWhile
//   key_order_pass.cpp  the long passes, in record order and in a key's order,
//                     read and decoded ahead on a thread
//   key_rebuild.cpp   BUILD: the key files anew from the data file
//   slot_scan.cpp     one pass over the slots, for the check and the salvage
//   file_check.cpp    checking every file
//   file_salvage.cpp  salvaging a damaged data file
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/store/btree.h"
#include "runtime/store/bytes.h"
#include "runtime/store/data_file.h"
#include "runtime/store/disk_format.h"
#include "runtime/store/env.h"
#include "runtime/store/fatal.h"
#include "runtime/store/key_cursor.h"
#include "runtime/store/key_hand_over.h"
#include "runtime/store/keyed_file.h"
#include "runtime/store/status.h"

namespace rt {

// ---- key entries -------------------------------------------------------------------

// The entry of key k for stored units; false when every component is zero
// (such a record has no entry in the key).
bool makeEntry(const KeyDecl& k, const int64_t* units, uint32_t record, uint8_t* e);
// A key file header as the declaration of key k makes it, and whether two
// headers declare the same key.
KeyHeader declaredHeader(const FileDecl& d, size_t k, int entryLen);
bool sameDeclaration(const KeyHeader& a, const KeyHeader& b);
// Whether a key file was closed cleanly with the data file in state `st`:
// built from this data file as it is now.
inline bool stampedWith(const KeyHeader& h, const DataState& st) {
  return h.state == kStateClean && h.stamp == st.gen && h.history == st.history;
}
// Sorts n entries of length L, given in record-number order, by key value,
// keeping record-number order among equal values.
void sortEntries(std::vector<uint8_t>& v, size_t n, int L);

// ---- the state of an open file -------------------------------------------------

// The error of the last operation (errorCode()).
void setError(int code);
inline void setError(const Status& s) { setError(s.code()); }

// An open keyed file: its data file, its key trees, the current sequence
// and record, and what a store needs (the key updates' hand-over).
class KeyedFile::Impl : public DataFile {
 public:
  Impl(const FileDecl& d, Env* env, const std::string& dir) : DataFile(d, env, dir) {
    for (size_t k = 0; k < d.keys.size(); ++k)
      entryLens.push_back(static_cast<int>(KeyEntry::length(d.keys[k].count)));
    for (const FieldDecl& f : d.fields) fieldBytes.push_back(packedBytes(f.digits, f.places));
  }

  std::vector<int> entryLens;
  std::vector<int> fieldBytes;  // each field's stored bytes, in declaration order
  std::vector<std::unique_ptr<KeyTree>> trees;
  bool writing = false;   // the generation has advanced: the key files on disk are stale
  bool broken = false;    // a fatal error struck: never mark the key files clean
  bool readOnly = false;  // opened for reading: no store may begin

  Cursor seq;                    // the current sequence
  std::vector<uint8_t> current;  // stored bytes of the record last stored (reads leave it)
  KeyHandOver handOver{KeyedFile::kKeyHandOver};

  // Syncs the record just written and runs `updateKeys`; returns when both
  // are done (KeyHandOver).
  void syncWhile(const char* operation, const std::function<void()>& updateKeys) {
    handOver.run(
        operation, &broken, [this] { syncData(); }, updateKeys);
  }

  void beginWriting() {
    if (readOnly) fatalError(kReadOnly, 0, dataName);
    if (writing) return;
    advanceGeneration();
    writing = true;
  }

  // Writes the key files' pages and syncs them; gives the data file a state
  // of its own for this close (so that no copy of it taken earlier matches);
  // then writes the clean headers stamped with that state, and syncs them:
  // a file counts as clean only once its header is durable.
  void closeTrees() {
    if (writing && !broken) {
      for (auto& t : trees) {
        t->flush();
        t->sync();
      }
      advanceGeneration();
      for (auto& t : trees) {
        KeyHeader& h = t->header();
        h.state = kStateClean;
        h.stamp = state.gen;
        h.history = state.history;
        h.maxSeq = maxSeq;
        h.slotCount = slotCount;
        h.freeRecord = freeHead;
        h.liveRecords = live;
        t->writeHeader();
        t->sync();
      }
    }
    trees.clear();
    data.reset();
    writing = false;
  }
};

// Whether the data file, in its present state, may hold a store that a
// crash cut short: no key file was closed cleanly with it in this state
// (one missing or unreadable says nothing), and no ADD of many records is
// under way (that was the last change, and it is undone whole).
bool mayHoldCutShort(KeyedFile::Impl& m);

// BUILD for a file opened for reading: the key trees in memory (m.trees)
// from one pass over the data file, which is not written to. The slots of
// an unfinished ADD of many records are left out, not undone.
void buildKeysInMemory(KeyedFile::Impl& m);

// Reads record n into the buffer; false when it does not exist (deleted, or
// out of range).
bool loadRecord(KeyedFile::Impl& m, const std::vector<int64_t*>& fields, uint32_t n,
                uint32_t* current);

// True when an entry of key k has the value in e (its first L - 4 bytes)
// and a record number other than `except`.
bool valueTaken(KeyedFile::Impl& m, size_t k, const uint8_t* e, uint32_t except);

// An operation on an open file: it names itself for the fatal report, a
// fatal error inside it keeps the key files from being marked clean, and it
// ends in 37 when the file is not open.
class Operation {
 public:
  Operation(const char* name, KeyedFile::Impl* impl, std::string_view file)
      : scope_(name, impl ? &impl->broken : &notOpen_), impl_(impl) {
    if (!impl || !impl->data) fatalError(kFileNotOpen, 0, std::string(file));
  }
  KeyedFile::Impl& file() { return *impl_; }

 private:
  bool notOpen_ = false;
  OpScope scope_;
  KeyedFile::Impl* impl_;
};

}  // namespace rt
