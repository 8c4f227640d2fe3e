// Writes the keyed-file fuzz target's seeds into a directory: tiny data
// directories made by the keyed file manager itself, framed as the target
// reads them (fuzz/keyed_input.h). Fails when resealing those files
// (fuzz/reseal.h) would change a byte of them: the reseal then no longer
// writes the checksums the keyed file manager does.
//   keyed_file_seeds DIR
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/keyed_input.h"
#include "fuzz/reseal.h"
#include "fuzz/scratch_dir.h"
#include "records/records.h"
#include "runtime/store/env.h"
#include "runtime/store/keyed_file.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "keyed_file_seeds: %s\n", what.c_str());
  std::exit(1);
}

void check(const char* op) {
  if (rt::errorCode() != 0) die(std::string(op) + ": " + std::string(rt::errorText()));
}

std::vector<uint8_t> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The four files of `dir` as they are on disk now.
fuzz::KeyedInput snapshot(const fs::path& dir, uint8_t mode, std::vector<uint8_t> ops) {
  fuzz::KeyedInput in;
  in.mode = mode;
  for (size_t i = 0; i < fuzz::kFileNames.size(); ++i)
    if (fs::exists(dir / fuzz::kFileNames[i])) in.files[i] = slurp(dir / fuzz::kFileNames[i]);
  in.ops = std::move(ops);
  return in;
}

void addBill(GasFile& g, int year, int month, int64_t cents) {
  g.clear();
  g.YEARE = year;
  g.MONTH = month;
  g.AMT = rt::Decimal::fromUnits(cents, 2);
  g.BUD = rt::Decimal::fromUnits(cents / 2, 2);
  g.CUFT = rt::Decimal::fromUnits(cents % 99999, 2);
  g.add();
  check("ADD");
}

// A fresh data directory, `fill` run on its open file; the files are taken
// before the file is closed when `crash` (its key files then stale) and
// after otherwise.
fuzz::KeyedInput make(const std::function<void(GasFile&)>& fill, bool crash, uint8_t mode,
                      std::vector<uint8_t> ops) {
  static int n = 0;
  const fs::path dir = fs::path(fuzz::scratchDir()) / ("seed" + std::to_string(n++));
  fs::create_directories(dir);
  GasFile g;
  g.setLocation(rt::Env::withoutSyncs(), dir.string());
  g.create();
  check("CREATE");
  fill(g);
  if (crash) return snapshot(dir, mode, std::move(ops));
  g.close();
  return snapshot(dir, mode, std::move(ops));
}

void fewBills(GasFile& g) {
  addBill(g, 3, 1, 4512);
  addBill(g, 3, 2, 3990);
  addBill(g, 4, 1, 5125);
  addBill(g, 0, 0, 100);  // no key entries: every component is zero
  addBill(g, 3, 2, 2500);
}

void changedBills(GasFile& g) {
  fewBills(g);
  g.get(2);
  check("GET");
  g.AMT = rt::Decimal::fromUnits(4321, 2);
  g.put();
  check("PUT");
  for (uint32_t r : {1u, 3u}) {
    g.get(r);
    check("GET");
    g.erase();
    check("DELETE");
  }
  addBill(g, 5, 12, 777);  // takes the slot deleted last
}

// Dies unless resealing the files of `in` leaves every byte as it is.
void checkReseal(const char* seed, const fuzz::KeyedInput& in) {
  GasFile g;
  uint32_t recLen = 0;
  for (const rt::FieldDecl& f : g.decl().fields) recLen += rt::packedBytes(f.digits, f.places);
  fuzz::KeyedInput sealed = in;
  std::vector<uint8_t>* keys[3];
  for (int k = 0; k < 3; ++k) keys[k] = sealed.files[k + 1] ? &*sealed.files[k + 1] : nullptr;
  fuzz::resealChecksums(sealed.files[0] ? &*sealed.files[0] : nullptr, recLen, keys);
  for (size_t i = 0; i < fuzz::kFileNames.size(); ++i) {
    if (!in.files[i]) continue;
    const std::vector<uint8_t>& was = *in.files[i];
    const std::vector<uint8_t>& now = *sealed.files[i];
    for (size_t at = 0; at < was.size(); ++at)
      if (was[at] != now[at])
        die(std::string("seed ") + seed + ": resealing " + fuzz::kFileNames[i] + " changes byte " +
            std::to_string(at));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: keyed_file_seeds DIR");
  rt::setFatalHandler([](const rt::FatalError& e) { die(e.message()); });
  const fs::path out = argv[1];
  fs::create_directories(out);
  const std::vector<uint8_t> someOps = {0, 7, 1, 2, 2, 5, 1, 9, 3, 0, 4, 1, 0, 8, 2, 6};
  struct Seed {
    const char* name;
    fuzz::KeyedInput input;
  } seeds[] = {
      {"empty", make([](GasFile&) {}, false, 0, {})},
      {"bills", make(fewBills, false, 0, someOps)},
      {"changed", make(changedBills, false, 0, {})},
      {"changed-resealed", make(changedBills, false, fuzz::kModeReseal, someOps)},
      {"stale", make(changedBills, true, 0, someOps)},
      {"stale-resealed", make(fewBills, true, fuzz::kModeReseal, {})},
  };
  for (const Seed& s : seeds) {
    checkReseal(s.name, s.input);
    const std::vector<uint8_t> bytes = fuzz::encodeKeyedInput(s.input);
    std::ofstream(out / (std::string("seed-") + s.name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
