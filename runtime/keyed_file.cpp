#include "runtime/keyed_file.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/background.h"
#include "runtime/btree.h"
#include "runtime/bytes.h"
#include "runtime/crc32c.h"
#include "runtime/fatal.h"

namespace rt {

// ---- errors ----------------------------------------------------------------

namespace {
thread_local int g_error = 0;
double g_handOverAfter = 20e-6;  // seconds of key updates that make handing over worth it
void setError(int code) { g_error = code; }
}  // namespace

void setKeyHandOver(double seconds) { g_handOverAfter = seconds; }

int errorCode() { return g_error; }
std::string_view errorText() { return errorTextOf(g_error); }

// ---- the data file -----------------------------------------------------------
//
// Header, 512 bytes:
//   offset size
//   0      8    signature "HTBDAT01"
//   8      4    header size (512)
//   12     4    record length
//   16     4    number of fields
//   20     4    number of keys
//   24     8    record prefix, blank padded
//   32     64   per field (32 at most): integer digits, places (1 byte each)
//   96     64   per key (8 at most): flags (1 duplicates allowed), number of
//                components, then 4 component field indexes (1 byte each),
//                2 bytes 0
//   160    92   0
//   252    4    CRC-32C of bytes 0..251
//   256    16   first generation copy 0: generation (8), 4 bytes 0, CRC-32C
//                of the 12 bytes before it and the copy's number (4)
//   272    16   first generation copy 1, likewise
//   288    32   state copy 0:
//                0   8  generation
//                8   8  history identifier, random
//                16  4  logical end: slots 1..end were durable when it was written
//                20  4  slots the file held (its size) when it was written
//                24  4  0
//                28  4  CRC-32C of the 28 bytes before it and the copy's number
//   320    32   state copy 1, likewise
//   352    160  0
// The state names the data file's exact contents for its key files: every
// time a session first changes the file, grows it, or closes it after
// changing it, the generation advances and a new random history identifier
// is drawn. Key files are stamped with both at a clean close, so key files
// of any other state, of this file or a copy of it, are rebuilt. The current
// state is the valid copy with the larger generation; a new one is written
// over the other copy. A file with neither state copy valid is read by its
// first generation copies (a new file, or one written before state copies
// existed), with history 0 and nothing known of its end and size.
//
// Record slots follow from offset 512, slot n (1-based) at
// 512 + (n - 1) * 2 * copy size. A slot holds two copies of its record:
//   offset size
//   0      8    sequence number, from one counter for the whole file (0: the
//                copy was never written)
//   8      1    state: 1 live, 2 deleted
//   9      3    0
//   12     4    deleted: the record deleted before it (the free list's link)
//   16     L    the record, fields packed in declaration order
//   16+L   4    CRC-32C of the bytes before it and the slot's number
// The current version of a slot is its valid copy with the larger sequence
// number. A store writes over the other copy, so a torn write can only spoil
// the copy that was not current: the version stored before it survives.
// Slots past the file's logical end are zeros (written ahead in chunks, so
// that a store does not change the file's size and its sync is one data
// write).

namespace {

constexpr char kDataSignature[8] = {'H', 'T', 'B', 'D', 'A', 'T', '0', '1'};
constexpr uint32_t kDataHeaderSize = 512;
constexpr uint32_t kGenAt = 256;
constexpr uint32_t kStateAt = 288;
constexpr uint32_t kStateSize = 32;
constexpr uint8_t kLive = 1, kDeleted = 2;
constexpr uint32_t kGrowBytes = 64 * 1024;  // slots written ahead at a time
constexpr uint32_t kMaxSlots = 0x7fffffff;  // record numbers are 31 bits at most

int recordLength(const FileDecl& d) {
  int n = 0;
  for (const auto& f : d.fields) n += packedBytes(f.digits, f.places);
  return n;
}

}  // namespace

std::string keyFileName(const FileDecl& d, int index) {
  std::string base(d.dataName);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  int n = index + 1;
  return base + ".K" + digits[n / 36] + digits[n % 36];
}

namespace {

// errno of an open, as the program sees it.
int openError(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    default: return kAccessDenied;
  }
}

// Data file header image for a declaration (without the generation copies).
void makeHeader(const FileDecl& d, uint8_t* h) {
  std::memset(h, 0, kDataHeaderSize);
  std::memcpy(h, kDataSignature, 8);
  put32(h + 8, kDataHeaderSize);
  put32(h + 12, static_cast<uint32_t>(recordLength(d)));
  put32(h + 16, static_cast<uint32_t>(d.fields.size()));
  put32(h + 20, static_cast<uint32_t>(d.keys.size()));
  std::memset(h + 24, ' ', 8);
  std::memcpy(h + 24, d.prefix.data(), std::min<size_t>(8, d.prefix.size()));
  for (size_t i = 0; i < d.fields.size(); ++i) {
    h[32 + 2 * i] = static_cast<uint8_t>(d.fields[i].digits);
    h[33 + 2 * i] = static_cast<uint8_t>(d.fields[i].places);
  }
  for (size_t k = 0; k < d.keys.size(); ++k) {
    uint8_t* p = h + 96 + 8 * k;
    p[0] = d.keys[k].duplicates ? 1 : 0;
    p[1] = static_cast<uint8_t>(d.keys[k].count);
    for (int c = 0; c < d.keys[k].count; ++c)
      p[2 + c] = static_cast<uint8_t>(d.keys[k].components[c]);
  }
  put32(h + 252, crc32c(h, 252));
}

// A header copy's checksum: of its bytes before the checksum (at `crcAt`)
// and the copy's number, so that one copy cannot pass for the other.
uint32_t copyCrc(const uint8_t* p, size_t crcAt, int copy) {
  uint8_t n[4];
  put32(n, static_cast<uint32_t>(copy));
  return crc32c(n, 4, crc32c(p, crcAt));
}

void makeGenCopy(uint64_t gen, int copy, uint8_t* out) {
  std::memset(out, 0, 16);
  put64(out, gen);
  put32(out + 12, copyCrc(out, 12, copy));
}

bool genCopyValid(const uint8_t* in, int copy) { return get32(in + 12) == copyCrc(in, 12, copy); }

// The data file's state, as its header holds it.
struct DataState {
  uint64_t gen = 0;
  uint64_t history = 0;
  uint32_t end = 0;    // slots 1..end were durable; 0 when not known
  uint32_t slots = 0;  // the file held at least these slots; 0 when not known
};

void makeStateCopy(const DataState& st, int copy, uint8_t* out) {
  std::memset(out, 0, kStateSize);
  put64(out, st.gen);
  put64(out + 8, st.history);
  put32(out + 16, st.end);
  put32(out + 20, st.slots);
  put32(out + 28, copyCrc(out, 28, copy));
}

bool stateCopyValid(const uint8_t* in, int copy) {
  return get32(in + 28) == copyCrc(in, 28, copy) && get32(in + 16) <= get32(in + 20);
}

// A history identifier no other state of any file is likely to have drawn.
uint64_t newHistory() {
  uint64_t h = 0;
  if (::getrandom(&h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) {
    static uint64_t counter = 0;
    h = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (uint64_t{static_cast<uint32_t>(::getpid())} << 32) ^ (++counter * 0x9E3779B97F4A7C15u);
  }
  return h == 0 ? 1 : h;  // 0 is the history of a file without state copies
}

// Where the current sequence stands: what a NEXT reads, and a PREVIOUS.
enum class SeqMode {
  kNone,         // no SET yet: nothing
  kStart,        // after SET(key): the first; the last
  kSet,          // after SET(key, key[, n]): the first entry >= lo; the last <= hi
  kOn,           // on entry `on`: the one after it; the one before it
  kBeforeFirst,  // skipped back past the first: the first; nothing
  kAfterLast,    // skipped past the last: nothing; the last
};

// A key file header as the declaration of key k makes it.
KeyHeader declaredHeader(const FileDecl& d, size_t k, int entryLen) {
  KeyHeader h;
  const KeyDecl& kd = d.keys[k];
  h.entryLen = static_cast<uint32_t>(entryLen);
  h.keyNumber = static_cast<uint32_t>(k + 1);
  h.flags = kd.duplicates ? 1 : 0;
  h.componentCount = static_cast<uint32_t>(kd.count);
  for (int c = 0; c < kd.count; ++c) {
    const FieldDecl& fd = d.fields[kd.components[c]];
    h.components[c][0] = static_cast<uint8_t>(kd.components[c]);
    h.components[c][1] = static_cast<uint8_t>(fd.digits);
    h.components[c][2] = static_cast<uint8_t>(fd.places);
  }
  return h;
}

bool sameDeclaration(const KeyHeader& a, const KeyHeader& b) {
  return a.entryLen == b.entryLen && a.keyNumber == b.keyNumber && a.flags == b.flags &&
         a.componentCount == b.componentCount &&
         std::memcmp(a.components, b.components, sizeof a.components) == 0;
}

// Checks a data file header read as `got` bytes against the declaration and
// finds its current state. Returns 0 or the code OPEN reports.
int checkDataHeader(const FileDecl& d, const uint8_t* h, size_t got, DataState* st, int* copy) {
  uint8_t want[kDataHeaderSize];
  makeHeader(d, want);
  if (got < kDataHeaderSize || std::memcmp(h, kDataSignature, 8) != 0 ||
      get32(h + 252) != crc32c(h, 252) || get32(h + 8) != kDataHeaderSize)
    return kInvalidDataFile;
  if (std::memcmp(h + 12, want + 12, 8) != 0 || std::memcmp(h + 32, want + 32, 64) != 0)
    return kInvalidRecordDeclaration;
  if (std::memcmp(h + 20, want + 20, 4) != 0 || std::memcmp(h + 96, want + 96, 64) != 0)
    return kInvalidKeyDeclaration;
  *st = DataState{};
  bool s0 = stateCopyValid(h + kStateAt, 0), s1 = stateCopyValid(h + kStateAt + kStateSize, 1);
  if (s0 || s1) {
    uint64_t g0 = get64(h + kStateAt), g1 = get64(h + kStateAt + kStateSize);
    *copy = (s1 && (!s0 || g1 > g0)) ? 1 : 0;
    const uint8_t* p = h + kStateAt + *copy * kStateSize;
    st->gen = get64(p);
    st->history = get64(p + 8);
    st->end = get32(p + 16);
    st->slots = get32(p + 20);
    return 0;
  }
  bool v0 = genCopyValid(h + kGenAt, 0), v1 = genCopyValid(h + kGenAt + 16, 1);
  if (!v0 && !v1) return kInvalidDataFile;
  uint64_t g0 = get64(h + kGenAt), g1 = get64(h + kGenAt + 16);
  // The first state copy written goes to copy 0.
  *copy = 1;
  st->gen = (v1 && (!v0 || g1 > g0)) ? g1 : g0;
  return 0;
}

// One copy of a slot, decoded.
struct Copy {
  bool valid = false;
  uint64_t seq = 0;
  uint8_t state = 0;
  uint32_t link = 0;
  const uint8_t* record = nullptr;
};

}  // namespace

// ---- the implementation -----------------------------------------------------

class KeyedFile::Impl {
 public:
  Impl(const FileDecl& d, Env* env, const std::string& dir)
      : decl(d),
        env(env),
        dir(dir),
        dataName(d.dataName),
        recLen(recordLength(d)),
        copySize(20 + recLen),
        slotSize(2 * copySize) {
    for (size_t k = 0; k < d.keys.size(); ++k) entryLens.push_back(4 * d.keys[k].count + 4);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  const FileDecl& decl;
  Env* env;
  std::string dir;
  std::string dataName;
  const int recLen;
  const uint32_t copySize;
  const uint32_t slotSize;
  std::vector<int> entryLens;

  std::unique_ptr<File> data;
  std::vector<std::unique_ptr<KeyTree>> trees;
  DataState state;    // as the header holds it now
  int stateCopy = 0;  // the copy holding it
  uint64_t maxSeq = 0;
  uint32_t slotCount = 0;       // logical end: slots 1..slotCount have been written
  uint32_t allocatedSlots = 0;  // slots the file holds, zeros past slotCount
  uint32_t freeHead = 0;
  uint64_t live = 0;
  bool writing = false;  // the generation has advanced: the key files on disk are stale
  bool broken = false;   // a fatal error struck: never mark the key files clean

  // The current sequence.
  int seqKey = -1;
  SeqMode mode = SeqMode::kNone;
  std::vector<uint8_t> lo, hi, on;
  KeyTree::Pos pos;
  uint64_t posVersion = ~uint64_t{0};
  // eof() and the NEXT after it ask the same question: the answer is kept
  // until the sequence moves or the key changes.
  uint64_t moves = 0;
  struct Answer {
    uint64_t moves = ~uint64_t{0}, version = 0;
    KeyTree::Pos pos;
  } fwdAnswer, bwdAnswer;

  std::vector<uint8_t> current;  // stored bytes of the current record
  std::vector<uint8_t> slotBuf;
  std::vector<int64_t> units;  // scratch for decoding a record

  uint64_t slotOffset(uint32_t n) const { return kDataHeaderSize + uint64_t{n - 1} * slotSize; }

  // The record slots the data file holds. A file shorter than its header
  // says it was has lost stored bills: it is damaged.
  uint32_t slotsInFile() {
    uint64_t size = 0;
    if (int e = data->size(&size)) fatalError(kDiskError, e, dataName);
    uint64_t n = (size - kDataHeaderSize) / slotSize;
    if (n < state.slots) fatalError(kInvalidDataFile, 0, dataName);
    return static_cast<uint32_t>(std::min<uint64_t>(n, kMaxSlots));
  }

  // Reads slot n; returns the index of its current copy, or -1 when neither
  // copy is valid.
  // The copies point into the block cache or slotBuf: valid until the next
  // read or write of the data file.
  int readSlot(uint32_t n, Copy copies[2]) {
    const uint64_t off = slotOffset(n);
    if (off % kBlock + slotSize <= kBlock)
      return decodeSlot(n, block(off / kBlock) + off % kBlock, copies);
    slotBuf.resize(slotSize);
    readBytes(off, slotSize, slotBuf.data());
    return decodeSlot(n, slotBuf.data(), copies);
  }

  // Reads of the data file go through a small direct-mapped cache of 1 KiB
  // blocks, so that reading bills stored near each other costs no system
  // call; every write goes to the file and to the cached blocks it covers.
  static constexpr uint32_t kBlock = 1024;
  static constexpr size_t kBlocks = 1024;
  struct Block {
    uint64_t no = ~uint64_t{0};  // none
    uint8_t bytes[kBlock];
  };
  std::vector<Block> blocks;

  // A miss right after the blocks last read starts a run: the blocks that
  // follow are read with it, in one call.
  static constexpr uint32_t kReadAhead = 32;
  uint64_t nextMiss = ~uint64_t{0};
  std::vector<uint8_t> runBuf;

  const uint8_t* block(uint64_t no) {
    if (blocks.empty()) blocks.resize(kBlocks);
    Block& b = blocks[no % kBlocks];
    if (b.no == no) return b.bytes;
    const uint32_t run = no == nextMiss ? kReadAhead : 1;
    runBuf.resize(size_t{run} * kBlock);
    size_t got = 0;
    if (int err = data->read(runBuf.data(), runBuf.size(), no * kBlock, &got))
      fatalError(kDiskError, err, dataName);
    std::memset(runBuf.data() + got, 0, runBuf.size() - got);  // past the end of the file
    for (uint32_t i = 0; i < run; ++i) {
      Block& c = blocks[(no + i) % kBlocks];
      std::memcpy(c.bytes, runBuf.data() + size_t{i} * kBlock, kBlock);
      c.no = no + i;
    }
    nextMiss = no + run;
    return b.bytes;
  }

  void readBytes(uint64_t off, size_t n, uint8_t* out) {
    while (n > 0) {
      uint64_t no = off / kBlock;
      size_t at = off % kBlock, take = std::min<size_t>(n, kBlock - at);
      std::memcpy(out, block(no) + at, take);
      off += take;
      out += take;
      n -= take;
    }
  }

  void writeBytes(uint64_t off, size_t n, const uint8_t* in) {
    if (int err = data->write(in, n, off)) fatalError(kDiskError, err, dataName);
    if (blocks.empty()) return;
    for (uint64_t no = off / kBlock; no * kBlock < off + n; ++no) {
      Block& b = blocks[no % kBlocks];
      if (b.no != no) continue;
      uint64_t from = std::max(off, no * kBlock), to = std::min(off + n, (no + 1) * kBlock);
      std::memcpy(b.bytes + (from - no * kBlock), in + (from - off), to - from);
    }
  }

  // The current copy of slot n held in s: of the two, the valid one with the
  // larger sequence number (the newer is checked first; the older is then
  // not looked at). -1 when neither is valid.
  // Whether a copy (at p, of slot n) was written whole: its checksum and
  // state hold.
  bool copyValid(uint32_t n, const uint8_t* p) const {
    uint8_t num[4];
    put32(num, n);
    return get64(p) != 0 && get32(p + 16 + recLen) == crc32c(num, 4, crc32c(p, 16 + recLen)) &&
           (p[8] == kLive || p[8] == kDeleted);
  }

  int decodeSlot(uint32_t n, const uint8_t* s, Copy copies[2]) const {
    copies[0] = Copy{};
    copies[1] = Copy{};
    uint64_t seq0 = get64(s), seq1 = get64(s + copySize);
    int order[2] = {seq1 > seq0 ? 1 : 0, seq1 > seq0 ? 0 : 1};
    uint8_t num[4];
    put32(num, n);
    for (int c : order) {
      const uint8_t* p = s + c * copySize;
      Copy& k = copies[c];
      k.seq = get64(p);
      if (k.seq == 0) continue;
      if (get32(p + 16 + recLen) != crc32c(num, 4, crc32c(p, 16 + recLen))) continue;
      k.state = p[8];
      if (k.state != kLive && k.state != kDeleted) continue;
      k.valid = true;
      k.link = get32(p + 12);
      k.record = p + 16;
      return c;
    }
    return -1;
  }

  // A copy of slot n into `out` (copySize bytes).
  void encodeCopy(uint32_t n, uint64_t seq, uint8_t state, uint32_t link, const uint8_t* record,
                  uint8_t* out) const {
    std::memset(out, 0, copySize);
    put64(out, seq);
    out[8] = state;
    put32(out + 12, link);
    std::memcpy(out + 16, record, recLen);
    uint8_t num[4];
    put32(num, n);
    put32(out + 16 + recLen, crc32c(num, 4, crc32c(out, 16 + recLen)));
  }

  void writeCopy(uint32_t n, int copy, uint64_t seq, uint8_t state, uint32_t link,
                 const uint8_t* record) {
    std::vector<uint8_t> buf(copySize);
    encodeCopy(n, seq, state, link, record, buf.data());
    writeBytes(slotOffset(n) + copy * copySize, copySize, buf.data());
  }

  // Syncs the record just written and runs `updateKeys`; returns when both
  // are done. When the key updates have lately taken long (their pages not
  // in memory), they run on the worker thread while this one syncs; handing
  // them over costs more than short updates take, so those run here first.
  double keyWork = 0;  // how long the last key updates took, in seconds

  void syncWhile(const char* operation, const std::function<void()>& updateKeys) {
    auto timed = [&] {
      auto t0 = std::chrono::steady_clock::now();
      updateKeys();
      keyWork = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    if (keyWork < g_handOverAfter) {
      timed();
      syncData();
      return;
    }
    BackgroundTask keys([&] {
      OpScope scope(operation, &broken);
      timed();
    });
    syncData();
    keys.wait();
  }

  void syncData() {
    // A failed sync is fatal: the kernel may have dropped the pages.
    if (int err = data->sync()) fatalError(kDiskError, err, dataName);
  }

  // Makes sure slot n lies inside the file, writing zeros ahead. The new
  // size is durable before the header claims it, so that a file found
  // shorter than its header says has lost what was stored.
  void ensureAllocated(uint32_t n) {
    if (n <= allocatedSlots) return;
    uint32_t grow = std::max<uint32_t>(1, kGrowBytes / slotSize);
    uint32_t upto = std::max(n, allocatedSlots + grow);
    std::vector<uint8_t> zeros(size_t(upto - allocatedSlots) * slotSize, 0);
    writeBytes(slotOffset(allocatedSlots + 1), zeros.size(), zeros.data());
    syncData();
    allocatedSlots = upto;
    writeState();  // durable with the store's sync
  }

  // A new state over the other copy (not synced): the next generation, a
  // new history, the logical end (every store before this one has been
  // synced) and the file's size.
  void writeState() {
    state.gen += 1;
    state.history = newHistory();
    state.end = slotCount;
    state.slots = allocatedSlots;
    stateCopy = 1 - stateCopy;
    uint8_t g[kStateSize];
    makeStateCopy(state, stateCopy, g);
    writeBytes(kStateAt + kStateSize * stateCopy, kStateSize, g);
  }

  // Before the first store of a session the data file's state changes,
  // durably: from then on the key files on disk, stamped with the old
  // state, are stale until they are closed cleanly, so a crash leaves them
  // to be rebuilt.
  void advanceGeneration() {
    writeState();
    syncData();
  }
  void beginWriting() {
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

// ---- key values --------------------------------------------------------------

namespace {

// A component of a key entry: 4 bytes, big endian, sign bit flipped, so that
// the bytes sort like the values.
void putComponent(uint8_t* p, int64_t units) {
  putBE32(p, static_cast<uint32_t>(units) ^ 0x80000000u);
}

}  // namespace

// ---- KeyedFile -------------------------------------------------------------------

namespace {

std::vector<int64_t*> unitsOf(const FileDecl& d, std::initializer_list<FieldRef> fields) {
  std::vector<int64_t*> units;
  size_t i = 0;
  for (const FieldRef& f : fields) {
    if (i >= d.fields.size() || f.digits != d.fields[i].digits || f.places != d.fields[i].places) {
      std::fprintf(stderr, "%.*s: field %zu is not of its declared width\n",
                   static_cast<int>(d.dataName.size()), d.dataName.data(), i + 1);
      std::abort();
    }
    units.push_back(f.units);
    ++i;
  }
  return units;
}

}  // namespace

KeyedFile::KeyedFile(const FileDecl& decl) : decl_(decl), env_(Env::posix()), dir_(".") {
  // Declarations are the program's own: one that does not fit is its fault.
  if (!fitsFileFormat(decl_)) {
    std::fprintf(stderr, "%.*s: declaration does not fit the file format\n",
                 static_cast<int>(decl_.dataName.size()), decl_.dataName.data());
    std::abort();
  }
}

void KeyedFile::bind(std::initializer_list<FieldRef> fields) { bind(unitsOf(decl_, fields)); }

void KeyedFile::bind(std::vector<int64_t*> fields) {
  if (fields.size() != decl_.fields.size()) {
    std::fprintf(stderr, "%.*s: %zu fields bound, %zu declared\n",
                 static_cast<int>(decl_.dataName.size()), decl_.dataName.data(), fields.size(),
                 decl_.fields.size());
    std::abort();
  }
  fields_ = std::move(fields);
}

KeyedFile::~KeyedFile() { close(); }

void KeyedFile::setLocation(Env* env, std::string directory) {
  close();
  env_ = env;
  dir_ = std::move(directory);
}

bool KeyedFile::isOpen() const { return impl_ && impl_->data; }

namespace {

// The stored bytes of the record buffer.
void packBuffer(const FileDecl& d, const std::vector<int64_t*>& fields, uint8_t* out) {
  for (size_t i = 0; i < d.fields.size(); ++i) {
    packDecimal(*fields[i], d.fields[i].digits, d.fields[i].places, out);
    out += packedBytes(d.fields[i].digits, d.fields[i].places);
  }
}

// Units of each field in stored bytes; false on a damaged field.
bool unpackRecord(const FileDecl& d, const uint8_t* in, int64_t* units) {
  for (size_t i = 0; i < d.fields.size(); ++i) {
    if (!unpackDecimal(in, d.fields[i].digits, d.fields[i].places, &units[i])) return false;
    in += packedBytes(d.fields[i].digits, d.fields[i].places);
  }
  return true;
}

// The entry of key k for stored units; false when every component is zero
// (such a record has no entry in the key).
bool makeEntry(const KeyDecl& k, const int64_t* units, uint32_t record, uint8_t* e) {
  bool any = false;
  for (int c = 0; c < k.count; ++c) {
    int64_t u = units[k.components[c]];
    any |= u != 0;
    putComponent(e + 4 * c, u);
  }
  putBE32(e + 4 * k.count, record);
  return any;
}

}  // namespace

// ---- open, create, build, close ------------------------------------------------

void KeyedFile::open() {
  bool broken = false;
  OpScope scope("ERROR IN OPEN", &broken);
  if (isOpen()) {
    setError(0);
    return;
  }
  current_ = 0;
  auto impl = std::make_unique<Impl>(decl_, env_, dir_);
  Impl& m = *impl;

  int err = env_->open(m.path(m.dataName), OpenMode::kReadWrite, &m.data);
  if (err == EACCES || err == EPERM || err == EROFS) {
    std::unique_ptr<File> ro;
    setError(env_->open(m.path(m.dataName), OpenMode::kReadOnly, &ro) == 0 ? kReadOnly
                                                                           : kAccessDenied);
    return;
  }
  if (err) return setError(openError(err));
  if (m.data->lock() != 0) return setError(kAccessDenied);  // in use by another run

  // The header.
  uint8_t h[kDataHeaderSize];
  size_t got = 0;
  if (int e = m.data->read(h, kDataHeaderSize, 0, &got)) fatalError(kDiskError, e, m.dataName);
  // A data file that is not one of this program's own, or declared
  // otherwise, is not something any procedure could handle.
  if (int code = checkDataHeader(decl_, h, got, &m.state, &m.stateCopy))
    fatalError(code, 0, m.dataName);
  m.allocatedSlots = m.slotsInFile();

  // The key files: present, sound, of this declaration, closed cleanly with
  // this exact state of the data file, and agreeing on it.
  for (size_t k = 0; k < decl_.keys.size(); ++k) {
    std::string name = keyFileName(decl_, static_cast<int>(k));
    std::unique_ptr<File> f;
    if (int e = env_->open(m.path(name), OpenMode::kReadWrite, &f)) {
      return setError(e == ENOENT ? kKeyFileMustBeRebuilt : openError(e));
    }
    auto tree = std::make_unique<KeyTree>(std::move(f), name, m.entryLens[k]);
    if (int code = tree->load()) return setError(code);
    if (!sameDeclaration(tree->header(), declaredHeader(decl_, k, m.entryLens[k])))
      return setError(kDataFileMismatch);
    m.trees.push_back(std::move(tree));
  }
  const KeyHeader& first = m.trees[0]->header();
  for (auto& t : m.trees) {
    const KeyHeader& kh = t->header();
    if (kh.state != kStateClean || kh.stamp != m.state.gen || kh.history != m.state.history ||
        kh.maxSeq != first.maxSeq || kh.slotCount != first.slotCount ||
        kh.freeRecord != first.freeRecord || kh.liveRecords != first.liveRecords ||
        kh.pageCount == 0)
      return setError(kKeyFileMustBeRebuilt);
  }
  if (first.slotCount > m.allocatedSlots || first.freeRecord > first.slotCount ||
      first.liveRecords > first.slotCount ||
      (m.state.history != 0 && first.slotCount != m.state.end))
    return setError(kKeyFileMustBeRebuilt);
  // Trees of this state whose own shape does not fit their file are damaged.
  for (auto& t : m.trees) {
    if (int code = t->checkShape()) return setError(code);
  }
  m.maxSeq = first.maxSeq;
  m.slotCount = first.slotCount;
  m.freeHead = first.freeRecord;
  m.live = first.liveRecords;
  m.current.assign(m.recLen, 0);
  impl_ = std::move(impl);
  setError(0);
}

namespace {

// A file of a CREATE is written under this name and renamed into place once
// it is synced.
std::string createName(const std::string& name) { return name + ".tmp"; }

// errno of a CREATE step, for its fatal report: a full or failing disk is a
// disk error.
int createError(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return kDiskError;
    default: return openError(err);
  }
}

// The files a CREATE has made so far, removed again when it fails: by a
// fatal error before its report (the program then ends without unwinding),
// or by an exception leaving create().
class CreateUndo {
 public:
  explicit CreateUndo(Env* env) : env_(env), onFatal_([this] { undo(); }) {}
  ~CreateUndo() { undo(); }
  void made(const std::string& path) { paths_.push_back(path); }
  void renamed(const std::string& from, const std::string& to) {
    std::replace(paths_.begin(), paths_.end(), from, to);
  }
  void undo() {
    for (const std::string& p : paths_) env_->remove(p);
    paths_.clear();
  }
  void keep() { paths_.clear(); }

 private:
  Env* env_;
  std::vector<std::string> paths_;
  OnFatal onFatal_;
};

}  // namespace

void KeyedFile::create() {
  bool broken = false;
  OpScope scope("ERROR IN CREATE", &broken);
  close();
  Impl m(decl_, env_, dir_);
  const std::string dataPath = m.path(m.dataName);
  // Never over an existing data file: that would lose its bills.
  {
    std::unique_ptr<File> existing;
    int err = env_->open(dataPath, OpenMode::kReadOnly, &existing);
    if (err != ENOENT) return setError(err == 0 ? kAccessDenied : openError(err));
  }
  // All or nothing: every file is written and synced under its temporary
  // name, the key files are renamed into place, then the data file. Until
  // the data file is there, what an earlier CREATE left is written over.
  CreateUndo undo(env_);
  auto makeFile = [&](const std::string& name) {
    const std::string tmp = m.path(createName(name));
    env_->remove(tmp);  // left by a CREATE that crashed
    undo.made(tmp);
    std::unique_ptr<File> f;
    if (int err = env_->open(tmp, OpenMode::kCreateNew, &f))
      fatalError(createError(err), err, name);
    return f;
  };
  {
    std::unique_ptr<File> f = makeFile(m.dataName);
    uint8_t h[kDataHeaderSize];
    makeHeader(decl_, h);
    makeGenCopy(1, 0, h + kGenAt);
    if (int err = f->write(h, kDataHeaderSize, 0)) fatalError(kDiskError, err, m.dataName);
    if (int err = f->sync()) fatalError(kDiskError, err, m.dataName);
  }
  std::vector<std::string> keyNames;
  for (size_t k = 0; k < decl_.keys.size(); ++k) {
    std::string name = keyFileName(decl_, static_cast<int>(k));
    KeyTree tree(makeFile(name), name, m.entryLens[k]);
    KeyHeader base = declaredHeader(decl_, k, m.entryLens[k]);
    base.stamp = 1;
    base.state = kStateClean;
    tree.initEmpty(base);
    tree.writeHeader();
    tree.sync();
    keyNames.push_back(name);
  }
  // Key files without a data file are left from an earlier start: replaced.
  for (const std::string& name : keyNames) {
    const std::string from = m.path(createName(name)), to = m.path(name);
    if (int err = env_->rename(from, to)) fatalError(createError(err), err, name);
    undo.renamed(from, to);
  }
  // The key files' names are durable before the data file can appear.
  if (int err = env_->syncDir(dir_)) fatalError(kDiskError, err, m.dataName);
  const std::string from = m.path(createName(m.dataName));
  if (int err = env_->renameNoReplace(from, dataPath)) {
    if (err != EEXIST) fatalError(createError(err), err, m.dataName);
    undo.undo();  // another program's data file: its key files are rebuilt
    return setError(kAccessDenied);
  }
  undo.renamed(from, dataPath);
  if (int err = env_->syncDir(dir_)) fatalError(kDiskError, err, m.dataName);
  undo.keep();
  open();
}

namespace {

// Sorts n entries of length L, given in record-number order, by their first
// L - 4 bytes (the key value), keeping record-number order among equal
// values: a stable LSD radix sort, skipping bytes every entry shares.
void sortEntries(std::vector<uint8_t>& v, size_t n, int L) {
  std::vector<uint8_t> tmp(v.size());
  for (int b = L - 5; b >= 0; --b) {
    size_t counts[257] = {};
    for (size_t i = 0; i < n; ++i) ++counts[v[i * L + b] + 1];
    if (std::any_of(counts + 1, counts + 257, [n](size_t c) { return c == n; })) continue;
    for (int c = 1; c < 257; ++c) counts[c] += counts[c - 1];
    for (size_t i = 0; i < n; ++i) std::memcpy(&tmp[counts[v[i * L + b]]++ * L], &v[i * L], L);
    v.swap(tmp);
  }
}

}  // namespace

void KeyedFile::build() {
  bool broken = false;
  OpScope scope("ERROR IN BUILD", &broken);
  // Whatever the key files held is discarded unwritten.
  if (impl_) impl_->broken = true;
  close();
  auto impl = std::make_unique<Impl>(decl_, env_, dir_);
  Impl& m = *impl;
  if (int err = env_->open(m.path(m.dataName), OpenMode::kReadWrite, &m.data))
    fatalError(openError(err), err, m.dataName);
  if (m.data->lock() != 0) fatalError(kAccessDenied, 0, m.dataName);
  uint8_t h[kDataHeaderSize];
  size_t got = 0;
  if (int e = m.data->read(h, kDataHeaderSize, 0, &got)) fatalError(kDiskError, e, m.dataName);
  if (int code = checkDataHeader(decl_, h, got, &m.state, &m.stateCopy))
    fatalError(code, 0, m.dataName);

  // One pass over the slots: the entries of every key, the deleted slots,
  // the highest sequence number and the logical end.
  const uint32_t slots = m.slotsInFile();
  std::vector<std::pair<uint32_t, int>> torn;  // (record, copy) of stores cut short
  const size_t K = decl_.keys.size();
  std::vector<std::vector<uint8_t>> entries(K);
  std::vector<size_t> counts(K, 0);
  std::vector<std::pair<uint64_t, uint32_t>> deleted;  // (sequence, record)
  std::vector<std::pair<uint32_t, uint32_t>> links;    // (record, link)
  uint64_t maxSeq = 0, live = 0;
  uint32_t lastValid = 0, holes = 0;
  std::vector<int64_t> units(decl_.fields.size());
  const uint32_t chunk = std::max<uint32_t>(1, (1u << 20) / m.slotSize);
  std::vector<uint8_t> buf(size_t(chunk) * m.slotSize);
  for (uint32_t start = 1; start <= slots; start += chunk) {
    uint32_t n = std::min(chunk, slots - start + 1);
    if (int e = m.data->read(buf.data(), size_t(n) * m.slotSize, m.slotOffset(start), &got))
      fatalError(kDiskError, e, m.dataName);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t rec = start + i;
      Copy copies[2];
      int c = m.decodeSlot(rec, buf.data() + size_t(i) * m.slotSize, copies);
      if (c < 0) {
        ++holes;
        continue;
      }
      // A slot without a valid copy before a valid one: damage, not a
      // store cut short (stores go to the end one at a time).
      if (holes) fatalError(kInvalidDataFile, 0, m.dataName);
      lastValid = rec;
      // The other copy, when written but not valid, is what a store cut
      // short left: it is cleared, so that every copy written is valid.
      const uint8_t* other = buf.data() + size_t(i) * m.slotSize + (1 - c) * m.copySize;
      if (get64(other) != 0 && !m.copyValid(rec, other)) torn.push_back({rec, 1 - c});
      maxSeq = std::max(maxSeq, copies[c].seq);
      if (copies[c].state == kDeleted) {
        deleted.push_back({copies[c].seq, rec});
        links.push_back({rec, copies[c].link});
        continue;
      }
      if (!unpackRecord(decl_, copies[c].record, units.data()))
        fatalError(kInvalidDataFile, 0, m.dataName);
      ++live;
      for (size_t k = 0; k < K; ++k) {
        const size_t L = m.entryLens[k];
        entries[k].resize((counts[k] + 1) * L);
        if (makeEntry(decl_.keys[k], units.data(), rec, &entries[k][counts[k] * L])) ++counts[k];
      }
    }
  }
  // The free list is a stack: what remains of it is in deletion order, and
  // each deleted slot links to the one deleted before it.
  std::sort(deleted.rbegin(), deleted.rend());
  uint32_t freeHead = deleted.empty() ? 0 : deleted.front().second;
  std::sort(links.begin(), links.end());
  for (size_t i = 0; i < deleted.size(); ++i) {
    uint32_t below = i + 1 < deleted.size() ? deleted[i + 1].second : 0;
    auto it = std::lower_bound(links.begin(), links.end(), std::make_pair(deleted[i].second, 0u));
    if (it->second != below) fatalError(kInvalidDataFile, 0, m.dataName);
  }
  // Every slot up to the end the header knows was durable: one missing is
  // damage, not a store cut short.
  if (lastValid < m.state.end) fatalError(kInvalidDataFile, 0, m.dataName);
  {
    std::vector<uint8_t> zeros(m.copySize, 0);
    for (auto [rec, copy] : torn)
      m.writeBytes(m.slotOffset(rec) + copy * m.copySize, zeros.size(), zeros.data());
  }
  m.maxSeq = maxSeq;
  m.slotCount = lastValid;
  m.allocatedSlots = slots;
  m.freeHead = freeHead;
  m.live = live;

  // The key files are written over in place. One that still passes for
  // valid goes stale first, by a new generation; the new trees stay stale on
  // disk (unsynced, their headers not clean) until the file is closed, as
  // after any store: a crash before then rebuilds them again.
  bool anyValid = false, created = false;
  std::vector<bool> fresh(K);
  for (size_t k = 0; k < K; ++k) {
    std::string name = keyFileName(decl_, static_cast<int>(k));
    std::unique_ptr<File> kf;
    int err = env_->open(m.path(name), OpenMode::kReadWrite, &kf);
    bool isNew = err == ENOENT;
    if (isNew) err = env_->open(m.path(name), OpenMode::kCreateNew, &kf);
    if (err) fatalError(openError(err), err, name);
    m.trees.push_back(std::make_unique<KeyTree>(std::move(kf), name, m.entryLens[k]));
    // A new or damaged file has no sound header on disk.
    fresh[k] = isNew || m.trees[k]->load() != 0;
    created |= isNew;
    const KeyHeader& old = m.trees[k]->header();
    anyValid |= !fresh[k] && old.state == kStateClean && old.stamp == m.state.gen &&
                old.history == m.state.history;
  }
  if (anyValid) m.advanceGeneration();
  for (size_t k = 0; k < K; ++k) {
    const int L = m.entryLens[k];
    sortEntries(entries[k], counts[k], L);
    KeyHeader base = declaredHeader(decl_, k, L);
    base.stamp = m.state.gen;
    base.history = m.state.history;
    m.trees[k]->bulkLoad(base, entries[k].data(), counts[k]);
    std::vector<uint8_t>().swap(entries[k]);
    // A new file gets a sound header now, marked stale, so that a crash
    // leaves it to be rebuilt rather than read as damaged.
    if (fresh[k]) {
      m.trees[k]->writeHeader();
      m.trees[k]->sync();
    }
  }
  if (created) {
    if (int err = env_->syncDir(dir_)) fatalError(kDiskError, err, dir_);
  }
  m.current.assign(m.recLen, 0);
  m.writing = true;  // close() writes the trees and marks them clean
  current_ = 0;
  impl_ = std::move(impl);
  setError(0);
}

void KeyedFile::close() {
  if (!impl_) return;
  bool broken = false;
  OpScope scope("ERROR IN CLOSE", &broken);
  impl_->closeTrees();
  impl_.reset();
  current_ = 0;
}

// ---- positioning and reading ----------------------------------------------------

// Every operation on an open file names itself for the fatal report, and
// any fatal error inside it keeps the key files from being marked clean.
#define OPERATION(name)                                                    \
  bool notOpen = false;                                                    \
  OpScope scope(name, impl_ ? &impl_->broken : &notOpen);                  \
  if (!isOpen()) fatalError(kFileNotOpen, 0, std::string(decl_.dataName)); \
  Impl& m = *impl_

namespace {

using Pos = KeyTree::Pos;

}  // namespace

// Stored units of the record buffer's fields (what packing keeps of them).
static void bufferUnits(const FileDecl& d, const std::vector<int64_t*>& fields,
                        std::vector<uint8_t>* bytes, std::vector<int64_t>* units) {
  bytes->assign(recordLength(d), 0);
  packBuffer(d, fields, bytes->data());
  units->assign(d.fields.size(), 0);
  unpackRecord(d, bytes->data(), units->data());
}

// Reads record n into the buffer; false when it does not exist (deleted, or
// out of range).
static bool loadRecord(KeyedFile::Impl& m, const std::vector<int64_t*>& fields, uint32_t n,
                       uint32_t* current) {
  if (n == 0 || n > m.slotCount) return false;
  Copy c[2];
  int cur = m.readSlot(n, c);
  // Every slot up to the logical end has been written: one without a
  // valid copy is damage, not a missing record.
  if (cur < 0) fatalError(kInvalidDataFile, 0, m.dataName);
  if (c[cur].state != kLive) return false;
  // Straight into the buffer: a record that does not decode is fatal.
  const uint8_t* in = c[cur].record;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDecl& f = m.decl.fields[i];
    if (!unpackDecimal(in, f.digits, f.places, fields[i]))
      fatalError(kInvalidDataFile, 0, m.dataName);
    in += packedBytes(f.digits, f.places);
  }
  m.current.assign(c[cur].record, c[cur].record + m.recLen);
  *current = n;
  return true;
}

static Pos forwardUncached(KeyedFile::Impl& m);
static Pos backwardUncached(KeyedFile::Impl& m);

// The position a NEXT would read, or a PREVIOUS: kept in `a` until the
// sequence moves or the key changes.
static Pos answer(KeyedFile::Impl& m, KeyedFile::Impl::Answer& a,
                  Pos (*compute)(KeyedFile::Impl&)) {
  if (m.seqKey < 0) return Pos{};
  uint64_t version = m.trees[m.seqKey]->version();
  if (a.moves != m.moves || a.version != version) {
    a.pos = compute(m);
    a.moves = m.moves;
    a.version = version;
  }
  return a.pos;
}
static Pos forward(KeyedFile::Impl& m) { return answer(m, m.fwdAnswer, forwardUncached); }
static Pos backward(KeyedFile::Impl& m) { return answer(m, m.bwdAnswer, backwardUncached); }

static Pos forwardUncached(KeyedFile::Impl& m) {
  KeyTree& t = *m.trees[m.seqKey];
  switch (m.mode) {
    case SeqMode::kNone:
    case SeqMode::kAfterLast: return Pos{};
    case SeqMode::kStart:
    case SeqMode::kBeforeFirst: return t.first();
    case SeqMode::kSet: return t.lowerBound(m.lo.data());
    case SeqMode::kOn:
      return m.posVersion == t.version() ? t.next(m.pos) : t.upperBound(m.on.data());
  }
  return Pos{};
}

static Pos backwardUncached(KeyedFile::Impl& m) {
  KeyTree& t = *m.trees[m.seqKey];
  switch (m.mode) {
    case SeqMode::kNone:
    case SeqMode::kBeforeFirst: return Pos{};
    case SeqMode::kStart:
    case SeqMode::kAfterLast: return t.last();
    case SeqMode::kSet: return t.prevOrLast(t.upperBound(m.hi.data()));
    case SeqMode::kOn:
      return m.posVersion == t.version() ? t.prev(m.pos) : t.prevOrLast(t.lowerBound(m.on.data()));
  }
  return Pos{};
}

// Puts the sequence on the entry at p (not end).
static uint32_t stepOnto(KeyedFile::Impl& m, Pos p) {
  KeyTree& t = *m.trees[m.seqKey];
  const int L = m.entryLens[m.seqKey];
  const uint8_t* e = t.entry(p);
  m.on.assign(e, e + L);
  m.mode = SeqMode::kOn;
  ++m.moves;
  m.pos = p;
  m.posVersion = t.version();
  const uint32_t rec = getBE32(e + L - 4);
  if (rec == 0 || rec > m.slotCount) t.damaged();
  return rec;
}

// True when an entry of key k has the value in e (its first L - 4 bytes)
// and a record number other than `except`.
static bool valueTaken(KeyedFile::Impl& m, size_t k, const uint8_t* e, uint32_t except) {
  KeyTree& t = *m.trees[k];
  const int L = m.entryLens[k];
  std::vector<uint8_t> probe(e, e + L);
  putBE32(probe.data() + L - 4, 0);
  for (Pos p = t.lowerBound(probe.data()); !p.end(); p = t.next(p)) {
    const uint8_t* x = t.entry(p);
    if (std::memcmp(x, e, L - 4) != 0) return false;
    if (getBE32(x + L - 4) != except) return true;
  }
  return false;
}

void KeyedFile::set(const Key& key) {
  OPERATION("ERROR IN SET");
  if (key.file != this || key.index < 0 || key.index >= static_cast<int>(m.trees.size()))
    fatalError(kInvalidKeyDeclaration, 0, m.dataName);
  m.seqKey = key.index;
  m.mode = SeqMode::kStart;
  ++m.moves;
  setError(0);
}

void KeyedFile::set(const Key& key, const Key& same) {
  set(key, same, 0);
  impl_->hi = impl_->lo;
  putBE32(impl_->hi.data() + impl_->hi.size() - 4, 0xffffffffu);
  ++impl_->moves;
}

void KeyedFile::set(const Key& key, const Key& same, uint32_t record) {
  OPERATION("ERROR IN SET");
  if (key.file != this || same.file != this || key.index != same.index || key.index < 0 ||
      key.index >= static_cast<int>(m.trees.size()))
    fatalError(kInvalidKeyDeclaration, 0, m.dataName);
  std::vector<uint8_t> bytes;
  std::vector<int64_t> units;
  bufferUnits(decl_, fields_, &bytes, &units);
  m.lo.assign(m.entryLens[key.index], 0);
  makeEntry(decl_.keys[key.index], units.data(), record, m.lo.data());
  m.hi = m.lo;
  m.seqKey = key.index;
  m.mode = SeqMode::kSet;
  ++m.moves;
  setError(0);
}

void KeyedFile::next() {
  OPERATION("ERROR IN NEXT");
  Pos p = forward(m);
  if (p.end()) return setError(kRecordNotAvailable);
  uint32_t rec = stepOnto(m, p);
  // An entry for a record that is not there: the key file is damaged.
  if (!loadRecord(m, fields_, rec, &current_)) m.trees[m.seqKey]->damaged();
  setError(0);
}

void KeyedFile::previous() {
  OPERATION("ERROR IN PREVIOUS");
  Pos p = backward(m);
  if (p.end()) return setError(kRecordNotAvailable);
  uint32_t rec = stepOnto(m, p);
  // An entry for a record that is not there: the key file is damaged.
  if (!loadRecord(m, fields_, rec, &current_)) m.trees[m.seqKey]->damaged();
  setError(0);
}

void KeyedFile::skip(int n) {
  OPERATION("ERROR IN SKIP");
  setError(0);
  if (m.seqKey < 0) return;
  for (; n > 0; --n) {
    Pos p = forward(m);
    if (p.end()) {
      m.mode = SeqMode::kAfterLast;
      ++m.moves;
      return;
    }
    stepOnto(m, p);
  }
  for (; n < 0; ++n) {
    Pos p = backward(m);
    if (p.end()) {
      m.mode = SeqMode::kBeforeFirst;
      ++m.moves;
      return;
    }
    stepOnto(m, p);
  }
}

bool KeyedFile::eof() {
  OPERATION("ERROR IN EOF");
  return forward(m).end();
}

bool KeyedFile::bof() {
  OPERATION("ERROR IN BOF");
  return backward(m).end();
}

void KeyedFile::get(uint32_t record) {
  OPERATION("ERROR FROM GET");
  if (!loadRecord(m, fields_, record, &current_)) {
    current_ = 0;
    return setError(kRecordNotFound);
  }
  setError(0);
}

// ---- storing ----------------------------------------------------------------------

void KeyedFile::add() {
  OPERATION("ERROR IN ADD");
  std::vector<uint8_t> bytes;
  std::vector<int64_t> units;
  bufferUnits(decl_, fields_, &bytes, &units);
  const size_t K = decl_.keys.size();
  std::vector<std::vector<uint8_t>> entries(K);
  std::vector<bool> has(K);
  for (size_t k = 0; k < K; ++k) {
    entries[k].assign(m.entryLens[k], 0);
    has[k] = makeEntry(decl_.keys[k], units.data(), 0, entries[k].data());
    if (has[k] && !decl_.keys[k].duplicates && valueTaken(m, k, entries[k].data(), 0))
      return setError(kDuplicateKey);
  }
  m.beginWriting();
  uint32_t rec, nextFree = 0;
  int copy = 0;
  const bool reuse = m.freeHead != 0;
  if (reuse) {
    rec = m.freeHead;
    Copy c[2];
    int cur = m.readSlot(rec, c);
    if (cur < 0 || c[cur].state != kDeleted) fatalError(kInvalidDataFile, 0, m.dataName);
    nextFree = c[cur].link;
    if (nextFree == rec || nextFree > m.slotCount) fatalError(kInvalidDataFile, 0, m.dataName);
    copy = 1 - cur;
  } else {
    rec = m.slotCount + 1;
    m.ensureAllocated(rec);
  }
  m.writeCopy(rec, copy, ++m.maxSeq, kLive, 0, bytes.data());
  m.syncWhile("ERROR IN ADD", [&] {
    for (size_t k = 0; k < K; ++k) {
      if (!has[k]) continue;
      putBE32(entries[k].data() + m.entryLens[k] - 4, rec);
      m.trees[k]->insert(entries[k].data());
    }
  });
  if (reuse) {
    m.freeHead = nextFree;
  } else {
    m.slotCount = rec;
  }
  ++m.live;
  current_ = rec;
  m.current = bytes;
  setError(0);
}

void KeyedFile::put() {
  OPERATION("ERROR IN PUT");
  if (current_ == 0) fatalError(kRecordNotAvailable, 0, m.dataName);
  Copy c[2];
  int cur = m.readSlot(current_, c);
  if (cur < 0 || c[cur].state != kLive) fatalError(kRecordNotFound, 0, m.dataName);
  std::vector<int64_t> oldUnits(decl_.fields.size());
  if (!unpackRecord(decl_, c[cur].record, oldUnits.data()))
    fatalError(kInvalidDataFile, 0, m.dataName);
  std::vector<uint8_t> bytes;
  std::vector<int64_t> units;
  bufferUnits(decl_, fields_, &bytes, &units);
  const size_t K = decl_.keys.size();
  std::vector<std::vector<uint8_t>> olds(K), news(K);
  std::vector<bool> hadOld(K), hasNew(K), changed(K);
  for (size_t k = 0; k < K; ++k) {
    olds[k].assign(m.entryLens[k], 0);
    news[k].assign(m.entryLens[k], 0);
    hadOld[k] = makeEntry(decl_.keys[k], oldUnits.data(), current_, olds[k].data());
    hasNew[k] = makeEntry(decl_.keys[k], units.data(), current_, news[k].data());
    changed[k] = hadOld[k] != hasNew[k] || olds[k] != news[k];
    if (changed[k] && hasNew[k] && !decl_.keys[k].duplicates &&
        valueTaken(m, k, news[k].data(), current_))
      return setError(kDuplicateKey);
  }
  m.beginWriting();
  m.writeCopy(current_, 1 - cur, ++m.maxSeq, kLive, 0, bytes.data());
  m.syncWhile("ERROR IN PUT", [&] {
    for (size_t k = 0; k < K; ++k) {
      if (!changed[k]) continue;
      // The old entry must be there: a key without it is damaged.
      if (hadOld[k] && !m.trees[k]->erase(olds[k].data())) m.trees[k]->damaged();
      if (hasNew[k]) m.trees[k]->insert(news[k].data());
    }
  });
  m.current = bytes;
  setError(0);
}

void KeyedFile::erase() {
  OPERATION("ERROR IN DELETE");
  if (current_ == 0) fatalError(kRecordNotAvailable, 0, m.dataName);
  Copy c[2];
  int cur = m.readSlot(current_, c);
  if (cur < 0 || c[cur].state != kLive) fatalError(kRecordNotFound, 0, m.dataName);
  std::vector<uint8_t> old(c[cur].record, c[cur].record + m.recLen);
  std::vector<int64_t> units(decl_.fields.size());
  if (!unpackRecord(decl_, old.data(), units.data())) fatalError(kInvalidDataFile, 0, m.dataName);
  m.beginWriting();
  // The deleted copy keeps the record's bytes and links to the slot deleted
  // before it: the free list is a stack threaded through the slots.
  m.writeCopy(current_, 1 - cur, ++m.maxSeq, kDeleted, m.freeHead, old.data());
  m.syncWhile("ERROR IN DELETE", [&] {
    for (size_t k = 0; k < decl_.keys.size(); ++k) {
      std::vector<uint8_t> e(m.entryLens[k]);
      if (makeEntry(decl_.keys[k], units.data(), current_, e.data()) &&
          !m.trees[k]->erase(e.data()))
        m.trees[k]->damaged();
    }
  });
  m.freeHead = current_;
  --m.live;
  current_ = 0;
  setError(0);
}

bool KeyedFile::duplicate(const Key& key) {
  OPERATION("ERROR IN DUPLICATE");
  if (key.file != this || key.index < 0 || key.index >= static_cast<int>(m.trees.size()))
    fatalError(kInvalidKeyDeclaration, 0, m.dataName);
  std::vector<uint8_t> bytes;
  std::vector<int64_t> units;
  bufferUnits(decl_, fields_, &bytes, &units);
  std::vector<uint8_t> e(m.entryLens[key.index]);
  if (!makeEntry(decl_.keys[key.index], units.data(), 0, e.data())) return false;
  return valueTaken(m, key.index, e.data(), current_);
}

void KeyedFile::clear(int direction) {
  for (size_t i = 0; i < decl_.fields.size(); ++i) {
    int64_t nines = pow10(decl_.fields[i].digits + decl_.fields[i].places) - 1;
    *fields_[i] = direction < 0 ? -nines : direction > 0 ? nines : 0;
  }
}

void KeyedFile::cache(const Key& key, double fraction) {
  // The key pages that matter stay in the page cache anyway.
  (void)key;
  (void)fraction;
}

uint64_t KeyedFile::records() {
  OPERATION("ERROR IN RECORDS");
  return m.live;
}

#undef OPERATION

// ---- checking and salvage ------------------------------------------------------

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
        bool sound =
            m.copyValid(rec, p) && (p[8] == kDeleted || unpackRecord(m.decl, p + 16, units.data()));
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
      out.state = p[8];
      out.seq = get64(p);
      out.link = get32(p + 12);
      out.earlier = anyDamaged && get64(other) > out.seq;
      std::memcpy(r.records.data() + size_t(rec - 1) * m.recLen, p + 16, m.recLen);
      r.lastSound = rec;
    }
  }
  return r;
}

std::string recordList(const std::vector<uint32_t>& recs) {
  std::string s;
  const size_t shown = std::min<size_t>(recs.size(), 10);
  for (size_t i = 0; i < shown; ++i) s += (i ? ", " : "") + std::to_string(recs[i]);
  if (recs.size() > shown) s += " and " + std::to_string(recs.size() - shown) + " more";
  return s;
}

}  // namespace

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
    uint8_t h[kDataHeaderSize];
    size_t got = 0;
    if (int e = m.data->read(h, kDataHeaderSize, 0, &got)) fatalError(kDiskError, e, dataName);
    int code = checkDataHeader(decl, h, got, &m.state, &m.stateCopy);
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
      if (got < kDataHeaderSize) return r;
      m.state = DataState{};
    }
    uint64_t size = 0;
    if (int e = m.data->size(&size)) fatalError(kDiskError, e, dataName);
    const uint32_t slots =
        static_cast<uint32_t>(std::min<uint64_t>((size - kDataHeaderSize) / m.slotSize, kMaxSlots));
    if (slots < m.state.slots) {
      r.dataDamaged = true;
      find(dataName,
           "shorter than what was stored: " + std::to_string(m.state.slots - slots) +
               " record slots are missing at its end",
           true);
    }
    SlotScan scan = scanSlots(m, slots);
    const uint32_t end = std::max(scan.lastSound, std::min(m.state.end, slots));
    std::vector<uint32_t> unreadable, damagedCopies;
    for (uint32_t rec = 1; rec <= end; ++rec)
      if (scan.slots[rec - 1].state == 0) unreadable.push_back(rec);
    for (uint32_t rec : scan.damaged)
      if (rec <= end && scan.slots[rec - 1].state != 0) damagedCopies.push_back(rec);
    if (!unreadable.empty()) {
      r.dataDamaged = true;
      find(dataName, "records that cannot be read: " + recordList(unreadable), true);
    }
    if (!damagedCopies.empty()) {
      r.dataDamaged = true;
      find(dataName,
           "records with a damaged copy (the other is read): " + recordList(damagedCopies), true);
    }
    // The deleted slots must form one stack, newest first, each linking to
    // the one deleted before it.
    std::vector<std::pair<uint64_t, uint32_t>> deleted;
    for (uint32_t rec = 1; rec <= end; ++rec)
      if (scan.slots[rec - 1].state == kDeleted) deleted.push_back({scan.slots[rec - 1].seq, rec});
    std::sort(deleted.rbegin(), deleted.rend());
    for (size_t i = 0; i < deleted.size(); ++i) {
      uint32_t below = i + 1 < deleted.size() ? deleted[i + 1].second : 0;
      if (scan.slots[deleted[i].second - 1].link != below && unreadable.empty()) {
        r.dataDamaged = true;
        find(dataName, "the list of deleted records is broken", true);
        break;
      }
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
      if (kh.state != kStateClean || kh.stamp != m.state.gen || kh.history != m.state.history) {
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
    uint8_t h[kDataHeaderSize] = {};
    size_t got = 0;
    if (int e = m.data->read(h, kDataHeaderSize, 0, &got)) return fail(e, dataName);
    int code = checkDataHeader(decl, h, got, &m.state, &m.stateCopy);
    if (code == kInvalidRecordDeclaration || code == kInvalidKeyDeclaration)
      return fail(-1, dataName);
    if (code != 0) m.state = DataState{};
    uint64_t size = 0;
    if (int e = m.data->size(&size)) return fail(e, dataName);
    const uint32_t slots = size < kDataHeaderSize
                               ? 0
                               : static_cast<uint32_t>(std::min<uint64_t>(
                                     (size - kDataHeaderSize) / m.slotSize, kMaxSlots));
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
      r.keptAs = dataName + ".damaged" + (n > 1 ? "." + std::to_string(n) : "");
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
