// The keyed file manager on a data directory made from the input
// (fuzz/keyed_input.h): GAS.DAT and its key files GAS.K01 to GAS.K03.
//
// A session OPENs the file (BUILDs when OPEN says 46, CREATEs when it says
// 2), walks every key both ways, SKIPs and GETs, then ADDs, PUTs and
// DELETEs a few records chosen by the input's operation bytes; a second
// session opens what the first left and walks it again. A fatal file error
// is a correct outcome (the fatal handler throws, and the session ends
// there); a crash, a sanitizer report, a leak or a hang is not. A walk that
// reads more entries than the key file could hold stands for a hang.
// With kModeReseal, every checksum is recomputed before the files are
// written, so that mutations reach the structures behind them.
//
// Before the sessions, the check (rt::checkFiles) reads the directory as
// the input made it; a copy of it is repaired as `housetallybook repair`
// does (rt::salvageDataFile, then BUILD) and checked again: a data file
// salvaged and keys built without a fatal error must then check sound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/keyed_input.h"
#include "fuzz/reseal.h"
#include "fuzz/scratch_dir.h"
#include "records/records.h"
#include "runtime/store/env.h"
#include "runtime/store/keyed_file.h"
#include "runtime/store/keyed_file_test_support.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "keyed file: %s\n", what);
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
  // A value of a field holding `max` units at most, either sign.
  int64_t units(int64_t max) { return static_cast<int64_t>(u32() % (2 * max + 1)) - max; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
  uint32_t lcg_ = 1;
};

struct Limits {
  uint32_t slots;                 // record slots the data file can hold
  std::vector<uint64_t> entries;  // entries each key file can hold, at most
};

void fillBuffer(GasFile& g, Ops& ops) {
  g.CUFT.units() = ops.units(D3_2::kMaxUnits);
  g.AMT.units() = ops.units(D5_2::kMaxUnits);
  g.BUD.units() = ops.units(D5_2::kMaxUnits);
  // Few years and months, so that keys collide.
  g.YEARE.units() = ops.byte() % 6;
  g.MONTH.units() = ops.byte() % 13;
}

void walk(GasFile& g, int k, uint64_t bound, Ops& ops) {
  const rt::Key key = g.key(k);
  rt::SET(key);
  for (uint64_t n = 0; !g.eof(); ++n) {
    if (n > bound) fail("NEXT went on past every entry the key file can hold");
    g.next();
    if (rt::errorCode() != 0) break;
  }
  rt::SET(key);
  for (uint64_t n = 0; !g.bof(); ++n) {
    if (n > bound) fail("PREVIOUS went on past every entry the key file can hold");
    g.previous();
    if (rt::errorCode() != 0) break;
  }
  rt::SET(key);
  g.skip(static_cast<int8_t>(ops.byte()));
  g.next();
  g.skip(-static_cast<int8_t>(ops.byte()));
  g.previous();
  // From a value: the first entry at least it, the last at most it.
  g.clear(static_cast<int>(ops.byte() % 3) - 1);
  fillBuffer(g, ops);
  rt::SET(key, key);
  g.next();
  rt::SET(key, key);
  g.previous();
  rt::SET(key, key, ops.u32() % (g.pointer() + 3));
  g.next();
  g.previous();
}

void walkAll(GasFile& g, const Limits& lim, Ops& ops) {
  for (int k = 0; k < 3; ++k) walk(g, k, lim.entries[k], ops);
}

void getSome(GasFile& g, const Limits& lim, Ops& ops) {
  for (uint32_t r : {0u, 1u, 2u, lim.slots, lim.slots + 1, 0xFFFFFFFFu}) g.get(r);
  for (int i = 0; i < 4; ++i) g.get(ops.u32() % (lim.slots + 2));
}

bool openOrBuild(GasFile& g) {
  g.open();
  if (rt::errorCode() == rt::kFileNotFound) g.create();
  if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) g.build();
  return rt::errorCode() == 0;
}

void firstSession(GasFile& g, const Limits& lim, Ops& ops) {
  if (!openOrBuild(g)) return;
  walkAll(g, lim, ops);
  getSome(g, lim, ops);
  (void)g.records();
  const int stores = 3 + static_cast<int>(ops.byte() % 6);
  for (int i = 0; i < stores; ++i) {
    switch (ops.byte() % 3) {
      case 0:
        g.clear();
        fillBuffer(g, ops);
        (void)g.duplicate(g.DATE);
        g.add();
        break;
      case 1:
        g.get(1 + ops.u32() % (lim.slots + 2));
        if (rt::errorCode() != 0) break;
        fillBuffer(g, ops);
        g.put();
        break;
      case 2:
        g.get(1 + ops.u32() % (lim.slots + 2));
        if (rt::errorCode() != 0) break;
        g.erase();
        break;
    }
  }
  walk(g, 2, lim.entries[2] + stores, ops);
}

void secondSession(GasFile& g, const Limits& lim, Ops& ops) {
  if (!openOrBuild(g)) return;
  walkAll(g, lim, ops);
  getSome(g, lim, ops);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot write the data directory");
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail("cannot write the data directory");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// What `housetallybook repair` does to a damaged directory: a new data file
// of the readable bills, then the keys built anew from it. When both went
// through, the check must find nothing damaged.
void repairCopy(const std::string& dir) {
  GasFile g;
  const rt::CheckResult before = rt::checkFiles(g.decl(), rt::Env::withoutSyncs(), dir);
  if (before.dataMissing || before.dataForeign || before.unreadable) return;
  if (before.dataDamaged) {
    const rt::SalvageResult s = rt::salvageDataFile(g.decl(), rt::Env::withoutSyncs(), dir);
    if (s.error != 0) return;
  }
  g.setLocation(rt::Env::withoutSyncs(), dir);
  try {
    g.build();
    if (rt::errorCode() != 0) return;
    g.close();
  } catch (const rt::FatalError&) {
    try {
      g.close();
    } catch (const rt::FatalError&) {
    }
    return;
  }
  const rt::CheckResult after = rt::checkFiles(g.decl(), rt::Env::withoutSyncs(), dir);
  if (after.damaged()) {
    for (const rt::Finding& f : after.findings)
      std::fprintf(stderr, "  %s: %s\n", f.file.c_str(), f.what.c_str());
    fail("still damaged after the data file was salvaged and the keys built");
  }
}

uint32_t recordLength(const rt::FileDecl& d) {
  uint32_t n = 0;
  for (const rt::FieldDecl& f : d.fields) n += rt::packedBytes(f.digits, f.places);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rt::setFatalHandler([](const rt::FatalError& e) { throw e; });
  // Key updates on the storing thread: the same input runs the same way.
  rt::setKeyHandOver(1e9);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::KeyedInput in = fuzz::decodeKeyedInput(data, size);
  static const std::string dir = fuzz::scratchDir() + "/data";
  static const std::string copy = fuzz::scratchDir() + "/copy";
  static const bool made = ::mkdir(dir.c_str(), 0700) == 0 && ::mkdir(copy.c_str(), 0700) == 0;
  (void)made;

  GasFile g;
  const uint32_t recLen = recordLength(g.decl());
  if (in.mode & fuzz::kModeReseal) {
    std::vector<uint8_t>* keys[3];
    for (int k = 0; k < 3; ++k) keys[k] = in.files[k + 1] ? &*in.files[k + 1] : nullptr;
    fuzz::resealChecksums(in.files[0] ? &*in.files[0] : nullptr, recLen, keys);
  }
  Limits lim;
  const size_t dataBytes = in.files[0] ? in.files[0]->size() : 0;
  lim.slots = static_cast<uint32_t>(dataBytes > 512 ? (dataBytes - 512) / (2 * (20 + recLen)) : 0);
  for (size_t i = 0; i < fuzz::kFileNames.size(); ++i) {
    const std::string path = dir + "/" + fuzz::kFileNames[i];
    ::unlink(path.c_str());
    if (in.files[i]) writeFile(path, *in.files[i]);
    // A key holds no more entries than its pages can (an entry is 8 bytes
    // at least), or than there are records once it is built anew.
    if (i > 0) {
      const uint64_t pages = in.files[i] ? in.files[i]->size() / 4096 + 1 : 1;
      lim.entries.push_back(pages * (4096 / 8) + lim.slots + 64);
    }
  }

  // The copy for the repair: the same files, and nothing else (a repair
  // leaves the damaged file beside the new one).
  for (const auto& e : std::filesystem::directory_iterator(copy)) std::filesystem::remove(e.path());
  for (size_t i = 0; i < fuzz::kFileNames.size(); ++i)
    if (in.files[i]) writeFile(copy + "/" + fuzz::kFileNames[i], *in.files[i]);
  (void)rt::checkFiles(g.decl(), rt::Env::withoutSyncs(), dir);
  repairCopy(copy);

  Ops ops(in.ops);
  g.setLocation(rt::Env::withoutSyncs(), dir);
  try {
    firstSession(g, lim, ops);
    g.close();
  } catch (const rt::FatalError&) {
    g.close();  // as the program's end would: the key files are not marked clean
  }
  GasFile again;
  again.setLocation(rt::Env::withoutSyncs(), dir);
  try {
    secondSession(again, lim, ops);
    again.close();
  } catch (const rt::FatalError&) {
  }
  return 0;
}
