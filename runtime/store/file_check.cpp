// Checking a data file and its key files, and salvaging a damaged data
// file: what the check and repair commands do.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/store/keyed_file_internal.h"

namespace rt {

namespace {

// A failure deep inside a step (a slot or key page that cannot be read) is
// reported by fatalError: here it is thrown and caught, for as long as this
// lives, and ends the check or the salvage as a failed step's Status does.
class CatchFatal {
 public:
  CatchFatal() : saved_(swapFatalHandler([](const FatalError& e) { throw e; })) {}
  ~CatchFatal() { swapFatalHandler(std::move(saved_)); }

 private:
  FatalHandler saved_;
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
uint32_t unfinishedAddsLeftOut(const DataState& st, uint32_t slots) {
  return st.pending != 0 ? std::min(slots, st.pending - 1) : slots;
}

// Reads every slot of the file: for each, the newest copy that is whole and
// whose record decodes.
SlotScan scanSlots(KeyedFile::Impl& m, uint32_t slots) {
  SlotScan r;
  r.recLen = m.recLen;
  r.extend(slots);
  const uint32_t chunk = std::max<uint32_t>(1, (1u << 20) / m.slotSize);
  // A chunk at a time, or the whole file when it is smaller.
  std::vector<uint8_t> buf(size_t(std::min(chunk, std::max<uint32_t>(slots, 1))) * m.slotSize);
  std::vector<int64_t> units(m.decl.fields.size());
  for (uint32_t start = 1; start <= slots; start += chunk) {
    uint32_t n = std::min(chunk, slots - start + 1);
    size_t got = 0;
    if (int e = m.data->read(buf.data(), size_t(n) * m.slotSize, m.slotOffset(start), &got))
      fatalError(kDiskError, e, m.dataName);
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
      out.earlier = anyDamaged && copies[1 - best].seq > out.seq;
      r.maxSeq = std::max(r.maxSeq, out.seq);
      std::memcpy(r.records.data() + size_t(rec - 1) * m.recLen, cur.record, m.recLen);
      r.lastSound = rec;
    }
  }
  return r;
}

// Judges the scan's bad copies: the one that a store cut short by a crash
// left, when the file was not closed cleanly, is no damage; its slot is
// left out of the damaged ones.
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
  if (!otherBad && (slot.state != 0 || b.otherSeq == 0))
    r->damaged.erase(std::remove(r->damaged.begin(), r->damaged.end(), b.record), r->damaged.end());
}

}  // namespace

std::string recordNumbers(const std::vector<uint32_t>& first, size_t count) {
  std::string s;
  for (size_t i = 0; i < first.size() && i < kRecordsNamed; ++i) {
    if (i) s.append(", ");
    s.append(std::to_string(first[i]));
  }
  if (count > kRecordsNamed)
    s.append(" and ").append(std::to_string(count - kRecordsNamed)).append(" more");
  return s;
}

namespace {

void find(CheckResult* r, const std::string& file, std::string what, bool damage) {
  r->findings.push_back({file, std::move(what), damage});
}
std::string why(int err) { return fileErrorText(err); }

// A file the system would not let the check read, and why.
void cannotRead(CheckResult* r, const std::string& file, const std::string& reason) {
  r->unreadable = true;
  find(r, file, "cannot be read: " + reason, true);
}
// A file of `d` the check could not open (`err`): what it is when it is
// not a regular file, and what to do, else why the system refused it.
void cannotOpen(CheckResult* r, const FileDecl& d, const std::string& file, int err) {
  if (!isNotRegularFile(err)) return cannotRead(r, file, why(err));
  r->unreadable = true;
  find(r, file, why(err), true);
  r->findings.back().advice = notAFileAdvice(d, file);
}

// What the data file's check leaves for the key files': its slots, up to
// the end of what was stored.
struct DataCheck {
  SlotScan scan;
  uint32_t end = 0;
};

// The header of an open data file, as read (`header`, a whole one or not):
// false when the file cannot be checked further (a header of another
// layout, or one cut short).
bool checkHeader(KeyedFile::Impl& m, const Status& header, bool whole, CheckResult* r) {
  const int code = header.code();
  if (code == kInvalidRecordDeclaration || code == kInvalidKeyDeclaration) {
    r->dataForeign = true;
    find(r, m.dataName,
         header.toString() + ": it holds records of another layout; it is not repaired", true);
    return false;
  }
  if (!header.ok()) {
    r->dataDamaged = true;
    find(r, m.dataName, header.toString() + ": its header is damaged", true);
    if (!whole) return false;
    m.state = DataState{};
  }
  return true;
}

// A record's fields as a line names them: "GAS:CUFT 12.00, GAS:AMT 5.00".
std::string describeRecord(const FileDecl& d, const uint8_t* record) {
  std::vector<int64_t> units(d.fields.size());
  unpackRecord(d, record, units.data());
  std::string s;
  for (size_t i = 0; i < d.fields.size(); ++i) {
    if (i) s += ", ";
    s.append(d.fields[i].name)
        .append(" ")
        .append(Decimal::fromUnits(units[i], d.fields[i].places).toString());
  }
  return s;
}

// What a record with a damaged copy that the other copy can stand in for
// holds, and which version repair keeps: the copy that can be read is
// either the one before the damaged change, or the last version when the
// damaged copy was the earlier one (by their numbers, as far as those can
// be read).
std::string damagedCopy(const KeyedFile::Impl& m, const SlotScan& scan, uint32_t rec) {
  const SlotScan::Slot& slot = scan.slots[rec - 1];
  std::string s = "record " + std::to_string(rec) + ": a copy is damaged, ";
  s += slot.earlier ? "its last change; repair keeps the version before it: "
                    : "an earlier version; repair keeps the last: ";
  if (slot.state == kDeleted) return s + "deleted";
  return s + describeRecord(m.decl, scan.record(rec));
}

// The slots after the header: the file's size, every copy, the free list.
DataCheck checkSlots(KeyedFile::Impl& m, CheckResult* r) {
  const std::string& dataName = m.dataName;
  uint64_t size = 0;
  if (int e = m.data->size(&size)) fatalError(kDiskError, e, dataName);
  const uint32_t slots = m.slotsOfSize(size);
  if (slots < m.state.slots) {
    r->dataDamaged = true;
    find(r, dataName,
         "shorter than what was stored: " + std::to_string(m.state.slots - slots) +
             " record slots are missing at its end",
         true);
  }
  DataCheck d{scanSlots(m, unfinishedAddsLeftOut(m.state, slots)), 0};
  judgeCutShort(m, &d.scan);
  if (d.scan.cutShort.record != 0)
    find(r, dataName,
         "record " + std::to_string(d.scan.cutShort.record) +
             ": a change that a crash cut short: the next start undoes it; no damage",
         false);
  if (m.state.pending != 0)
    find(r, dataName, "an import did not finish: the next start removes the records it had written",
         false);
  d.end = std::max(d.scan.lastSound, std::min(m.state.end, slots));
  const SlotScan& scan = d.scan;
  std::vector<uint32_t> unreadable, damagedCopies;
  for (uint32_t rec = 1; rec <= d.end; ++rec)
    if (scan.slots[rec - 1].state == 0) unreadable.push_back(rec);
  for (uint32_t rec : scan.damaged)
    if (rec <= d.end && scan.slots[rec - 1].state != 0) damagedCopies.push_back(rec);
  if (!unreadable.empty()) {
    r->dataDamaged = true;
    // The count, then the numbers of the records, so that neither is
    // taken for the other: "2 records cannot be read: records 4, 190".
    const size_t n = unreadable.size();
    find(r, dataName,
         n == 1 ? "1 record cannot be read: record " + recordNumbers(unreadable, n)
                : std::to_string(n) + " records cannot be read: records " +
                      recordNumbers(unreadable, n),
         true);
  }
  for (size_t i = 0; i < damagedCopies.size() && i < kRecordsNamed; ++i)
    find(r, dataName, damagedCopy(m, scan, damagedCopies[i]), true);
  if (damagedCopies.size() > kRecordsNamed)
    find(r, dataName,
         "and " + std::to_string(damagedCopies.size() - kRecordsNamed) +
             " more records with a damaged copy",
         true);
  if (!damagedCopies.empty()) r->dataDamaged = true;
  // The deleted slots must form one stack, newest first, each linking to
  // the one deleted before it.
  std::vector<std::pair<uint64_t, uint32_t>> deleted;
  for (uint32_t rec = 1; rec <= d.end; ++rec)
    if (scan.slots[rec - 1].state == kDeleted) deleted.push_back({scan.slots[rec - 1].seq, rec});
  // (With unreadable slots it is broken anyway, and they are reported.)
  if (!freeListSound(&deleted, [&](uint32_t rec) { return scan.slots[rec - 1].link; }) &&
      unreadable.empty()) {
    r->dataDamaged = true;
    find(r, dataName, "the list of deleted records is broken", true);
  }
  return d;
}

// The entries of key k that the live records make, in key order.
std::vector<uint8_t> entriesOf(KeyedFile::Impl& m, size_t k, const DataCheck& d) {
  const int L = m.entryLens[k];
  std::vector<int64_t> units(m.decl.fields.size());
  std::vector<uint8_t> want;
  for (uint32_t rec = 1; rec <= d.end; ++rec) {
    if (d.scan.slots[rec - 1].state != kLive) continue;
    unpackRecord(m.decl, d.scan.record(rec), units.data());
    size_t at = want.size();
    want.resize(at + L);
    if (!makeEntry(m.decl.keys[k], units.data(), rec, want.data() + at)) want.resize(at);
  }
  sortEntries(want, want.size() / L, L);
  return want;
}

// Key file k: its header, its tree, and its entries against the records':
// ok, or the Status of a read the system refused, where the check ends.
Status checkKeyFile(KeyedFile::Impl& m, size_t k, const DataCheck& d, CheckResult* r) {
  const FileDecl& decl = m.decl;
  const std::string name = keyFileName(decl, static_cast<int>(k));
  const int L = m.entryLens[k];
  std::unique_ptr<File> f;
  if (int e = m.env->open(m.path(name), OpenMode::kReadOnly, &f)) {
    if (e == ENOENT) {
      find(r, name, "missing: the next start rebuilds it", false);
    } else {
      cannotOpen(r, decl, name, e);
    }
    return Status();
  }
  KeyTree t(std::move(f), name, L);
  t.setMarkDamaged(false);
  if (Status s = t.load(); !s.ok()) {
    if (s.code() == kDiskError) return s;
    r->keysDamaged = true;
    find(r, name, s.toString() + ": its header is damaged", true);
    return Status();
  }
  if (!sameDeclaration(t.header(), declaredHeader(decl, k, L))) {
    r->keysDamaged = true;
    find(r, name, "27 DATA FILE DOES NOT MATCH PROGRAM: it holds another key", true);
    return Status();
  }
  if (!stampedWith(t.header(), m.state)) {
    find(r, name, "not closed cleanly with this " + m.dataName + ": the next start rebuilds it",
         false);
    return Status();
  }
  if (Status s = t.checkShape(); !s.ok()) {
    if (s.code() == kDiskError) return s;
    r->keysDamaged = true;
    find(r, name, s.toString() + ": its tree does not fit the file", true);
    return Status();
  }
  std::vector<uint8_t> got;
  try {
    t.verify([&](const uint8_t* e) { got.insert(got.end(), e, e + L); });
  } catch (const FatalError& e) {
    r->keysDamaged = true;
    find(r, name, "38 INVALID KEY FILE: a page is damaged", true);
    return Status();
  }
  const std::vector<uint8_t> want = entriesOf(m, k, d);
  if (got != want) {
    r->keysDamaged = true;
    find(r, name,
         "its entries do not match the bills of " + m.dataName + " (" +
             std::to_string(got.size() / L) + " entries, " + std::to_string(want.size() / L) +
             " expected)",
         true);
  }
  return Status();
}

// The open data file and its key files, into *r: ok, or the Status of a
// read the system refused, where the check ends.
Status checkOpenFiles(KeyedFile::Impl& m, CheckResult* r) {
  bool whole = false;
  Status header = m.readHeader(&whole);
  if (header.code() == kDiskError) return header;
  if (!checkHeader(m, header, whole, r)) return Status();
  const DataCheck data = checkSlots(m, r);
  if (r->dataDamaged) return Status();  // the keys are rebuilt with the new file anyway
  for (size_t k = 0; k < m.decl.keys.size(); ++k) {
    if (Status s = checkKeyFile(m, k, data, r); !s.ok()) return s;
  }
  return Status();
}

}  // namespace

CheckResult checkFiles(const FileDecl& decl, Env* env, const std::string& dir) {
  CheckResult r;
  CatchFatal catching;
  KeyedFile::Impl m(decl, env, dir);
  int err = env->open(m.path(m.dataName), OpenMode::kReadOnly, &m.data);
  if (err == ENOENT) {
    r.dataMissing = true;
    find(&r, m.dataName, "missing: the next start creates it empty", false);
    return r;
  }
  if (err) {
    cannotOpen(&r, decl, m.dataName, err);
    return r;
  }
  try {
    if (Status s = checkOpenFiles(m, &r); !s.ok()) cannotRead(&r, s.file(), s.toString());
  } catch (const FatalError& e) {
    cannotRead(
        &r, e.file,
        std::to_string(e.code) + " " + e.text + (e.detail.empty() ? "" : " (" + e.detail + ")"));
  }
  return r;
}

namespace {

// The new file's slots: a sequence number for each, and the free list's
// link of each slot not live.
struct SalvagePlan {
  std::vector<uint64_t> seq;
  std::vector<uint32_t> link;
};

// New sequence numbers: the unreadable slots first (deleted longest ago, so
// reused last), then the deleted ones in the order they were deleted, then
// the live records; and the free list, newest first, each deleted slot
// linking to the one deleted before it. Counts what is kept and lost in *r.
SalvagePlan planSalvage(const SlotScan& scan, uint32_t end, SalvageResult* r) {
  SalvagePlan p{std::vector<uint64_t>(end, 0), std::vector<uint32_t>(end, 0)};
  uint64_t next = 0;
  std::vector<std::pair<uint64_t, uint32_t>> deleted;
  for (uint32_t rec = 1; rec <= end; ++rec) {
    if (scan.slots[rec - 1].state == 0) {
      r->lost.push_back(rec);
      p.seq[rec - 1] = ++next;
    }
  }
  for (uint32_t rec = 1; rec <= end; ++rec)
    if (scan.slots[rec - 1].state == kDeleted) deleted.push_back({scan.slots[rec - 1].seq, rec});
  std::sort(deleted.begin(), deleted.end());
  for (auto [old, rec] : deleted) {
    p.seq[rec - 1] = ++next;
    if (scan.slots[rec - 1].earlier) r->earlier.push_back(rec);
  }
  for (uint32_t rec = 1; rec <= end; ++rec) {
    const SlotScan::Slot& s = scan.slots[rec - 1];
    if (s.state != kLive) continue;
    p.seq[rec - 1] = ++next;
    ++r->kept;
    if (s.earlier) r->earlier.push_back(rec);
  }
  std::sort(r->earlier.begin(), r->earlier.end());
  std::vector<std::pair<uint64_t, uint32_t>> stack;
  for (uint32_t rec = 1; rec <= end; ++rec)
    if (scan.slots[rec - 1].state != kLive) stack.push_back({p.seq[rec - 1], rec});
  std::sort(stack.rbegin(), stack.rend());
  for (size_t i = 0; i + 1 < stack.size(); ++i) p.link[stack[i].second - 1] = stack[i + 1].second;
  return p;
}

// Creates a new file `name` (or name.2, name.3, ...: the first name that
// nothing has), never over a file that is there: 0 with the name in
// *made, or the errno.
int createNumbered(const KeyedFile::Impl& m, const std::string& name, std::string* made,
                   std::unique_ptr<File>* f) {
  for (int n = 1;; ++n) {
    *made = n == 1 ? name : name + "." + std::to_string(n);
    const int e = m.env->open(m.path(*made), OpenMode::kCreateNew, f);
    if (e != EEXIST || n == 1000) return e;
  }
}

// Writes the new file under a temporary name of its own, set in *tmp once
// the file is made, synced: ok, or the Status of making it (a write or
// sync refused is fatal inside, as for any data file).
Status writeSalvaged(const KeyedFile::Impl& m, const SlotScan& scan, const SalvagePlan& plan,
                     uint32_t end, std::string* tmp) {
  KeyedFile::Impl out(m.decl, m.env, m.dir);
  std::string name;
  if (int e = createNumbered(m, m.dataName + std::string(kRepairingSuffix), &name, &out.data))
    return createFailure(e, name);
  *tmp = name;
  out.dataName = name;
  uint8_t nh[DataHeader::kSize];
  makeHeader(m.decl, nh);
  out.state.gen = m.state.gen + 1;
  out.state.history = newHistory();
  out.state.end = end;
  out.state.slots = end;
  makeStateCopy(out.state, 0, nh + StateCopy::at(0));
  out.writeBytes(0, DataHeader::kSize, nh);
  // Slots written a chunk at a time: each its one copy, the other zeros.
  const uint32_t chunk = std::max<uint32_t>(1, (1u << 20) / out.slotSize);
  std::vector<uint8_t> slotBytes;
  for (uint32_t first = 1; first <= end; first += chunk) {
    const uint32_t n = std::min(chunk, end - first + 1);
    slotBytes.assign(size_t(n) * out.slotSize, 0);
    for (uint32_t rec = first; rec < first + n; ++rec) {
      const bool live = scan.slots[rec - 1].state == kLive;
      out.encodeCopy(rec, plan.seq[rec - 1], live ? kLive : kDeleted, live ? 0 : plan.link[rec - 1],
                     scan.record(rec),  // zeros where nothing could be read
                     slotBytes.data() + size_t(rec - first) * out.slotSize);
    }
    out.writeBytes(out.slotOffset(first), slotBytes.size(), slotBytes.data());
  }
  out.syncData();
  return Status();
}

// Copies the old file whole, `size` bytes, to NAME.damaged (or
// NAME.damaged.2, ...), synced: ok, or the Status of the step refused (named
// after the copy), with nothing left behind.
Status keepDamaged(KeyedFile::Impl& m, uint64_t size, SalvageResult* r) {
  std::unique_ptr<File> kept;
  int e = createNumbered(m, m.dataName + std::string(kDamagedSuffix), &r->keptAs, &kept);
  if (e != 0) return createFailure(e, r->keptAs);
  std::vector<uint8_t> buf(std::clamp<uint64_t>(size, 1, uint64_t{1} << 20));
  for (uint64_t off = 0; off < size && e == 0;) {
    size_t n = 0;
    e = m.data->read(buf.data(), std::min<uint64_t>(buf.size(), size - off), off, &n);
    if (e == 0 && n == 0) break;
    if (e == 0) e = kept->write(buf.data(), n, off);
    off += n;
  }
  if (e == 0) e = kept->sync();
  if (e == 0) return Status();
  m.env->remove(m.path(r->keptAs));
  return Status::error(kDiskError, e, r->keptAs);
}

// The salvage of the data file, counted in *r: ok, or the Status of the
// step that failed; then the data file is the old one unless only the
// directory's sync failed.
Status salvage(KeyedFile::Impl& m, SalvageResult* r) {
  Env* env = m.env;
  const std::string& dataName = m.dataName;
  if (int err = env->open(m.path(dataName), OpenMode::kReadOnly, &m.data))
    return openFailure(err, dataName);
  std::string tmp;  // the new file's name, once it is made
  auto dropNew = [&] {
    if (!tmp.empty()) env->remove(m.path(tmp));
  };
  try {
    Status header = m.readHeader();
    const int code = header.code();
    if (code == kDiskError || code == kInvalidRecordDeclaration || code == kInvalidKeyDeclaration)
      return header;
    if (!header.ok()) m.state = DataState{};
    uint64_t size = 0;
    if (int e = m.data->size(&size)) return Status::error(kDiskError, e, dataName);
    SlotScan scan = scanSlots(m, unfinishedAddsLeftOut(m.state, m.slotsOfSize(size)));
    judgeCutShort(m, &scan);
    // The new file ends with the last slot that could be read; a file cut
    // short lost the bills from there to the end its header knew.
    const uint32_t end = scan.lastSound;
    if (m.state.end > end) {
      r->lostTailFrom = end + 1;
      r->lostTail = m.state.end - end;
    }
    scan.extend(end);
    const SalvagePlan plan = planSalvage(scan, end, r);
    if (Status s = writeSalvaged(m, scan, plan, end, &tmp); !s.ok()) return s;
    // The old file is kept whole under a name of its own before the new one
    // takes its place, so that there is a GAS.DAT at every instant.
    if (Status s = keepDamaged(m, size, r); !s.ok()) {
      dropNew();
      return s;
    }
    m.data.reset();
    if (int e = env->rename(m.path(tmp), m.path(dataName))) {
      dropNew();
      return Status::error(kDiskError, e, dataName);
    }
    if (int e = env->syncDir(m.dir)) return Status::error(kDiskError, e, m.dir);
  } catch (const FatalError& e) {
    dropNew();
    // The fatal report keeps the system's reason as text only: a disk error
    // is told as EIO.
    return Status::error(e.code, e.code == kDiskError ? EIO : 0, e.file);
  }
  return Status();
}

}  // namespace

SalvageResult salvageDataFile(const FileDecl& decl, Env* env, const std::string& dir) {
  SalvageResult r;
  CatchFatal catching;
  KeyedFile::Impl m(decl, env, dir);
  if (Status s = salvage(m, &r); !s.ok()) {
    r.error = s.err() != 0 ? s.err() : -1;  // -1: not a file of these bills
    r.errorFile = s.file();
  }
  return r;
}

}  // namespace rt
