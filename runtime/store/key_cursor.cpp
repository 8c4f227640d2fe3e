// The key cursor: SET, NEXT, PREVIOUS, SKIP, EOF and BOF, and GET.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/store/keyed_file_internal.h"

namespace rt {

// ---- positioning and reading ----------------------------------------------------

namespace {

using Pos = KeyTree::Pos;

}  // namespace

// Record n into the buffer from its slot's copies (cur the current one,
// -1 when neither is valid); false when it is not live. Every slot up to
// the logical end has been written: one without a valid copy is damage, not
// a missing record, and so is a record that does not decode.
static bool takeRecord(KeyedFile::Impl& m, const std::vector<int64_t*>& fields, int cur,
                       const Copy* c) {
  if (cur < 0) fatalError(kInvalidDataFile, 0, m.dataName);
  if (c[cur].state != kLive) return false;
  // Straight into the buffer.
  const uint8_t* in = c[cur].record;
  const int* bytes = m.fieldBytes.data();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!unpackPacked(in, bytes[i], fields[i])) fatalError(kInvalidDataFile, 0, m.dataName);
    in += bytes[i];
  }
  return true;
}

// Reads record n into the buffer; false when it does not exist (deleted, or
// out of range).
bool loadRecord(KeyedFile::Impl& m, const std::vector<int64_t*>& fields, uint32_t n,
                uint32_t* current) {
  if (n == 0 || n > m.slotCount) return false;
  Copy c[2];
  const int cur = m.readSlot(n, c);
  if (!takeRecord(m, fields, cur, c)) return false;
  *current = n;
  return true;
}

static Pos forwardUncached(KeyedFile::Impl& m);
static Pos backwardUncached(KeyedFile::Impl& m);

// The position a NEXT would read, or a PREVIOUS: kept in `a` until the
// sequence moves or the key changes.
static Pos answer(KeyedFile::Impl& m, Cursor::Answer& a, Pos (*compute)(KeyedFile::Impl&)) {
  if (m.seq.key < 0) return Pos{};
  uint64_t version = m.trees[m.seq.key]->version();
  if (a.moves != m.seq.moves || a.version != version) {
    a.pos = compute(m);
    a.moves = m.seq.moves;
    a.version = version;
  }
  return a.pos;
}
static Pos forward(KeyedFile::Impl& m) { return answer(m, m.seq.forward, forwardUncached); }
static Pos backward(KeyedFile::Impl& m) { return answer(m, m.seq.backward, backwardUncached); }

static Pos forwardUncached(KeyedFile::Impl& m) {
  KeyTree& t = *m.trees[m.seq.key];
  switch (m.seq.mode) {
    case SeqMode::kNone:
    case SeqMode::kAfterLast: return Pos{};
    case SeqMode::kStart:
    case SeqMode::kBeforeFirst: return t.first();
    case SeqMode::kSet: return t.lowerBound(m.seq.lo.data());
    case SeqMode::kOn:
      return m.seq.posVersion == t.version() ? t.next(m.seq.pos) : t.upperBound(m.seq.on.data());
  }
  return Pos{};
}

static Pos backwardUncached(KeyedFile::Impl& m) {
  KeyTree& t = *m.trees[m.seq.key];
  switch (m.seq.mode) {
    case SeqMode::kNone:
    case SeqMode::kBeforeFirst: return Pos{};
    case SeqMode::kStart:
    case SeqMode::kAfterLast: return t.last();
    case SeqMode::kSet: return t.prevOrLast(t.upperBound(m.seq.hi.data()));
    case SeqMode::kOn:
      return m.seq.posVersion == t.version() ? t.prev(m.seq.pos)
                                             : t.prevOrLast(t.lowerBound(m.seq.on.data()));
  }
  return Pos{};
}

// Puts the sequence on the entry at p (not end).
static uint32_t stepOnto(KeyedFile::Impl& m, Pos p) {
  KeyTree& t = *m.trees[m.seq.key];
  const int L = m.entryLens[m.seq.key];
  const uint8_t* e = t.entry(p);
  // An entry is whole 4-byte words (KeyEntry): copied a word at a time.
  m.seq.on.resize(static_cast<size_t>(L));
  for (int i = 0; i < L; i += 4) std::memcpy(m.seq.on.data() + i, e + i, 4);
  m.seq.mode = SeqMode::kOn;
  ++m.seq.moves;
  m.seq.pos = p;
  m.seq.posVersion = t.version();
  const uint32_t rec = KeyEntry::record(e, L);
  if (rec == 0 || rec > m.slotCount) t.damaged();
  return rec;
}

// True when an entry of key k has the value in e (the bytes before its
// record number) and a record number other than `except`.
bool valueTaken(KeyedFile::Impl& m, size_t k, const uint8_t* e, uint32_t except) {
  KeyTree& t = *m.trees[k];
  const int L = m.entryLens[k];
  std::vector<uint8_t> probe(e, e + L);
  KeyEntry::setRecord(probe.data(), L, 0);
  for (Pos p = t.lowerBound(probe.data()); !p.end(); p = t.next(p)) {
    const uint8_t* x = t.entry(p);
    if (std::memcmp(x, e, KeyEntry::valueSize(L)) != 0) return false;
    if (KeyEntry::record(x, L) != except) return true;
  }
  return false;
}

void KeyedFile::set(const Key& key) {
  Operation op("ERROR IN SET", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  if (key.file != this || key.index < 0 || key.index >= static_cast<int>(m.trees.size()))
    fatalError(kInvalidKeyDeclaration, 0, m.dataName);
  m.seq.key = key.index;
  m.seq.mode = SeqMode::kStart;
  ++m.seq.moves;
  setError(0);
}

void KeyedFile::set(const Key& key, const Key& same) {
  set(key, same, 0);
  impl_->seq.hi = impl_->seq.lo;
  KeyEntry::setRecord(impl_->seq.hi.data(), static_cast<uint32_t>(impl_->seq.hi.size()),
                      0xffffffffu);
  ++impl_->seq.moves;
}

void KeyedFile::set(const Key& key, const Key& same, uint32_t record) {
  Operation op("ERROR IN SET", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  if (key.file != this || same.file != this || key.index != same.index || key.index < 0 ||
      key.index >= static_cast<int>(m.trees.size()))
    fatalError(kInvalidKeyDeclaration, 0, m.dataName);
  std::vector<uint8_t> bytes;
  std::vector<int64_t> units;
  bufferUnits(decl_, fields_, &bytes, &units);
  m.seq.lo.assign(m.entryLens[key.index], 0);
  makeEntry(decl_.keys[key.index], units.data(), record, m.seq.lo.data());
  m.seq.hi = m.seq.lo;
  m.seq.key = key.index;
  m.seq.mode = SeqMode::kSet;
  ++m.seq.moves;
  setError(0);
}

void KeyedFile::next() {
  Operation op("ERROR IN NEXT", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  Pos p = forward(m);
  if (p.end()) return setError(kRecordNotAvailable);
  uint32_t rec = stepOnto(m, p);
  // An entry for a record that is not there: the key file is damaged.
  if (!loadRecord(m, fields_, rec, &current_)) m.trees[m.seq.key]->damaged();
  setError(0);
}

void KeyedFile::nextWhile(const std::function<bool()>& each) {
  Operation op("ERROR IN NEXT", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  // Each step to the next entry is the EOF of the loop, named so in a
  // fatal report; reading the record is its NEXT.
  auto step = [&m] {
    OpScope asEof("ERROR IN EOF", &m.broken);
    return forward(m);
  };
  Pos p = step();
  if (p.end()) return setError(kRecordNotAvailable);
  KeyTree& t = *m.trees[m.seq.key];
  const uint32_t L = static_cast<uint32_t>(m.entryLens[m.seq.key]);
  // Slots read together: at most kRunBytes, and only runs of kMinRun or
  // more; a shorter one is read through the block cache, as NEXT reads it.
  constexpr size_t kRunBytes = 32 * 1024;
  constexpr uint32_t kMinRun = 8;
  const uint32_t runMax = std::max<uint32_t>(1, kRunBytes / m.slotSize);
  std::vector<uint8_t> run;
  uint32_t runFrom = 0, runCount = 0;  // the slots in `run`
  for (;;) {
    const uint8_t* e = nullptr;
    const int n = t.entriesFrom(p, &e);
    auto recordAt = [e, L](int i) { return KeyEntry::record(e + size_t(i) * L, L); };
    for (int i = 0; i < n; ++i) {
      const uint32_t rec = recordAt(i);
      // An entry for a record that is not there: the key file is damaged.
      if (rec == 0 || rec > m.slotCount) t.damaged();
      // A slot the block cache holds is read there (a small file stays in
      // it whole); the others a run at a time.
      if ((rec < runFrom || rec >= runFrom + runCount) &&
          !m.cache.holds(m.slotOffset(rec), m.slotSize)) {
        runCount = 0;
        uint32_t k = 1;
        while (k < runMax && i + static_cast<int>(k) < n && recordAt(i + int(k)) == rec + k) ++k;
        // A run that the leaf's end cuts, not a gap, goes on into the slots
        // after it: where the next leaf's records lie when the file holds
        // its bills in the key's order.
        if (i + static_cast<int>(k) == n) k = runMax;
        k = std::min(k, m.slotCount - rec + 1);
        if (k >= kMinRun) {
          run.resize(size_t(k) * m.slotSize);
          size_t got = 0;
          // A failed read leaves the slots to the block cache, whose read
          // reports the error at the record NEXT would meet it.
          if (m.data->read(run.data(), run.size(), m.slotOffset(rec), &got) == 0) {
            runFrom = rec;
            runCount = static_cast<uint32_t>(got / m.slotSize);
          }
        }
      }
      Copy c[2];
      int cur;
      if (rec >= runFrom && rec < runFrom + runCount) {
        bool damaged = false;
        cur = m.decodeSlot(rec, run.data() + size_t(rec - runFrom) * m.slotSize, c, &damaged);
        if (damaged) fatalError(kInvalidDataFile, 0, m.dataName);
      } else {
        cur = m.readSlot(rec, c);
      }
      if (!takeRecord(m, fields_, cur, c)) t.damaged();
      current_ = rec;
      const Pos at{p.leaf, p.index + i};
      const bool more = each();
      if (more && i + 1 < n) continue;
      // The sequence on this record, as its NEXT leaves it.
      stepOnto(m, at);
      if (!more) return setError(0);
      p = step();
      if (p.end()) return setError(kRecordNotAvailable);
    }
  }
}

void KeyedFile::previous() {
  Operation op("ERROR IN PREVIOUS", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  Pos p = backward(m);
  if (p.end()) return setError(kRecordNotAvailable);
  uint32_t rec = stepOnto(m, p);
  // An entry for a record that is not there: the key file is damaged.
  if (!loadRecord(m, fields_, rec, &current_)) m.trees[m.seq.key]->damaged();
  setError(0);
}

void KeyedFile::skip(int n) {
  Operation op("ERROR IN SKIP", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  setError(0);
  if (m.seq.key < 0) return;
  for (; n > 0; --n) {
    Pos p = forward(m);
    if (p.end()) {
      m.seq.mode = SeqMode::kAfterLast;
      ++m.seq.moves;
      return;
    }
    stepOnto(m, p);
  }
  for (; n < 0; ++n) {
    Pos p = backward(m);
    if (p.end()) {
      m.seq.mode = SeqMode::kBeforeFirst;
      ++m.seq.moves;
      return;
    }
    stepOnto(m, p);
  }
}

bool KeyedFile::eof() {
  Operation op("ERROR IN EOF", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  return forward(m).end();
}

bool KeyedFile::bof() {
  Operation op("ERROR IN BOF", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  return backward(m).end();
}

void KeyedFile::get(uint32_t record) {
  Operation op("ERROR FROM GET", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  if (!loadRecord(m, fields_, record, &current_)) {
    current_ = 0;
    return setError(kRecordNotFound);
  }
  setError(0);
}

void KeyedFile::forEachRecord(const std::function<void()>& each) {
  Operation op("ERROR IN NEXT", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  const uint32_t slots = m.slotCount;
  const uint32_t chunk = std::max<uint32_t>(1, (1u << 20) / m.slotSize);
  std::vector<uint8_t> buf(size_t(std::min(chunk, std::max<uint32_t>(slots, 1))) * m.slotSize);
  for (uint32_t start = 1; start <= slots; start += chunk) {
    const uint32_t n = std::min(chunk, slots - start + 1);
    size_t got = 0;
    if (int e = m.data->read(buf.data(), size_t(n) * m.slotSize, m.slotOffset(start), &got))
      fatalError(kDiskError, e, m.dataName);
    // Every slot up to the logical end has been written.
    if (got < size_t(n) * m.slotSize) fatalError(kInvalidDataFile, 0, m.dataName);
    for (uint32_t i = 0; i < n; ++i) {
      Copy c[2];
      bool damaged = false;
      const int cur = m.decodeSlot(start + i, buf.data() + size_t(i) * m.slotSize, c, &damaged);
      if (damaged) fatalError(kInvalidDataFile, 0, m.dataName);
      if (!takeRecord(m, fields_, cur, c)) continue;  // deleted
      current_ = start + i;
      each();
    }
  }
  current_ = 0;
  setError(0);
}

}  // namespace rt
