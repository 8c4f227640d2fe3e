// The data file and key entries as bytes: the header, its state copies,
// records and key entries (the formats are described in disk_format.h).
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "runtime/store/crc32c.h"
#include "runtime/store/keyed_file_internal.h"

namespace rt {

// The declarations fitsFileFormat admits are what the header can hold.
static_assert(DataHeader::StoredKey::kComponents == kMaxKeyComponents);

namespace {

// A header copy's checksum (at `crc`): of its bytes before the checksum and
// the copy's number, so that one copy cannot pass for the other.
uint32_t copyCrc(const uint8_t* p, ByteField crc, int copy) {
  return numberedCrc(p, crc.at, static_cast<uint32_t>(copy));
}

// A component of a key entry: big endian, sign bit flipped, so that the
// bytes sort like the values.
void putComponent(uint8_t* p, int64_t units) {
  putBE32(p, static_cast<uint32_t>(units) ^ 0x80000000u);
}

}  // namespace

int recordLength(const FileDecl& d) {
  int n = 0;
  for (const auto& f : d.fields) n += packedBytes(f.digits, f.places);
  return n;
}

std::string keyFileName(const FileDecl& d, int index) {
  std::string base(d.dataName);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  int n = index + 1;
  return base + ".K" + digits[n / 36] + digits[n % 36];
}

namespace {

// `name` is `file` followed by `suffix`, then nothing or a number (.2, .3).
bool numberedCopy(std::string_view name, std::string_view file, std::string_view suffix) {
  if (name.size() < file.size() + suffix.size() || name.substr(0, file.size()) != file ||
      name.substr(file.size(), suffix.size()) != suffix)
    return false;
  std::string_view rest = name.substr(file.size() + suffix.size());
  if (rest.empty()) return true;
  return rest.size() > 1 && rest[0] == '.' &&
         rest.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

}  // namespace

std::string ownFileKind(const FileDecl& d, std::string_view name) {
  std::vector<std::string> files{std::string(d.dataName)};
  for (size_t k = 0; k < d.keys.size(); ++k) files.push_back(keyFileName(d, static_cast<int>(k)));
  for (size_t i = 0; i < files.size(); ++i) {
    if (name == files[i]) return i == 0 ? "a bill file" : "a key file";
    if (name == files[i] + std::string(kCreatingSuffix))
      return "a temporary file of the bill files";
  }
  if (numberedCopy(name, d.dataName, kRepairingSuffix)) return "a temporary file of the bill files";
  if (numberedCopy(name, d.dataName, kDamagedSuffix)) return "a damaged bill file kept by repair";
  return {};
}

std::string notAFileAdvice(const FileDecl& d, const std::string& name) {
  const std::string data(d.dataName);
  if (name == data)
    return "move " + name +
           " out of the way and put the bill file back in its place; without one, the next "
           "start creates " +
           name + " empty";
  return "move " + name + " out of the way: the next start rebuilds it from " + data;
}

Status openFailure(int err, std::string file) {
  switch (err) {
    case ENOENT: return Status::error(kFileNotFound, err, std::move(file));
    case EMFILE:
    case ENFILE: return Status::error(kTooManyOpenFiles, err, std::move(file));
    default: return Status::error(kAccessDenied, err, std::move(file));
  }
}

Status createFailure(int err, std::string file) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return Status::error(kDiskError, err, std::move(file));
    default: return openFailure(err, std::move(file));
  }
}

// Data file header image for a declaration (without the state copies).
void makeHeader(const FileDecl& d, uint8_t* h) {
  using H = DataHeader;
  std::memset(h, 0, H::kSize);
  std::memcpy(h + H::kSignature.at, H::kSignatureBytes, H::kSignature.size);
  putField(h, H::kHeaderSize, H::kSize);
  putField(h, H::kRecordLength, static_cast<uint32_t>(recordLength(d)));
  putField(h, H::kFieldCount, d.fields.size());
  putField(h, H::kKeyCount, d.keys.size());
  std::memset(h + H::kPrefix.at, ' ', H::kPrefix.size);
  std::memcpy(h + H::kPrefix.at, d.prefix.data(),
              std::min<size_t>(H::kPrefix.size, d.prefix.size()));
  for (size_t i = 0; i < d.fields.size(); ++i) {
    uint8_t* p = h + H::kFields.at + H::StoredField::kSize * i;
    putField(p, H::StoredField::kDigits, static_cast<uint64_t>(d.fields[i].digits));
    putField(p, H::StoredField::kPlaces, static_cast<uint64_t>(d.fields[i].places));
  }
  for (size_t k = 0; k < d.keys.size(); ++k) {
    uint8_t* p = h + H::kKeys.at + H::StoredKey::kSize * k;
    putField(p, H::StoredKey::kFlags, d.keys[k].duplicates ? 1 : 0);
    putField(p, H::StoredKey::kCount, static_cast<uint64_t>(d.keys[k].count));
    for (int c = 0; c < d.keys[k].count; ++c)
      p[H::StoredKey::kComponentFields.at + c] = static_cast<uint8_t>(d.keys[k].components[c]);
  }
  putField(h, H::kCrc, crc32c(h, H::kCrc.at));
}

void makeGenCopy(uint64_t gen, int copy, uint8_t* out) {
  std::memset(out, 0, GenCopy::kSize);
  putField(out, GenCopy::kGen, gen);
  putField(out, GenCopy::kCrc, copyCrc(out, GenCopy::kCrc, copy));
}

bool genCopyValid(const uint8_t* in, int copy) {
  return getField(in, GenCopy::kCrc) == copyCrc(in, GenCopy::kCrc, copy);
}

void makeStateCopy(const DataState& st, int copy, uint8_t* out) {
  std::memset(out, 0, StateCopy::kSize);
  writeMembers(StateCopy::kTable, st, out);
  putField(out, StateCopy::kCrc, copyCrc(out, StateCopy::kCrc, copy));
}

void readStateCopy(const uint8_t* in, DataState* st) { readMembers(StateCopy::kTable, in, st); }

bool stateCopyValid(const uint8_t* in, int copy) {
  DataState st;
  readStateCopy(in, &st);
  return getField(in, StateCopy::kCrc) == copyCrc(in, StateCopy::kCrc, copy) &&
         st.end <= st.slots && (st.pending == 0 || st.pending == st.end + 1);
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
// finds its current state: ok, or the code OPEN reports.
Status checkDataHeader(const FileDecl& d, const uint8_t* h, size_t got, DataState* st, int* copy) {
  using H = DataHeader;
  auto unfit = [&d](int code) { return Status::error(code, 0, std::string(d.dataName)); };
  uint8_t want[H::kSize];
  makeHeader(d, want);
  if (got < H::kSize ||
      std::memcmp(h + H::kSignature.at, H::kSignatureBytes, H::kSignature.size) != 0 ||
      getField(h, H::kCrc) != crc32c(h, H::kCrc.at) || getField(h, H::kHeaderSize) != H::kSize)
    return unfit(kInvalidDataFile);
  // What each part of the declaration is, and what it means to differ.
  struct Part {
    ByteField field;
    int differs;
  };
  constexpr Part kParts[] = {
      {{H::kRecordLength.at, H::kFieldCount.end() - H::kRecordLength.at},  // length, fields
       kInvalidRecordDeclaration},
      {H::kFields, kInvalidRecordDeclaration},
      {H::kKeyCount, kInvalidKeyDeclaration},
      {H::kKeys, kInvalidKeyDeclaration},
  };
  for (const Part& part : kParts)
    if (std::memcmp(h + part.field.at, want + part.field.at, part.field.size) != 0)
      return unfit(part.differs);
  *st = DataState{};
  const uint8_t* s[2] = {h + StateCopy::at(0), h + StateCopy::at(1)};
  const bool s0 = stateCopyValid(s[0], 0), s1 = stateCopyValid(s[1], 1);
  if (s0 || s1) {
    const uint64_t g0 = getField(s[0], StateCopy::kGen), g1 = getField(s[1], StateCopy::kGen);
    *copy = (s1 && (!s0 || g1 > g0)) ? 1 : 0;
    readStateCopy(s[*copy], st);
    return Status();
  }
  const uint8_t* g[2] = {h + GenCopy::at(0), h + GenCopy::at(1)};
  const bool v0 = genCopyValid(g[0], 0), v1 = genCopyValid(g[1], 1);
  if (!v0 && !v1) return unfit(kInvalidDataFile);
  const uint64_t g0 = getField(g[0], GenCopy::kGen), g1 = getField(g[1], GenCopy::kGen);
  // The first state copy written goes to copy 0.
  *copy = 1;
  st->gen = (v1 && (!v0 || g1 > g0)) ? g1 : g0;
  return Status();
}

// ---- records and key entries ---------------------------------------------------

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
    putComponent(e + KeyEntry::kComponentSize * c, u);
  }
  KeyEntry::setRecord(e, KeyEntry::length(k.count), record);
  return any;
}

// Stored units of the record buffer's fields (what packing keeps of them).
void bufferUnits(const FileDecl& d, const std::vector<int64_t*>& fields,
                 std::vector<uint8_t>* bytes, std::vector<int64_t>* units) {
  bytes->assign(recordLength(d), 0);
  packBuffer(d, fields, bytes->data());
  units->assign(d.fields.size(), 0);
  unpackRecord(d, bytes->data(), units->data());
}

bool freeListSound(std::vector<std::pair<uint64_t, uint32_t>>* deleted,
                   const std::function<uint32_t(uint32_t record)>& linkOf) {
  std::sort(deleted->rbegin(), deleted->rend());
  for (size_t i = 0; i < deleted->size(); ++i) {
    const uint32_t below = i + 1 < deleted->size() ? (*deleted)[i + 1].second : 0;
    if (linkOf((*deleted)[i].second) != below) return false;
  }
  return true;
}

int cutShortIndex(const std::vector<BadCopy>& bad, uint64_t maxSeq, bool crashed) {
  if (!crashed || bad.empty()) return -1;
  const uint64_t next = maxSeq + 1;
  auto inFlight = [next](const BadCopy& b) {
    if (b.seq == next) return true;
    // Its first k bytes (the low ones) written, the rest the older copy's,
    // whose number was below the other copy's (0 when the slot was new).
    for (int k = 1; k < 8; ++k) {
      const uint64_t low = (uint64_t{1} << (8 * k)) - 1;
      if ((b.seq & low) == (next & low) && (b.seq >> (8 * k)) <= (b.otherSeq >> (8 * k)))
        return true;
    }
    return false;
  };
  auto oldNumber = [](const BadCopy& b) {
    return b.splits && b.otherSeq != 0 && b.seq < b.otherSeq;
  };
  if (bad.size() == 1) return inFlight(bad[0]) || oldNumber(bad[0]) ? 0 : -1;
  // Of several, only the one with the next number whole can be the store in
  // flight; the others are damage whatever it is.
  int found = -1;
  for (size_t i = 0; i < bad.size(); ++i) {
    if (bad[i].seq != next) continue;
    if (found >= 0) return -1;
    found = static_cast<int>(i);
  }
  return found;
}

}  // namespace rt
