// The long passes: every record in record order, and every record of a key
// (or of a range of it) in the key's order, the entries a stretch at a time
// and their records, when they lie near each other in the data file (bills
// stored month by month do), in one large read in place of a read through
// the block cache each. While the records of one stretch go to the caller,
// a thread of the pass reads and decodes those of the next.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "runtime/store/keyed_file_internal.h"

namespace rt {

namespace {

using Pos = KeyTree::Pos;

// Entries taken from the key at a time, and the most slots read at once.
constexpr size_t kStretch = 4096;
constexpr size_t kReadBytes = size_t{1} << 20;

// What a record of a stretch was found to be, once its stretch is decoded.
enum class Found : uint8_t {
  kDecoded,  // its fields' units are in the stretch
  kApart,    // outside the stretch's read: read on its own
  kDamaged,  // its slot or its fields do not decode
  kNotLive,  // deleted: the key's entry for it is damaged
};

// The records of a run of entries, and what their read found. Only the
// data file's reads and the slots' codec are used in decode(), never the
// key's pages or the block cache, so that it may run on another thread.
struct Stretch {
  std::vector<uint32_t> records;
  bool together = false;  // most of them in one read, of slots from..last
  uint32_t from = 0, last = 0;
  std::vector<int64_t> units;  // record i's field f at i * fields + f
  std::vector<Found> found;
  int readError = 0;
  bool readShort = false;
  std::vector<uint8_t> buf;

  // Where its records lie: read together when at least half of them are
  // among the slots one large read from the first of them holds.
  void place(const KeyedFile::Impl& m) {
    const uint32_t span = std::max<uint32_t>(1, static_cast<uint32_t>(kReadBytes / m.slotSize));
    from = *std::min_element(records.begin(), records.end());
    const uint32_t to = std::min(m.slotCount, from + (span - 1));
    last = from;
    size_t inside = 0;
    for (uint32_t rec : records) {
      if (rec > to) continue;
      ++inside;
      last = std::max(last, rec);
    }
    together = inside * 2 >= records.size();
  }

  void decode(const KeyedFile::Impl& m) {
    const size_t fields = m.decl.fields.size();
    found.assign(records.size(), Found::kApart);
    units.resize(records.size() * fields);
    readError = 0;
    readShort = false;
    if (!together) return;
    buf.resize(size_t{last - from + 1} * m.slotSize);
    size_t got = 0;
    if (int err = m.data->read(buf.data(), buf.size(), m.slotOffset(from), &got)) {
      readError = err;
      return;
    }
    // Every slot up to the logical end has been written.
    if (got < buf.size()) {
      readShort = true;
      return;
    }
    for (size_t i = 0; i < records.size(); ++i) {
      const uint32_t rec = records[i];
      if (rec > last) continue;
      Copy c[2];
      bool damaged = false;
      const int cur = m.decodeSlot(rec, buf.data() + size_t{rec - from} * m.slotSize, c, &damaged);
      if (damaged || cur < 0) {
        found[i] = Found::kDamaged;
        continue;
      }
      if (c[cur].state != kLive) {
        found[i] = Found::kNotLive;
        continue;
      }
      found[i] = unpackRecord(m.decl, c[cur].record, &units[i * fields]) ? Found::kDecoded
                                                                         : Found::kDamaged;
    }
  }
};

// A thread that decodes one stretch while the pass hands out another.
class Decoder {
 public:
  explicit Decoder(const KeyedFile::Impl& m) : m_(m), thread_([this] { run(); }) {}
  ~Decoder() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  void start(Stretch* s) {
    {
      std::lock_guard lock(mutex_);
      job_ = s;
    }
    changed_.notify_all();
  }
  // Until the stretch started last is decoded; what its reading threw
  // (a test's failing disk may) is thrown here.
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return job_ == nullptr; });
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return job_ != nullptr || ending_; });
      if (!job_) return;
      Stretch* s = job_;
      lock.unlock();
      std::exception_ptr thrown;
      try {
        s->decode(m_);
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
      thrown_ = thrown;
      job_ = nullptr;
      changed_.notify_all();
    }
  }

  const KeyedFile::Impl& m_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Stretch* job_ = nullptr;
  std::exception_ptr thrown_;
  bool ending_ = false;
  std::thread thread_;
};

// Runs a pass a stretch at a time: take() the next stretch (false when
// there is none), its records decoded on a thread while handOut() gives the
// caller those of the stretch before (false to stop). `done` says whether
// the stretch taken was the last; a pass of one stretch needs no thread.
template <class Done, class Take, class HandOut>
void decodeAhead(const KeyedFile::Impl& m, Done done, Take take, HandOut handOut) {
  Stretch stretches[2];
  if (!take(stretches[0])) return;
  if (done()) {
    stretches[0].decode(m);
    handOut(stretches[0]);
    return;
  }
  Decoder decoder(m);
  decoder.start(&stretches[0]);
  for (int at = 0;; at = 1 - at) {
    const bool more = take(stretches[1 - at]);
    decoder.wait();
    if (more) decoder.start(&stretches[1 - at]);
    if (!handOut(stretches[at]) || !more) break;
  }
  decoder.wait();
}

// The records of the entries from `p` on, in order, while `within` holds
// for an entry (null: to the end), a stretch at a time to `each`, until it
// returns false.
void passFrom(KeyedFile::Impl& m, int key, Pos p, const std::function<bool(const uint8_t*)>& within,
              const std::vector<int64_t*>& fields, uint32_t* current,
              const std::function<bool(const int64_t*, size_t)>& each) {
  KeyTree& t = *m.trees[key];
  const uint32_t L = static_cast<uint32_t>(m.entryLens[key]);
  // The next stretch of entries into s; false when there are none.
  auto take = [&](Stretch& s) {
    s.records.clear();
    for (; !p.end() && s.records.size() < kStretch; p = t.next(p)) {
      const uint8_t* e = t.entry(p);
      if (within && !within(e)) {
        p = Pos{};
        break;
      }
      const uint32_t rec = KeyEntry::record(e, L);
      // An entry for a record that cannot be there: the key file is damaged.
      if (rec == 0 || rec > m.slotCount) t.damaged();
      s.records.push_back(rec);
    }
    if (s.records.empty()) return false;
    s.place(m);
    return true;
  };
  // The records of a decoded stretch to `each`, those apart read on their
  // own through the buffer; false once it says stop.
  auto handOut = [&](Stretch& s) {
    if (s.readError) fatalError(kDiskError, s.readError, m.dataName);
    if (s.readShort) fatalError(kInvalidDataFile, 0, m.dataName);
    const size_t n = fields.size();
    for (size_t i = 0; i < s.records.size(); ++i) {
      switch (s.found[i]) {
        case Found::kDecoded: break;
        case Found::kApart:
          if (!loadRecord(m, fields, s.records[i], current)) t.damaged();
          for (size_t f = 0; f < n; ++f) s.units[i * n + f] = *fields[f];
          break;
        case Found::kDamaged: fatalError(kInvalidDataFile, 0, m.dataName);
        case Found::kNotLive: t.damaged();
      }
    }
    return each(s.units.data(), s.records.size());
  };
  decodeAhead(
      m, [&] { return p.end(); }, take, handOut);
}

}  // namespace

// Every record in record order, as forEachRecord reads them, the next
// stretch read and decoded on the pass's thread.
void KeyedFile::forEachRecordReadAhead(const std::function<void()>& each) {
  Operation op("ERROR IN NEXT", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  const uint32_t span = std::max<uint32_t>(1, static_cast<uint32_t>(kReadBytes / m.slotSize));
  uint32_t next = 1;
  auto take = [&](Stretch& s) {
    s.records.clear();
    for (; next <= m.slotCount && s.records.size() < span; ++next) s.records.push_back(next);
    if (s.records.empty()) return false;
    s.together = true;
    s.from = s.records.front();
    s.last = s.records.back();
    return true;
  };
  const size_t n = fields_.size();
  auto handOut = [&](Stretch& s) {
    if (s.readError) fatalError(kDiskError, s.readError, m.dataName);
    if (s.readShort) fatalError(kInvalidDataFile, 0, m.dataName);
    for (size_t i = 0; i < s.records.size(); ++i) {
      if (s.found[i] == Found::kNotLive) continue;  // deleted
      if (s.found[i] != Found::kDecoded) fatalError(kInvalidDataFile, 0, m.dataName);
      for (size_t f = 0; f < n; ++f) *fields_[f] = s.units[i * n + f];
      current_ = s.records[i];
      each();
    }
    return true;
  };
  decodeAhead(
      m, [&] { return next > m.slotCount; }, take, handOut);
  current_ = 0;
  setError(0);
}

void KeyedFile::forEachStretchInKeyOrder(const Key& key, int components,
                                         const std::function<bool(const int64_t*, size_t)>& each) {
  Operation op("ERROR IN NEXT", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  if (key.file != this || key.index < 0 || key.index >= static_cast<int>(m.trees.size()) ||
      components > decl_.keys[key.index].count)
    fatalError(kInvalidKeyDeclaration, 0, m.dataName);
  // The buffer is filled only by records read on their own: as it was
  // afterwards.
  const std::vector<int64_t> kept = [&] {
    std::vector<int64_t> v;
    for (int64_t* f : fields_) v.push_back(*f);
    return v;
  }();
  if (components < 0) {
    passFrom(m, key.index, m.trees[key.index]->first(), nullptr, fields_, &current_, each);
  } else {
    std::vector<uint8_t> bytes;
    std::vector<int64_t> units;
    bufferUnits(decl_, fields_, &bytes, &units);
    std::vector<uint8_t> lo(m.entryLens[key.index]);
    makeEntry(decl_.keys[key.index], units.data(), 0, lo.data());
    const size_t same = size_t{KeyEntry::kComponentSize} * static_cast<size_t>(components);
    auto within = [&](const uint8_t* e) { return std::memcmp(e, lo.data(), same) == 0; };
    passFrom(m, key.index, m.trees[key.index]->lowerBound(lo.data()), within, fields_, &current_,
             each);
  }
  for (size_t f = 0; f < fields_.size(); ++f) *fields_[f] = kept[f];
  current_ = 0;
  setError(0);
}

}  // namespace rt
