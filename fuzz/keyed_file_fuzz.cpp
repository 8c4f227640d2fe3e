// The keyed file manager on a data directory made from the input
// (fuzz/keyed_input.h): a data file of one of the program's five
// declarations (the mode names it) and its three key files, in memory
// (fuzz/mem_env.h), with the key updates handed to the worker thread as a
// slow store's are.
//
// A session OPENs the file (BUILDs when OPEN says 46, CREATEs when it says
// 2), GETs every record, walks every key both ways, SKIPs and GETs, then
// ADDs, PUTs and DELETEs a few records chosen by the input's operation
// bytes; a second session opens what the first left and walks it again.
// With kModeDamage, a byte of the newest copy of a record the first session
// left is changed before the second opens the file; with kModeCrash, the
// first session dies at one of the writes of its stores, only part of that
// write done.
//
// Every read is compared with a model of the bills: what each store that
// returned wrote, and for the records of the file as the input made it,
// what they were first read as, which must be the newest copy of their
// slot as the format describes it (fuzz/data_view.h). A store under way when
// the session ended in a fatal error (a crash among them) may have been
// kept or not: its record must read as before or after it. Where the key files
// are the manager's own (built, created, or the input's unchanged), a walk
// must also read every record that has an entry, once, in key order, and
// the record count must be the model's.
//
// A fatal file error is a correct outcome (the fatal handler throws, and
// the session ends there); a crash, a sanitizer report, a leak, a hang or
// a read the model does not hold is not. A walk that reads more entries
// than the key file could hold stands for a hang. With kModeReseal, every
// checksum is recomputed before the files are opened, so that mutations
// reach the structures behind them.
//
// Before the sessions, the check (rt::checkFiles) reads the directory as
// the input made it; a copy of it is repaired as `housetallybook repair`
// does (rt::salvageDataFile, then BUILD) and checked again: a data file
// salvaged and keys built without a fatal error must then check sound.
//
// A record whose newest copy is damaged must never be read as its older
// version: only the one store a crash cut short may be undone so.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/bill_files.h"
#include "fuzz/data_view.h"
#include "fuzz/keyed_input.h"
#include "fuzz/mem_env.h"
#include "fuzz/reseal.h"
#include "runtime/store/disk_format.h"
#include "runtime/store/file_check.h"
#include "runtime/store/file_salvage.h"
#include "runtime/store/keyed_file.h"

namespace {

std::string shown(const fuzz::Version& v) {
  if (!v.live) return "not there";
  std::string s;
  for (int64_t u : v.units) s += (s.empty() ? "" : " ") + std::to_string(u);
  return s;
}

[[noreturn]] void fail(const char* what, uint32_t record = 0) {
  std::fprintf(stderr, "keyed file: %s", what);
  if (record) std::fprintf(stderr, " (record %u)", record);
  std::fprintf(stderr, "\n");
  std::abort();
}

// The operation bytes; past their end, a fixed pseudo-random sequence.
class Ops {
 public:
  explicit Ops(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint32_t byte() {
    if (at_ < bytes_.size()) return bytes_[at_++];
    lcg_ = lcg_ * 1103515245u + 12345u;
    return (lcg_ >> 16) & 0xFF;
  }
  uint32_t u32() { return byte() | byte() << 8 | byte() << 16 | byte() << 24; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
  uint32_t lcg_ = 1;
};

struct Limits {
  uint32_t slots;                 // record slots the data file can hold
  std::vector<uint64_t> entries;  // entries each key file can hold, at most
};

// Records read one by one to learn the file: more and the model stays
// partial.
constexpr uint32_t kMostGets = 4096;

using fuzz::Version;

// What the bills are, as far as the target knows.
struct Model {
  std::map<uint32_t, Version> known;  // live with its units, or not there
  // Every record is in `known` (not there when it is not): a read of any
  // other is of a record the file does not hold.
  bool complete = false;
  // Records damaged between the sessions: the version the slot's other
  // copy holds, which must not be read as the current one.
  std::map<uint32_t, Version> older;
  // The input's data file as the format reads it, when the session began.
  fuzz::DataView view;
  // Records whose slot the view found damaged, or damaged between the
  // sessions: left out of the walks' order and count.
  std::set<uint32_t> suspect;
  bool trustedKeys = false;  // the key files are the manager's own, of this data file

  // The store under way: its record (0 for an ADD, whose record is not
  // known until it returns), the version before and the one it writes.
  struct Store {
    uint32_t record;
    Version before, after;
  };
  std::optional<Store> underWay;
  // After a session ended during a store: the record it changed and its
  // two versions, or for an ADD, the version any record not there before
  // may now hold (once).
  std::map<uint32_t, std::pair<Version, Version>> either;
  std::optional<Version> added;

  // Key files taken as they came (resealed) may say anything of the data
  // file that their checksums hold, its last record and sequence number
  // among them, and a store then writes where they say: after a store, the
  // file is known only by what is read again.
  void forgetAll() {
    known.clear();
    complete = false;
    view = fuzz::DataView{};
    older.clear();
    either.clear();
    added.reset();
    underWay.reset();
  }

  // The session ended with a fatal error: the store under way may or may
  // not have been kept.
  void cutShort() {
    if (!trustedKeys) return forgetAll();
    if (!underWay) return;
    if (underWay->record != 0) {
      known.erase(underWay->record);
      either[underWay->record] = {underWay->before, underWay->after};
    } else {
      added = underWay->after;
    }
    underWay.reset();
  }
};

class Session {
 public:
  Session(rt::KeyedFile& f, Model& m, const Limits& lim, Ops& ops)
      : f_(f), m_(m), lim_(lim), ops_(ops), decl_(f.decl()) {}

  // What the record buffer holds now.
  Version buffer() const {
    Version v{true, {}};
    for (int64_t* u : f_.fieldUnits()) v.units.push_back(*u);
    return v;
  }

  // A read of `record` gave `v`.
  void read(uint32_t record, const Version& v) {
    if (v.live && record == 0) fail("a read gave a record without a number");
    if (auto e = m_.either.find(record); e != m_.either.end()) {
      if (v != e->second.first && v != e->second.second)
        fail("a record whose store was cut short reads as neither its old nor its new version",
             record);
      m_.known[record] = v;
      m_.either.erase(e);
      return;
    }
    if (m_.added && v == *m_.added) {
      auto k = m_.known.find(record);
      if (k == m_.known.end() || !k->second.live) {
        m_.known[record] = v;
        m_.added.reset();
        return;
      }
    }
    auto older = m_.older.find(record);
    if (older != m_.older.end()) {
      if (v == older->second) {
        fail("a record whose newest copy is damaged was read as its older version", record);
      }
      fail("a damaged record was read as a version neither of its copies holds", record);
    }
    auto it = m_.known.find(record);
    if (it != m_.known.end()) {
      if (it->second != v) {
        std::fprintf(stderr, "keyed file: record %u read as %s, was %s\n", record, shown(v).c_str(),
                     shown(it->second).c_str());
        fail("a read gave another version than the one stored or read before", record);
      }
      return;
    }
    if (m_.complete && v.live) fail("a read gave a record the file does not hold", record);
    firstRead(record, v);
    m_.known[record] = v;
  }

  // The first read of a record of the file as the session found it: the
  // newest valid copy of its slot.
  void firstRead(uint32_t record, const Version& v) {
    const fuzz::DataView& view = m_.view;
    if (!view.headerSound || !v.live) return;  // (a key file may end the file sooner)
    if (record > view.slots.size()) fail("a read gave a record past the file's slots", record);
    const fuzz::SlotView& s = view.slots[record - 1];
    if (!s.current) fail("a read gave a record from a slot with no valid copy", record);
    if (v != *s.current)
      fail("a first read gave another version than the slot's current copy", record);
    // Only the one store a crash cut short may be undone to its older
    // version.
    if (s.newerDamaged && view.newerDamaged > 1)
      fail("a record whose newest copy is damaged was read as its older version", record);
  }

  // A store that returned wrote `v` as record `record`.
  void stored(uint32_t record, const Version& v) {
    m_.known[record] = v;
    m_.older.erase(record);
  }

  bool checksKeys() const { return m_.trustedKeys && m_.complete && m_.suspect.empty(); }

  void next() {
    f_.next();
    if (rt::errorCode() == 0) read(f_.pointer(), buffer());
  }
  void previous() {
    f_.previous();
    if (rt::errorCode() == 0) read(f_.pointer(), buffer());
  }
  void get(uint32_t record) {
    f_.get(record);
    if (rt::errorCode() == 0) {
      if (f_.pointer() != record) fail("GET made another record current", record);
      read(record, buffer());
    } else if (rt::errorCode() == rt::kRecordNotFound) {
      read(record, Version{});
    }
  }

  // Reads every record by number, so that the model knows the whole file.
  void getAll() {
    if (lim_.slots + 2 > kMostGets) return;
    for (uint32_t r = 1; r <= lim_.slots + 2; ++r) get(r);
    m_.complete = true;
  }

  // A value for each field: small ones for the key fields, so that keys
  // collide, any the field holds for the others.
  void fillBuffer() {
    const std::vector<int64_t*>& units = f_.fieldUnits();
    for (size_t i = 0; i < units.size(); ++i) {
      bool inKey = false;
      for (const rt::KeyDecl& k : decl_.keys)
        for (int c = 0; c < k.count; ++c) inKey |= k.components[c] == static_cast<int>(i);
      const rt::FieldDecl& fd = decl_.fields[i];
      int64_t max = 1;
      for (int d = 0; d < fd.digits + fd.places; ++d) max *= 10;
      max -= 1;
      *units[i] = inKey ? static_cast<int64_t>(ops_.byte() % 8) - 1
                        : static_cast<int64_t>(ops_.u32() % (2 * max + 1)) - max;
    }
  }

  // Every entry of key k from the first to the last and back, checked
  // against the model.
  void walkWhole(int k, uint64_t bound) {
    const rt::Key key = f_.key(k);
    std::vector<uint32_t> forward, backward;
    std::vector<std::vector<int64_t>> values;
    bool whole = true;
    rt::SET(key);
    for (uint64_t n = 0; !f_.eof(); ++n) {
      if (n > bound) fail("NEXT went on past every entry the key file can hold");
      next();
      if (rt::errorCode() != 0) {
        whole = false;
        break;
      }
      forward.push_back(f_.pointer());
      values.push_back(fuzz::keyValue(decl_, static_cast<size_t>(k), buffer().units));
    }
    rt::SET(key);
    for (uint64_t n = 0; !f_.bof(); ++n) {
      if (n > bound) fail("PREVIOUS went on past every entry the key file can hold");
      previous();
      if (rt::errorCode() != 0) {
        whole = false;
        break;
      }
      backward.push_back(f_.pointer());
    }
    if (!whole) return;
    // The same walk as one nextWhile, and as a pass by stretches: the same
    // records and values, read and checked as NEXT reads them.
    std::vector<uint32_t> byWhile;
    rt::SET(key);
    f_.nextWhile([&] {
      read(f_.pointer(), buffer());
      byWhile.push_back(f_.pointer());
      return byWhile.size() <= bound;
    });
    if (byWhile != forward) fail("nextWhile read other entries than NEXT");
    std::vector<std::vector<int64_t>> byStretch;
    const size_t fields = decl_.fields.size();
    f_.forEachStretchInKeyOrder(key, -1, [&](const int64_t* units, size_t n) {
      for (size_t i = 0; i < n; ++i, units += fields)
        byStretch.push_back(fuzz::keyValue(decl_, static_cast<size_t>(k),
                                           std::vector<int64_t>(units, units + fields)));
      return byStretch.size() <= bound;
    });
    if (byStretch != values) fail("a pass in key order read other values than NEXT");
    if (!checksKeys()) return;
    // In key order, each record once: the value, then the record number.
    for (size_t i = 0; i < forward.size(); ++i) {
      if (values[i].empty()) fail("a walk read a record whose key is all zeros", forward[i]);
      if (i > 0 && !(values[i - 1] < values[i] ||
                     (values[i - 1] == values[i] && forward[i - 1] < forward[i])))
        fail("NEXT read the entries out of key order", forward[i]);
    }
    if (std::vector<uint32_t>(forward.rbegin(), forward.rend()) != backward)
      fail("PREVIOUS read other entries than NEXT");
    size_t want = 0;
    for (const auto& [rec, v] : m_.known)
      want += v.live && !fuzz::keyValue(decl_, static_cast<size_t>(k), v.units).empty();
    if (forward.size() != want) fail("a walk missed a record that has an entry in the key");
  }

  // SKIPs and reads from a value, checked as reads only.
  void walkAbout(int k) {
    const rt::Key key = f_.key(k);
    rt::SET(key);
    f_.skip(static_cast<int8_t>(ops_.byte()));
    next();
    f_.skip(-static_cast<int8_t>(ops_.byte()));
    previous();
    // From a value: the first entry at least it, the last at most it.
    f_.clear(static_cast<int>(ops_.byte() % 3) - 1);
    fillBuffer();
    rt::SET(key, key);
    next();
    rt::SET(key, key);
    previous();
    rt::SET(key, key, ops_.u32() % (f_.pointer() + 3));
    next();
    previous();
  }

  void walkAll() {
    for (int k = 0; k < static_cast<int>(decl_.keys.size()); ++k) {
      walkWhole(k, lim_.entries[static_cast<size_t>(k)] + stores_);
      walkAbout(k);
    }
  }

  void getSome() {
    for (uint32_t r : {0u, 1u, 2u, lim_.slots, lim_.slots + 1, 0xFFFFFFFFu}) get(r);
    for (int i = 0; i < 4; ++i) get(ops_.u32() % (lim_.slots + 2));
  }

  void checkCount() {
    const uint64_t n = f_.records();
    if (!checksKeys()) return;
    uint64_t live = 0;
    for (const auto& [rec, v] : m_.known) live += v.live;
    if (n != live) fail("the record count is not the number of records stored");
  }

  // Whether the buffer's value of each unique key is another live record's.
  bool duplicatesUnique(uint32_t except) const {
    const Version b = buffer();
    for (size_t k = 0; k < decl_.keys.size(); ++k) {
      if (decl_.keys[k].duplicates) continue;
      const std::vector<int64_t> v = fuzz::keyValue(decl_, k, b.units);
      if (v.empty()) continue;
      for (const auto& [rec, known] : m_.known)
        if (rec != except && known.live && fuzz::keyValue(decl_, k, known.units) == v) return true;
    }
    return false;
  }

  void store() {
    ++stores_;
    storeOne();
    if (!m_.trustedKeys) m_.forgetAll();
  }

  void storeOne() {
    switch (ops_.byte() % 3) {
      case 0: {
        f_.clear();
        fillBuffer();
        (void)f_.duplicate(f_.key(static_cast<int>(decl_.keys.size()) - 1));
        const bool taken = duplicatesUnique(0);
        const Version v = buffer();
        m_.underWay = Model::Store{0, {}, v};
        f_.add();
        m_.underWay.reset();
        if (checksKeys() && taken != (rt::errorCode() == rt::kDuplicateKey))
          fail(taken ? "ADD stored a second record of a unique key's value"
                     : "ADD refused a value no other record has");
        if (rt::errorCode() != 0) break;
        const auto it = m_.known.find(f_.pointer());
        if (m_.trustedKeys && it != m_.known.end() && it->second.live)
          fail("ADD wrote over a live record", f_.pointer());
        stored(f_.pointer(), v);
        break;
      }
      case 1: {
        const uint32_t r = 1 + ops_.u32() % (lim_.slots + 2);
        get(r);
        if (rt::errorCode() != 0) break;
        fillBuffer();
        const bool taken = duplicatesUnique(r);
        const Version v = buffer();
        m_.underWay = Model::Store{r, m_.known[r], v};
        f_.put();
        m_.underWay.reset();
        if (checksKeys() && taken != (rt::errorCode() == rt::kDuplicateKey))
          fail(taken ? "PUT stored a second record of a unique key's value"
                     : "PUT refused a value no other record has");
        if (rt::errorCode() == 0) stored(r, v);
        break;
      }
      case 2: {
        const uint32_t r = 1 + ops_.u32() % (lim_.slots + 2);
        get(r);
        if (rt::errorCode() != 0) break;
        m_.underWay = Model::Store{r, m_.known[r], {}};
        f_.erase();
        m_.underWay.reset();
        if (rt::errorCode() == 0) stored(r, Version{});
        break;
      }
    }
  }

  // OPEN, or CREATE or BUILD as the program does at start. The key files
  // are the manager's own when it made them, or when the input's were
  // taken unchanged (not resealed) and the last session did not change
  // them with untrusted ones.
  bool openOrBuild(bool inputKeysTrusted) {
    f_.open();
    m_.trustedKeys = inputKeysTrusted;
    if (rt::errorCode() == rt::kFileNotFound) {
      f_.create();
      m_.trustedKeys = true;
    }
    if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) {
      f_.build();
      m_.trustedKeys = true;
    }
    return rt::errorCode() == 0;
  }

  // `storing` runs with true before the first store, with false after the
  // last.
  void first(bool inputKeysTrusted, const std::function<void(bool)>& storing) {
    if (!openOrBuild(inputKeysTrusted)) return;
    getAll();
    walkAll();
    getSome();
    checkCount();
    storing(true);
    const int stores = 3 + static_cast<int>(ops_.byte() % 6);
    for (int i = 0; i < stores; ++i) store();
    storing(false);
    walkWhole(static_cast<int>(decl_.keys.size()) - 1,
              lim_.entries[decl_.keys.size() - 1] + static_cast<uint64_t>(stores_));
    checkCount();
  }

  void second(bool keysTrusted) {
    if (!openOrBuild(keysTrusted)) return;
    getAll();
    walkAll();
    getSome();
    checkCount();
  }

 private:
  rt::KeyedFile& f_;
  Model& m_;
  const Limits& lim_;
  Ops& ops_;
  const rt::FileDecl& decl_;
  int stores_ = 0;
};

// What `housetallybook repair` does to a damaged directory: a new data file
// of the readable bills, then the keys built anew from it. When both went
// through, the check must find nothing damaged.
void repairCopy(fuzz::MemEnv& env, int which, const std::string& dir) {
  std::unique_ptr<rt::KeyedFile> g = fuzz::makeBillFile(which);
  const rt::CheckResult before = rt::checkFiles(g->decl(), &env, dir);
  if (before.dataMissing || before.dataForeign || before.unreadable) return;
  if (before.dataDamaged) {
    const rt::SalvageResult s = rt::salvageDataFile(g->decl(), &env, dir);
    if (s.error != 0) return;
  }
  g->setLocation(&env, dir);
  try {
    g->build();
    if (rt::errorCode() != 0) return;
    g->close();
  } catch (const rt::FatalError&) {
    try {
      g->close();
    } catch (const rt::FatalError&) {
    }
    return;
  }
  const rt::CheckResult after = rt::checkFiles(g->decl(), &env, dir);
  if (after.damaged()) {
    for (const rt::Finding& f : after.findings)
      std::fprintf(stderr, "  %s: %s\n", f.file.c_str(), f.what.c_str());
    fail("still damaged after the data file was salvaged and the keys built");
  }
}

// The program's end after a fatal error: nothing more is written. A file
// whose CLOSE was what failed stays open: it is put aside for good, never
// closed (closing would write its key files).
void endProgram(fuzz::MemEnv& env, std::unique_ptr<rt::KeyedFile>& f) {
  static auto* aside = new std::vector<std::unique_ptr<rt::KeyedFile>>;
  env.crashNow();
  try {
    f->close();
  } catch (const rt::FatalError&) {
  }
  env.crashAt(0, 0);
  if (f->isOpen()) aside->push_back(std::move(f));
}

// After a session that ended cleanly: the data file holds every record as
// the model has it.
void checkFileHolds(const fuzz::DataView& view, const Model& m) {
  for (const auto& [rec, v] : m.known)
    if (v.live && (rec > view.slots.size() || view.slots[rec - 1].current != v))
      fail("the data file does not hold a record as it was stored or read", rec);
}

// Changes a byte of the newest copy of a live record the model holds, and
// notes the version the other copy holds (not there, when it is not
// valid): a read must not take it for the current one.
void damageARecord(std::vector<uint8_t>* bytes, const rt::FileDecl& decl, Model& m, Ops& ops) {
  std::vector<uint32_t> live;
  for (const auto& [rec, v] : m.known)
    if (v.live && !m.view.slots[rec - 1].damaged) live.push_back(rec);
  if (!bytes || live.empty()) return;
  const uint32_t rec = live[ops.byte() % live.size()];
  const uint64_t cur = fuzz::slotCopyOffset(decl, rec, m.view.slots[rec - 1].currentCopy);
  const uint32_t recLen = fuzz::recordBytes(decl);
  // The other copy's version: the slot read without the current copy.
  std::vector<uint8_t> without(*bytes);
  std::fill(&without[cur], &without[cur] + rt::SlotCopy::kOverhead + recLen, 0);
  const fuzz::SlotView o = fuzz::readDataFile(decl, &without).slots[rec - 1];
  m.older[rec] = o.current ? *o.current : Version{};
  (*bytes)[cur + rt::SlotCopy::kRecordAt + ops.byte() % recLen] ^=
      static_cast<uint8_t>(1 + ops.byte() % 255);
  m.known.erase(rec);
  m.suspect.insert(rec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static rt::FatalHandlerScope fatal([](const rt::FatalError& e) { throw e; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FilesInput in = fuzz::decodeFilesInput(data, size, 4);
  const int which = fuzz::declarationOfMode(in.mode);
  const rt::FileDecl& decl = fuzz::billDecl(which);
  const std::array<std::string, 4> names = fuzz::keyedFileNames(decl);
  static fuzz::MemEnv env;
  const std::string dir = "/data", copy = "/copy";
  env.clearDir(dir);

  const uint32_t recLen = fuzz::recordBytes(decl);
  if (in.mode & fuzz::kModeReseal) {
    std::vector<uint8_t>* keys[3];
    for (int k = 0; k < 3; ++k) keys[k] = in.files[k + 1] ? &*in.files[k + 1] : nullptr;
    fuzz::resealChecksums(in.files[0] ? &*in.files[0] : nullptr, recLen, keys);
  }
  Limits lim;
  const size_t dataBytes = in.files[0] ? in.files[0]->size() : 0;
  lim.slots = static_cast<uint32_t>(rt::SlotFormat(recLen).slotsOfSize(dataBytes));
  for (size_t i = 0; i < names.size(); ++i) {
    env.put(dir + "/" + names[i], in.files[i]);
    // A key holds no more entries than its pages can (an entry is 8 bytes
    // at least), or than there are records once it is built anew.
    if (i > 0) {
      const uint64_t pages = in.files[i] ? in.files[i]->size() / rt::kPageSize + 1 : 1;
      lim.entries.push_back(pages * (rt::kPageSize / 8) + lim.slots + 64);
    }
  }

  // The copy for the repair: the same files, and nothing else (a repair
  // leaves the damaged file beside the new one).
  env.copyDir(dir, copy);
  (void)rt::checkFiles(decl, &env, dir);
  repairCopy(env, which, copy);

  Ops ops(in.ops);
  Model model;
  model.view = fuzz::readDataFile(decl, env.bytes(dir + "/" + names[0]));
  for (size_t i = 0; i < model.view.slots.size(); ++i)
    if (model.view.slots[i].damaged) model.suspect.insert(static_cast<uint32_t>(i + 1));
  const bool inputKeysTrusted = !(in.mode & fuzz::kModeReseal);

  std::unique_ptr<rt::KeyedFile> g = fuzz::makeBillFile(which);
  g->setLocation(&env, dir);
  g->setKeyHandOver(0);  // every store hands its key updates to the worker thread
  bool clean = false;
  try {
    Session(*g, model, lim, ops).first(inputKeysTrusted, [&](bool storing) {
      if (!(in.mode & fuzz::kModeCrash)) return;
      if (storing) {
        env.crashAt(1 + ops.byte() % 4, ops.byte() % 64);
      } else if (!env.crashed()) {
        env.crashAt(0, 0);
      }
    });
    g->close();
    clean = true;
  } catch (const rt::FatalError&) {
    endProgram(env, g);
  }
  env.crashAt(0, 0);
  const bool keysTrusted = clean && model.trustedKeys;
  model.cutShort();
  std::vector<uint8_t>* dataFile = env.bytes(dir + "/" + names[0]);
  model.view = fuzz::readDataFile(decl, dataFile);
  if (clean) checkFileHolds(model.view, model);
  if (clean && (in.mode & fuzz::kModeDamage)) {
    damageARecord(dataFile, decl, model, ops);
    model.view = fuzz::readDataFile(decl, dataFile);
  }
  for (size_t i = 0; i < model.view.slots.size(); ++i)
    if (model.view.slots[i].damaged) model.suspect.insert(static_cast<uint32_t>(i + 1));
  lim.slots = std::max(lim.slots, static_cast<uint32_t>(model.view.slots.size()));

  std::unique_ptr<rt::KeyedFile> again = fuzz::makeBillFile(which);
  again->setLocation(&env, dir);
  again->setKeyHandOver(0);
  try {
    Session(*again, model, lim, ops).second(keysTrusted);
    again->close();
  } catch (const rt::FatalError&) {
    endProgram(env, again);
  }
  env.crashAt(0, 0);
  // Nothing kept from one input to the next (libFuzzer looks for leaks
  // when an input leaves memory allocated).
  env.clearDir(dir);
  env.clearDir(copy);
  return 0;
}
