// The keyed file manager: data files of fixed-length records with a record
// buffer each, and one key file per key.
//
// The data file is the truth; key files are derived from it and can always be
// rebuilt (build()). A store (add, put, erase) is durable when it returns.
// Errors the program expects leave an error code and text (errorCode(),
// errorText()); every other failure is fatal: the fatal handler reports the
// operation, file, code and text and the program ends with status 255.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/decimal.h"
#include "runtime/store/env.h"
#include "runtime/store/fatal.h"
#include "runtime/store/file_decl.h"
#include "runtime/store/file_errors.h"

namespace rt {

// The error of the last file operation on any file: 0 and blank when none.
int errorCode();
std::string_view errorText();

class KeyedFile;
// A key of a file, as the program names it (GAS.DATE).
struct Key {
  KeyedFile* file;
  int index;  // 0-based
};

// A field of a record buffer, as bound to its file.
struct FieldRef {
  template <int D, int P>
  FieldRef(Dec<D, P>& field)  // NOLINT: implicit, for brace lists of fields
      : units(&field.units()), digits(D), places(P) {}
  int64_t* units;
  int digits;
  int places;
};

class KeyedFile {
 public:
  // The record buffer is bound by the derived class once its fields exist.
  explicit KeyedFile(const FileDecl& decl);
  virtual ~KeyedFile();  // closes cleanly
  KeyedFile(const KeyedFile&) = delete;
  KeyedFile& operator=(const KeyedFile&) = delete;

  // Where the files live (default: the real file system, current directory).
  void setLocation(Env* env, std::string directory);
  // A store syncs the data file while its key updates run: on this thread
  // when they lately took less than `seconds`, on the worker thread when
  // they took longer (their pages not in memory), since handing them over
  // costs more than short updates take. 0: always on the worker.
  static constexpr double kKeyHandOver = 20e-6;
  void setKeyHandOver(double seconds);
  Env* env() const { return env_; }
  const std::string& directory() const { return dir_; }
  const FileDecl& decl() const { return decl_; }
  Key key(int index) { return Key{this, index}; }

  // OPEN: the data file and its key files. Error codes 2, 4, 5, 27, 38, 46,
  // 67, the file staying closed; a data file too short, without the
  // signature or of another declaration (36, 47, 42) is fatal, as is a data
  // or key file that is not a regular file (36, 38).
  void open();
  // OPEN for reading only: no file is created, rebuilt or changed, and
  // no store may follow (one is fatal, 67). A data file that is not there
  // reads as one without records; key files that OPEN would have rebuilt
  // (missing, not closed cleanly with this state of the data file, or with
  // a damaged header) are built in memory for as long as the file is open,
  // and an unfinished ADD of many records is left out. Error codes 4, 5,
  // 27; a data or key file that is not a regular file is fatal (36, 38),
  // as the other faults of OPEN.
  void openForReading();
  // CREATE: a new empty data file (never over an existing one: 5) and empty
  // key files, synced with their directory; then opened. All or nothing:
  // any other failure is fatal and leaves none of the files behind.
  void create();
  // BUILD: all key files anew from the data records; opens the file.
  void build();
  // Writes the key files' state and marks them clean. Safe to call twice.
  void close();
  bool isOpen() const;

  // SET(key): before the first entry for NEXT, after the last for PREVIOUS.
  void set(const Key& key);
  // SET(key, key): NEXT reads the first entry whose value is at least the
  // key value in the record buffer; PREVIOUS the last entry at most it.
  void set(const Key& key, const Key& same);
  // SET(key, key, n): likewise, with the record number as the last
  // component: NEXT and PREVIOUS both read that entry when it exists.
  void set(const Key& key, const Key& same, uint32_t record);

  void next();  // NEXT; 33 when eof()
  // The loop of EOF and NEXT, while `each`, called after each record read
  // into the buffer, returns true: the pass of a reading in the order of a
  // key. Ends with 0 when `each` said no (that record current, the sequence
  // on it), or with 33 when no entry is left. Every record is read and
  // checked as NEXT reads it, none past the one `each` stopped on, and a
  // fatal error names the EOF or the NEXT the loop would have met it in;
  // the slots of a leaf's entries that lie together in the data file are
  // read in one call. `each` may not use this file.
  void nextWhile(const std::function<bool()>& each);
  void previous();  // PREVIOUS; 33 when bof()
  // SKIP: moves as n NEXTs (n < 0: -n PREVIOUSes) would, reading nothing.
  void skip(int n);
  // GET: record n into the buffer; 35 when it does not exist (n = 0 too),
  // and then there is no current record.
  void get(uint32_t record);
  // POINTER: record number of the current record (last read, added or
  // changed); 0 when none.
  uint32_t pointer() const { return current_; }
  bool eof();  // a NEXT now would read nothing
  bool bof();  // a PREVIOUS now would read nothing
  // Reads every record of the file once, in record-number order, into the
  // buffer, and calls `each` after each one (POINTER its number): the pass
  // of a reading that needs no order, straight from the data file in large
  // reads, through no key. A record that cannot be read is fatal, as for
  // GET. `each` may not store; the sequence is left as it was, and no
  // record is current afterwards.
  void forEachRecord(const std::function<void()>& each);
  // The same, with a thread of the pass reading and decoding the next
  // stretch of records while `each` runs for those of the one before: for
  // a pass that does much with each record (import's look-up of its rows),
  // where the two overlap. A pass that does little (adding up) is faster
  // without the hand-over between the threads.
  void forEachRecordReadAhead(const std::function<void()>& each);
  // Reads the records of `key` in its order, a stretch at a time: all of
  // it when `components` is negative, else from the first entry at least
  // the buffer's value of the key (as after SET(key, key)) for as long as
  // the first `components` components of the entries are the buffer's.
  // `each` gets the units of their fields, record after record in
  // declaration order, and how many records, until it returns false. Each
  // record is checked as NEXT checks it and a damaged entry is as fatal as
  // there; the records a stretch names are read together, in large reads,
  // when they lie near each other in the data file, and the next stretch is
  // read and decoded on a thread of the pass while `each` runs. The buffer
  // and the sequence are left as they were; no record is current
  // afterwards.
  void forEachStretchInKeyOrder(
      const Key& key, int components,
      const std::function<bool(const int64_t* units, size_t records)>& each);

  void add();  // ADD; 40 on a duplicate of a unique key, nothing written
  // ADD of n records as one change: fill(i) puts record i into the buffer
  // (it may be called more than once for each). After a crash the file
  // holds all of them or none; the stores are synced once, not per record.
  // 40 when one would duplicate a unique key, with a stored record or
  // another of them: then nothing is written. The last becomes current.
  void addAll(size_t n, const std::function<void(size_t i)>& fill);
  // What the last addAll has left on disk, for a command to tell after a
  // fatal error in it or in the close after it. kNone until the state that
  // makes its records durable is synced: a failure before leaves none of
  // them (the next open undoes what was written), and when that state's
  // write or sync fails, a state taken back to before it is written over
  // it. kAll once it is synced: a failure after leaves every record stored
  // and the key files to be rebuilt. kUnknown when it could neither be
  // synced nor taken back.
  enum class Added { kNone, kUnknown, kAll };
  Added lastAddAll() const { return lastAddAll_; }
  void put();    // PUT the current record; 40 as add
  void erase();  // DELETE the current record
  // DUPLICATE: the buffer's value of `key` belongs to a record other than
  // the current one.
  bool duplicate(const Key& key);
  // Clears the record buffer: 0 zeros, -1 the lowest values, 1 the highest.
  void clear(int direction = 0);
  // CACHE: a performance hint; changes no result.
  void cache(const Key& key, double fraction);

  // RECORDS: the live records in the file.
  uint64_t records();
  // The record buffer's fields, in declaration order (decl().fields).
  const std::vector<int64_t*>& fieldUnits() const { return fields_; }

  class Impl;

 protected:
  // Binds the record buffer: its fields in declaration order, each of the
  // declared width (checked).
  void bind(std::initializer_list<FieldRef> fields);
  // The same with the bare units of each field (at the declared places).
  void bind(std::vector<int64_t*> fields);

 private:
  const FileDecl& decl_;
  std::vector<int64_t*> fields_;
  Env* env_;
  std::string dir_;
  uint32_t current_ = 0;
  Added lastAddAll_ = Added::kNone;
  double keyHandOver_ = kKeyHandOver;
  std::unique_ptr<Impl> impl_;
};

// File operations in the program's spelling, for its procedures.
inline void SET(const Key& k) { k.file->set(k); }
inline void SET(const Key& k, const Key& same) { k.file->set(k, same); }
inline void SET(const Key& k, const Key& same, uint32_t n) { k.file->set(k, same, n); }

}  // namespace rt
