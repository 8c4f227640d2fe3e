// Checking a data file and its key files, changing nothing: what the check
// command does.
#include "runtime/store/file_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/store/keyed_file_internal.h"
#include "runtime/store/slot_scan.h"

namespace rt {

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

}  // namespace rt
