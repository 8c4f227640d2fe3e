// Salvaging a damaged data file: a new file of every record that can still
// be read, what the repair command does.
#include "runtime/store/file_salvage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/store/keyed_file_internal.h"
#include "runtime/store/slot_scan.h"

namespace rt {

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
