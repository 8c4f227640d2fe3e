// Writes seeds made by the keyed file manager itself, framed as the targets
// read them (fuzz/keyed_input.h):
//   - into KEYED_DIR, tiny data directories of each of the five
//     declarations for the keyed-file target;
//   - into COMMANDS_DIR (when given), sets of the five data files, without
//     key files, for the export, report and summary targets.
// Fails when resealing those files (fuzz/reseal.h) would change a byte of
// them: the reseal then no longer writes the checksums the keyed file
// manager does.
//   keyed_file_seeds KEYED_DIR [COMMANDS_DIR]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/bill_files.h"
#include "fuzz/data_view.h"
#include "fuzz/keyed_input.h"
#include "fuzz/mem_env.h"
#include "fuzz/reseal.h"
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

fuzz::MemEnv& env() {
  static fuzz::MemEnv e;
  return e;
}

// A bill of `year` and `month` (its DATE key's two fields) with amounts made
// from `cents` in every other field.
void addBill(rt::KeyedFile& f, int year, int month, int64_t cents) {
  f.clear();
  const rt::FileDecl& d = f.decl();
  const rt::KeyDecl& date = d.keys[d.keys.size() - 1];
  for (size_t i = 0; i < d.fields.size(); ++i) {
    int64_t max = 1;
    for (int n = 0; n < d.fields[i].digits + d.fields[i].places; ++n) max *= 10;
    *f.fieldUnits()[i] = (cents * static_cast<int64_t>(i + 1)) % max;
  }
  *f.fieldUnits()[static_cast<size_t>(date.components[0])] = year;
  *f.fieldUnits()[static_cast<size_t>(date.components[1])] = month;
  f.add();
  check("ADD");
}

void fewBills(rt::KeyedFile& f) {
  addBill(f, 3, 1, 4512);
  addBill(f, 3, 2, 3990);
  addBill(f, 4, 1, 5125);
  addBill(f, 0, 0, 100);  // no key entries: every component is zero
  addBill(f, 3, 3, 2500);
  addBill(f, 92, 7, 1234);
}

void changedBills(rt::KeyedFile& f) {
  fewBills(f);
  f.get(2);
  check("GET");
  *f.fieldUnits()[2] = 4321 % 999;
  f.put();
  check("PUT");
  for (uint32_t r : {1u, 3u}) {
    f.get(r);
    check("GET");
    f.erase();
    check("DELETE");
  }
  addBill(f, 5, 12, 777);  // takes the slot deleted last
}

// The files of data directory `dir` as they are now: the data file and its
// key files.
std::vector<std::optional<std::vector<uint8_t>>> snapshot(const std::string& dir,
                                                          const rt::FileDecl& decl) {
  std::vector<std::optional<std::vector<uint8_t>>> files;
  for (const std::string& name : fuzz::keyedFileNames(decl)) {
    const std::vector<uint8_t>* b = env().bytes(dir + "/" + name);
    files.push_back(b ? std::optional<std::vector<uint8_t>>(*b) : std::nullopt);
  }
  return files;
}

// A fresh data directory of bill file `which`, `fill` run on its open file;
// the files are taken before the file is closed when `crash` (its key files
// then stale) and after otherwise.
std::vector<std::optional<std::vector<uint8_t>>> make(
    int which, const std::function<void(rt::KeyedFile&)>& fill, bool crash) {
  static int n = 0;
  const std::string dir = "/seed" + std::to_string(n++);
  std::unique_ptr<rt::KeyedFile> f = fuzz::makeBillFile(which);
  f->setLocation(&env(), dir);
  f->create();
  check("CREATE");
  fill(*f);
  if (crash) return snapshot(dir, f->decl());
  f->close();
  return snapshot(dir, f->decl());
}

// Dies unless resealing the files of `in` leaves every byte as it is.
void checkReseal(const std::string& seed, const fuzz::FilesInput& in,
                 const std::vector<const rt::FileDecl*>& decls) {
  fuzz::FilesInput sealed = in;
  const size_t perDecl = in.files.size() / decls.size();
  for (size_t d = 0; d < decls.size(); ++d) {
    std::vector<std::optional<std::vector<uint8_t>>>& f = sealed.files;
    std::vector<uint8_t>* keys[3] = {};
    for (size_t k = 1; k < perDecl; ++k)
      keys[k - 1] = f[d * perDecl + k] ? &*f[d * perDecl + k] : nullptr;
    fuzz::resealChecksums(f[d * perDecl] ? &*f[d * perDecl] : nullptr, fuzz::recordBytes(*decls[d]),
                          std::span<std::vector<uint8_t>* const>(keys, perDecl - 1));
  }
  for (size_t i = 0; i < in.files.size(); ++i) {
    if (!in.files[i]) continue;
    const std::vector<uint8_t>& was = *in.files[i];
    const std::vector<uint8_t>& now = *sealed.files[i];
    for (size_t at = 0; at < was.size(); ++at)
      if (was[at] != now[at])
        die("seed " + seed + ": resealing file " + std::to_string(i) + " changes byte " +
            std::to_string(at));
  }
}

void write(const fs::path& dir, const std::string& name, const fuzz::FilesInput& in) {
  const std::vector<uint8_t> bytes = fuzz::encodeFilesInput(in);
  std::ofstream(dir / ("seed-" + name), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

uint8_t modeOf(int which, uint8_t bits) { return static_cast<uint8_t>(which << 1 | bits); }

void keyedSeeds(const fs::path& out) {
  const std::vector<uint8_t> someOps = {0, 7, 1, 2, 2, 5, 1, 9, 3, 0, 4, 1, 0, 8, 2, 6};
  struct Seed {
    std::string name;
    int which;
    std::function<void(rt::KeyedFile&)> fill;
    bool crash;
    uint8_t bits;
    std::vector<uint8_t> ops;
  };
  const std::vector<Seed> seeds = {
      {"empty", 0, [](rt::KeyedFile&) {}, false, 0, {}},
      {"bills", 0, fewBills, false, 0, someOps},
      {"changed", 0, changedBills, false, 0, {}},
      {"changed-resealed", 0, changedBills, false, fuzz::kModeReseal, someOps},
      {"stale", 0, changedBills, true, 0, someOps},
      {"stale-resealed", 0, fewBills, true, fuzz::kModeReseal, {}},
      {"bills-damaged", 0, fewBills, false, fuzz::kModeDamage, someOps},
      {"elec-changed", 1, changedBills, false, 0, someOps},
      {"phone-bills", 2, fewBills, false, fuzz::kModeDamage, someOps},
      {"water-changed", 3, changedBills, false, fuzz::kModeDamage, someOps},
      {"water-stale", 3, fewBills, true, 0, someOps},
      {"cable-changed", 4, changedBills, false, fuzz::kModeReseal, someOps},
      {"bills-crash", 0, changedBills, false, fuzz::kModeCrash, someOps},
      {"phone-crash", 2, fewBills, false, fuzz::kModeCrash, {40, 9, 1, 2, 2, 5, 1, 9, 3, 0}},
  };
  for (const Seed& s : seeds) {
    fuzz::FilesInput in;
    in.mode = modeOf(s.which, s.bits);
    in.files = make(s.which, s.fill, s.crash);
    in.ops = s.ops;
    checkReseal(s.name, in, {&fuzz::billDecl(s.which)});
    write(out, s.name, in);
  }
}

// The five data files of a directory, each filled by `fill` (or missing
// when it is null), without their key files.
std::vector<std::optional<std::vector<uint8_t>>> fiveFiles(
    const std::function<void(rt::KeyedFile&)>* fills[fuzz::kBillKinds], bool crash) {
  std::vector<std::optional<std::vector<uint8_t>>> files;
  for (int w = 0; w < fuzz::kBillKinds; ++w)
    files.push_back(fills[w] ? make(w, *fills[w], crash)[0] : std::nullopt);
  return files;
}

void commandSeeds(const fs::path& out) {
  const std::function<void(rt::KeyedFile&)> few = fewBills, changed = changedBills;
  const std::function<void(rt::KeyedFile&)>* all[] = {&few, &changed, &few, &changed, &few};
  const std::function<void(rt::KeyedFile&)>* some[] = {&changed, nullptr, &few, nullptr, nullptr};
  struct Seed {
    std::string name;
    const std::function<void(rt::KeyedFile&)>** fills;
    bool crash;
    uint8_t mode;
    std::vector<uint8_t> ops;  // the year's choice, then the options
  };
  const std::vector<Seed> seeds = {
      {"all", all, false, modeOf(0, 0), {0, 0}},
      {"all-year", all, false, modeOf(1, 0), {1, 1}},
      {"all-resealed", all, false, modeOf(3, fuzz::kModeReseal), {2, 1}},
      {"some", some, false, modeOf(2, 0), {3, 0}},
      {"stale", all, true, modeOf(4, 0), {0, 1}},
  };
  std::vector<const rt::FileDecl*> decls;
  for (int w = 0; w < fuzz::kBillKinds; ++w) decls.push_back(&fuzz::billDecl(w));
  for (const Seed& s : seeds) {
    fuzz::FilesInput in;
    in.mode = s.mode;
    in.files = fiveFiles(s.fills, s.crash);
    in.ops = s.ops;
    checkReseal(s.name, in, decls);
    write(out, s.name, in);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) die("usage: keyed_file_seeds KEYED_DIR [COMMANDS_DIR]");
  rt::FatalHandlerScope fatal([](const rt::FatalError& e) { die(e.message()); });
  fs::create_directories(argv[1]);
  keyedSeeds(argv[1]);
  if (argc == 3) {
    fs::create_directories(argv[2]);
    commandSeeds(argv[2]);
  }
  return 0;
}
