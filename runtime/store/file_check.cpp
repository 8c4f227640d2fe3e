// Checking a data file and its key files, and salvaging a damaged data
// file: what the check and repair commands do.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/store/keyed_file_internal.h"

namespace rt {

namespace {

// Fatal errors are findings here: they are thrown and caught for as long as
// this lives.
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
};

// Reads every slot of the file: for each, the newest copy that is whole and
// whose record decodes.
// The slots of a file to read: those of an unfinished ADD of many records
// (which the next OPEN undoes) are left out.
uint32_t unfinishedAddsLeftOut(const DataState& st, uint32_t slots) {
  return st.pending != 0 ? std::min(slots, st.pending - 1) : slots;
}

SlotScan scanSlots(KeyedFile::Impl& m, uint32_t slots) {
  SlotScan r;
  r.recLen = m.recLen;
  r.extend(slots);
  const uint32_t chunk = std::max<uint32_t>(1, (1u << 20) / m.slotSize);
  std::vector<uint8_t> buf(size_t(chunk) * m.slotSize);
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
      bool anyDamaged = false;
      int best = -1;
      for (int c = 0; c < 2; ++c) {
        const uint8_t* p = s + c * m.copySize;
        if (get64(p) == 0) continue;
        bool sound = m.copyValid(rec, p) && (p[kCopyStateAt] == kDeleted ||
                                             unpackRecord(m.decl, p + kCopyRecordAt, units.data()));
        if (!sound) {
          anyDamaged = true;
          continue;
        }
        if (best < 0 || get64(p) > get64(s + best * m.copySize)) best = c;
      }
      if (anyDamaged) r.damaged.push_back(rec);
      if (best < 0) continue;
      const uint8_t* p = s + best * m.copySize;
      const uint8_t* other = s + (1 - best) * m.copySize;
      out.state = p[kCopyStateAt];
      out.seq = get64(p);
      out.link = get32(p + kCopyLinkAt);
      out.earlier = anyDamaged && get64(other) > out.seq;
      std::memcpy(r.records.data() + size_t(rec - 1) * m.recLen, p + kCopyRecordAt, m.recLen);
      r.lastSound = rec;
    }
  }
  return r;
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

CheckResult checkFiles(const FileDecl& decl, Env* env, const std::string& dir) {
  CheckResult r;
  CatchFatal catching;
  KeyedFile::Impl m(decl, env, dir);
  const std::string& dataName = m.dataName;
  auto find = [&](const std::string& file, std::string what, bool damage) {
    r.findings.push_back({file, std::move(what), damage});
  };
  auto why = [](int err) { return std::string(std::strerror(err)); };

  int err = env->open(m.path(dataName), OpenMode::kReadOnly, &m.data);
  if (err == ENOENT) {
    r.dataMissing = true;
    find(dataName, "missing: the next start creates it empty", false);
    return r;
  }
  if (err) {
    r.unreadable = true;
    find(dataName, "cannot be read: " + why(err), true);
    return r;
  }
  try {
    bool whole = false;
    const int code = m.readHeader(&whole);
    if (code == kInvalidRecordDeclaration || code == kInvalidKeyDeclaration) {
      r.dataForeign = true;
      find(dataName,
           std::to_string(code) + " " + std::string(errorTextOf(code)) +
               ": it holds records of another layout; it is not repaired",
           true);
      return r;
    }
    if (code != 0) {
      r.dataDamaged = true;
      find(dataName, "36 INVALID DATA FILE: its header is damaged", true);
      if (!whole) return r;
      m.state = DataState{};
    }
    uint64_t size = 0;
    if (int e = m.data->size(&size)) fatalError(kDiskError, e, dataName);
    const uint32_t slots = m.slotsOfSize(size);
    if (slots < m.state.slots) {
      r.dataDamaged = true;
      find(dataName,
           "shorter than what was stored: " + std::to_string(m.state.slots - slots) +
               " record slots are missing at its end",
           true);
    }
    SlotScan scan = scanSlots(m, unfinishedAddsLeftOut(m.state, slots));
    if (m.state.pending != 0)
      find(dataName, "an import did not finish: the next start removes the records it had written",
           false);
    const uint32_t end = std::max(scan.lastSound, std::min(m.state.end, slots));
    std::vector<uint32_t> unreadable, damagedCopies;
    for (uint32_t rec = 1; rec <= end; ++rec)
      if (scan.slots[rec - 1].state == 0) unreadable.push_back(rec);
    for (uint32_t rec : scan.damaged)
      if (rec <= end && scan.slots[rec - 1].state != 0) damagedCopies.push_back(rec);
    if (!unreadable.empty()) {
      r.dataDamaged = true;
      find(dataName, "records that cannot be read: " + recordNumbers(unreadable, unreadable.size()),
           true);
    }
    if (!damagedCopies.empty()) {
      r.dataDamaged = true;
      find(dataName,
           "records with a damaged copy (the other is read): " +
               recordNumbers(damagedCopies, damagedCopies.size()),
           true);
    }
    // The deleted slots must form one stack, newest first, each linking to
    // the one deleted before it.
    std::vector<std::pair<uint64_t, uint32_t>> deleted;
    for (uint32_t rec = 1; rec <= end; ++rec)
      if (scan.slots[rec - 1].state == kDeleted) deleted.push_back({scan.slots[rec - 1].seq, rec});
    // (With unreadable slots it is broken anyway, and they are reported.)
    if (!freeListSound(&deleted, [&](uint32_t rec) { return scan.slots[rec - 1].link; }) &&
        unreadable.empty()) {
      r.dataDamaged = true;
      find(dataName, "the list of deleted records is broken", true);
    }
    if (r.dataDamaged) return r;  // the keys are rebuilt with the new file anyway

    // The key files, against the entries the records make.
    const size_t K = decl.keys.size();
    std::vector<int64_t> units(decl.fields.size());
    for (size_t k = 0; k < K; ++k) {
      const std::string name = keyFileName(decl, static_cast<int>(k));
      const int L = m.entryLens[k];
      std::vector<uint8_t> want;
      for (uint32_t rec = 1; rec <= end; ++rec) {
        const SlotScan::Slot& s = scan.slots[rec - 1];
        if (s.state != kLive) continue;
        unpackRecord(decl, scan.record(rec), units.data());
        size_t at = want.size();
        want.resize(at + L);
        if (!makeEntry(decl.keys[k], units.data(), rec, want.data() + at)) want.resize(at);
      }
      sortEntries(want, want.size() / L, L);
      std::unique_ptr<File> f;
      if (int e = env->open(m.path(name), OpenMode::kReadOnly, &f)) {
        if (e == ENOENT) {
          find(name, "missing: the next start rebuilds it", false);
        } else {
          r.unreadable = true;
          find(name, "cannot be read: " + why(e), true);
        }
        continue;
      }
      KeyTree t(std::move(f), name, L);
      t.setMarkDamaged(false);
      if (t.load() != 0) {
        r.keysDamaged = true;
        find(name, "38 INVALID KEY FILE: its header is damaged", true);
        continue;
      }
      if (!sameDeclaration(t.header(), declaredHeader(decl, k, L))) {
        r.keysDamaged = true;
        find(name, "27 DATA FILE DOES NOT MATCH PROGRAM: it holds another key", true);
        continue;
      }
      const KeyHeader& kh = t.header();
      if (!stampedWith(kh, m.state)) {
        find(name, "not closed cleanly with this " + dataName + ": the next start rebuilds it",
             false);
        continue;
      }
      if (t.checkShape() != 0) {
        r.keysDamaged = true;
        find(name, "38 INVALID KEY FILE: its tree does not fit the file", true);
        continue;
      }
      std::vector<uint8_t> got;
      try {
        t.verify([&](const uint8_t* e) { got.insert(got.end(), e, e + L); });
      } catch (const FatalError& e) {
        r.keysDamaged = true;
        find(name, "38 INVALID KEY FILE: a page is damaged", true);
        continue;
      }
      if (got != want) {
        r.keysDamaged = true;
        find(name,
             "its entries do not match the bills of " + dataName + " (" +
                 std::to_string(got.size() / L) + " entries, " + std::to_string(want.size() / L) +
                 " expected)",
             true);
      }
    }
  } catch (const FatalError& e) {
    r.unreadable = true;
    find(e.file,
         "cannot be read: " + std::to_string(e.code) + " " + e.text +
             (e.detail.empty() ? "" : " (" + e.detail + ")"),
         true);
  }
  return r;
}

SalvageResult salvageDataFile(const FileDecl& decl, Env* env, const std::string& dir) {
  SalvageResult r;
  CatchFatal catching;
  KeyedFile::Impl m(decl, env, dir);
  const std::string& dataName = m.dataName;
  auto fail = [&](int err, const std::string& file) {
    r.error = err;
    r.errorFile = file;
    return r;
  };
  if (int err = env->open(m.path(dataName), OpenMode::kReadOnly, &m.data))
    return fail(err, dataName);
  const std::string tmp = dataName + ".repairing";
  try {
    // Read here, not by readHeader: a read error is reported with its own
    // reason, as every other failure of the salvage.
    uint8_t h[kDataHeaderSize] = {};
    size_t got = 0;
    if (int e = m.data->read(h, kDataHeaderSize, 0, &got)) return fail(e, dataName);
    const int code = checkDataHeader(decl, h, got, &m.state, &m.stateCopy);
    if (code == kInvalidRecordDeclaration || code == kInvalidKeyDeclaration)
      return fail(-1, dataName);
    if (code != 0) m.state = DataState{};
    uint64_t size = 0;
    if (int e = m.data->size(&size)) return fail(e, dataName);
    const uint32_t slots = unfinishedAddsLeftOut(m.state, m.slotsOfSize(size));
    SlotScan scan = scanSlots(m, slots);
    // The new file ends with the last slot that could be read; a file cut
    // short lost the bills from there to the end its header knew.
    const uint32_t end = scan.lastSound;
    if (m.state.end > end) {
      r.lostTailFrom = end + 1;
      r.lostTail = m.state.end - end;
    }
    scan.extend(end);

    // New sequence numbers: the unreadable slots first (deleted longest
    // ago, so reused last), then the deleted ones in the order they were
    // deleted, then the live records.
    std::vector<uint64_t> seq(end, 0);
    uint64_t next = 0;
    std::vector<std::pair<uint64_t, uint32_t>> deleted;
    for (uint32_t rec = 1; rec <= end; ++rec) {
      if (scan.slots[rec - 1].state == 0) {
        r.lost.push_back(rec);
        seq[rec - 1] = ++next;
      }
    }
    for (uint32_t rec = 1; rec <= end; ++rec)
      if (scan.slots[rec - 1].state == kDeleted) deleted.push_back({scan.slots[rec - 1].seq, rec});
    std::sort(deleted.begin(), deleted.end());
    for (auto [old, rec] : deleted) seq[rec - 1] = ++next;
    for (uint32_t rec = 1; rec <= end; ++rec) {
      const SlotScan::Slot& s = scan.slots[rec - 1];
      if (s.state != kLive) continue;
      seq[rec - 1] = ++next;
      ++r.kept;
      if (s.earlier) r.earlier.push_back(rec);
    }
    // The free list, newest first: each deleted slot links to the one
    // deleted before it.
    std::vector<std::pair<uint64_t, uint32_t>> stack;
    for (uint32_t rec = 1; rec <= end; ++rec)
      if (scan.slots[rec - 1].state != kLive) stack.push_back({seq[rec - 1], rec});
    std::sort(stack.rbegin(), stack.rend());
    std::vector<uint32_t> link(end, 0);
    for (size_t i = 0; i + 1 < stack.size(); ++i) link[stack[i].second - 1] = stack[i + 1].second;

    // The new file, under a temporary name, synced.
    KeyedFile::Impl out(decl, env, dir);
    if (int e = env->open(out.path(tmp), OpenMode::kCreateTruncate, &out.data)) return fail(e, tmp);
    out.dataName = tmp;
    uint8_t nh[kDataHeaderSize];
    makeHeader(decl, nh);
    out.state.gen = m.state.gen + 1;
    out.state.history = newHistory();
    out.state.end = end;
    out.state.slots = end;
    makeStateCopy(out.state, 0, nh + kStateAt);
    out.writeBytes(0, kDataHeaderSize, nh);
    // Slots written a chunk at a time: each its one copy, the other zeros.
    const uint32_t chunk = std::max<uint32_t>(1, (1u << 20) / out.slotSize);
    std::vector<uint8_t> slotBytes;
    for (uint32_t first = 1; first <= end; first += chunk) {
      const uint32_t n = std::min(chunk, end - first + 1);
      slotBytes.assign(size_t(n) * out.slotSize, 0);
      for (uint32_t rec = first; rec < first + n; ++rec) {
        const SlotScan::Slot& s = scan.slots[rec - 1];
        const bool live = s.state == kLive;
        out.encodeCopy(rec, seq[rec - 1], live ? kLive : kDeleted, live ? 0 : link[rec - 1],
                       scan.record(rec),  // zeros where nothing could be read
                       slotBytes.data() + size_t(rec - first) * out.slotSize);
      }
      out.writeBytes(out.slotOffset(first), slotBytes.size(), slotBytes.data());
    }
    out.syncData();
    out.data.reset();

    // The old file is kept whole under a name of its own before the new one
    // takes its place, so that there is a GAS.DAT at every instant.
    std::unique_ptr<File> kept;
    for (int n = 1;; ++n) {
      r.keptAs = dataName + ".damaged";
      if (n > 1) r.keptAs.append(".").append(std::to_string(n));
      int e = env->open(m.path(r.keptAs), OpenMode::kCreateNew, &kept);
      if (e == 0) break;
      if (e != EEXIST || n > 1000) {
        env->remove(m.path(tmp));
        return fail(e, r.keptAs);
      }
    }
    std::vector<uint8_t> buf(1 << 20);
    for (uint64_t off = 0; off < size;) {
      size_t n = 0;
      int e = m.data->read(buf.data(), std::min<uint64_t>(buf.size(), size - off), off, &n);
      if (e == 0 && n == 0) break;
      if (e == 0) e = kept->write(buf.data(), n, off);
      if (e != 0) {
        env->remove(m.path(tmp));
        env->remove(m.path(r.keptAs));
        return fail(e, r.keptAs);
      }
      off += n;
    }
    if (int e = kept->sync()) {
      env->remove(m.path(tmp));
      env->remove(m.path(r.keptAs));
      return fail(e, r.keptAs);
    }
    kept.reset();
    m.data.reset();
    if (int e = env->rename(m.path(tmp), m.path(dataName))) {
      env->remove(m.path(tmp));
      return fail(e, dataName);
    }
    if (int e = env->syncDir(dir)) return fail(e, dir);
  } catch (const FatalError& e) {
    env->remove(m.path(tmp));
    return fail(e.code == kDiskError ? EIO : -1, e.file);
  }
  return r;
}

}  // namespace rt
