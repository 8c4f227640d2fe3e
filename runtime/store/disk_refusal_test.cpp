// A disk that refuses a read or a step, and a data file of another layout:
// OPEN and BUILD end in the fatal report, the check names the file it could
// not read, and the salvage names the file and the reason it failed on and
// leaves the damaged file as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/store/env.h"
#include "runtime/store/file_check.h"
#include "runtime/store/file_salvage.h"
#include "testkit/files.h"
#include "testkit/scratch_dir.h"
#include "testkit/store/fault_env.h"
#include "testkit/store/gas_file.h"

namespace {

using namespace filetest;

using Fault = testkit::FaultEnv;
// An open is refused whether it makes the file or not.
constexpr Fault::Calls kAnyOpen = Fault::kOpen | Fault::kCreate;

// Makes every call of `what` on the file named `file` (on any, when "")
// fail with `err`: opening it, a read of it, its size, a write or a sync of
// it, a rename onto it; or any sync of the directory.
void refuse(Fault& env, Fault::Calls what, const std::string& file, int err) {
  env.failAll(what, err, file.empty() ? Fault::Match{} : Fault::named(file));
}

// A file of the electric bills' layout (ELEC.DAT, 14-byte records).
constexpr rt::FieldDecl kElectricFields[] = {{"ELE:KW", 4, 1},
                                             {"ELE:AMT", 5, 2},
                                             {"ELE:YEARE", 3, 0},
                                             {"ELE:MONTH", 3, 0},
                                             {"ELE:LOAD", 3, 2}};
constexpr rt::KeyDecl kElectricKeys[] = {
    {"ELE:YR", {2}, 1, true}, {"ELE:MN", {3}, 1, true}, {"ELE:DATE", {2, 3}, 2, true}};
constexpr rt::FileDecl kElectricDecl{"ELEC.DAT", "ELE", kElectricFields, kElectricKeys};
struct ElectricLayoutFile : rt::KeyedFile {
  rt::Dec<4, 1> KW;
  rt::Dec<5, 2> AMT;
  rt::Dec<3, 0> YEARE;
  rt::Dec<3, 0> MONTH;
  rt::Dec<3, 2> LOAD;
  ElectricLayoutFile() : KeyedFile(kElectricDecl) { bind({KW, AMT, YEARE, MONTH, LOAD}); }
};

const std::set<std::string> kGasFiles = {"GAS.DAT", "GAS.K01", "GAS.K02", "GAS.K03"};

std::string findings(const rt::CheckResult& r) {
  std::string s;
  for (const rt::Finding& f : r.findings) s += f.file + ": " + f.what + "\n";
  return s;
}

class DiskRefusalTest : public ::testing::Test {
 protected:
  // A gas file of eight bills, closed cleanly.
  void makeGas() {
    GasRecordFile g;
    g.setLocation(rt::Env::withoutSyncs(), dir_.path());
    g.create();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    for (int m = 1; m <= 8; ++m) storeGas(g, {91, m, m * 1000});
  }
  std::set<std::string> files() const { return testkit::fileNames(dir_.path()); }
  std::string bytes(const std::string& name) const { return testkit::fileBytes(dir_ / name); }

  ThrowingFatalHandler fatal_;
  testkit::ScratchDir dir_{"refusal"};
};

// A read refused is never taken for damage: OPEN and BUILD end in the fatal
// report of the file that could not be read, and the file stays closed.
TEST_F(DiskRefusalTest, ReadRefusedAtOpenOrBuildIsFatal) {
  struct Case {
    Fault::Calls what;
    const char* file;
    bool build;
    const char* message;
  } cases[] = {
      {Fault::kRead, "GAS.DAT", false,
       "ERROR IN OPEN: GAS.DAT: 90 DISK ERROR (Input/output error)"},
      {Fault::kRead, "GAS.K02", false,
       "ERROR IN OPEN: GAS.K02: 90 DISK ERROR (Input/output error)"},
      {Fault::kSize, "GAS.K01", false,
       "ERROR IN OPEN: GAS.K01: 90 DISK ERROR (Input/output error)"},
      {Fault::kRead, "GAS.DAT", true,
       "ERROR IN BUILD: GAS.DAT: 90 DISK ERROR (Input/output error)"},
      {Fault::kRead, "GAS.K03", true,
       "ERROR IN BUILD: GAS.K03: 90 DISK ERROR (Input/output error)"},
  };
  makeGas();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Fault env;
    refuse(env, c.what, c.file, EIO);
    GasRecordFile g;
    g.setLocation(&env, dir_.path());
    std::optional<rt::FatalError> e = fatalFrom([&] { c.build ? g.build() : g.open(); });
    ASSERT_TRUE(e) << "error code " << rt::errorCode();
    EXPECT_EQ(e->message(), c.message);
    EXPECT_FALSE(g.isOpen());
  }
}

// The check ends at a file it cannot read, naming it and the reason; a key
// file it cannot open is named and the others are still checked.
TEST_F(DiskRefusalTest, CheckNamesTheFileItCouldNotRead) {
  struct Case {
    Fault::Calls what;
    const char* file;
    int err;
    const char* finding;
  } cases[] = {
      {kAnyOpen, "GAS.DAT", EACCES, "cannot be read: Permission denied"},
      {Fault::kRead, "GAS.DAT", EIO, "cannot be read: 90 DISK ERROR (Input/output error)"},
      {kAnyOpen, "GAS.K03", EACCES, "cannot be read: Permission denied"},
      {Fault::kRead, "GAS.K02", EIO, "cannot be read: 90 DISK ERROR (Input/output error)"},
      {Fault::kSize, "GAS.K01", EIO, "cannot be read: 90 DISK ERROR (Input/output error)"},
  };
  makeGas();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.finding);
    Fault env;
    refuse(env, c.what, c.file, c.err);
    GasRecordFile g;
    const rt::CheckResult r = rt::checkFiles(g.decl(), &env, dir_.path());
    ASSERT_EQ(r.findings.size(), 1u) << findings(r);
    EXPECT_EQ(r.findings[0].file, c.file);
    EXPECT_EQ(r.findings[0].what, c.finding);
    EXPECT_TRUE(r.findings[0].damage);
    EXPECT_TRUE(r.unreadable);
    EXPECT_FALSE(r.dataDamaged || r.dataForeign || r.keysDamaged || r.dataMissing);
  }
}

// Each step of a salvage refused in turn: the result names the file and the
// reason (a store's own fatal error inside it is told as EIO), nothing is
// left half written, and until the new file is in place GAS.DAT is the old
// one, byte for byte.
TEST_F(DiskRefusalTest, SalvageNamesTheStepThatFailed) {
  struct Case {
    Fault::Calls what;
    const char* file;
    int err;
    int error;                   // what the result reports
    const char* errorIn;         // and where; "" for the directory
    std::set<std::string> left;  // beside the gas files
    bool replaced;               // GAS.DAT is the new file
  } cases[] = {
      {kAnyOpen, "GAS.DAT", EACCES, EACCES, "GAS.DAT", {}, false},
      {Fault::kRead, "GAS.DAT", EIO, EIO, "GAS.DAT", {}, false},
      {Fault::kSize, "GAS.DAT", EIO, EIO, "GAS.DAT", {}, false},
      {kAnyOpen, "GAS.DAT.repairing", EACCES, EACCES, "GAS.DAT.repairing", {}, false},
      {Fault::kWrite, "GAS.DAT.repairing", ENOSPC, EIO, "GAS.DAT.repairing", {}, false},
      {Fault::kSync, "GAS.DAT.repairing", EIO, EIO, "GAS.DAT.repairing", {}, false},
      {kAnyOpen, "GAS.DAT.damaged", EACCES, EACCES, "GAS.DAT.damaged", {}, false},
      {Fault::kWrite, "GAS.DAT.damaged", ENOSPC, ENOSPC, "GAS.DAT.damaged", {}, false},
      {Fault::kSync, "GAS.DAT.damaged", EIO, EIO, "GAS.DAT.damaged", {}, false},
      {Fault::kRename, "GAS.DAT", EXDEV, EXDEV, "GAS.DAT", {"GAS.DAT.damaged"}, false},
      {Fault::kSyncDir, "", EIO, EIO, "", {"GAS.DAT.damaged"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " refused, step " + std::to_string(c.what));
    dir_.clear();
    makeGas();
    flipByte(dir_ / "GAS.DAT", gasRecordByte(4, 0, 2));  // record 4
    const std::string damaged = bytes("GAS.DAT");
    Fault env;
    refuse(env, c.what, c.file, c.err);
    GasRecordFile g;
    const rt::SalvageResult r = rt::salvageDataFile(g.decl(), &env, dir_.path());
    EXPECT_EQ(r.error, c.error) << std::strerror(r.error);
    EXPECT_EQ(r.errorFile, *c.errorIn ? std::string(c.errorIn) : dir_.path().string());
    std::set<std::string> want = kGasFiles;
    want.insert(c.left.begin(), c.left.end());
    EXPECT_EQ(files(), want);
    if (c.replaced) {
      EXPECT_NE(bytes("GAS.DAT"), damaged);
      EXPECT_TRUE(bytes("GAS.DAT.damaged") == damaged)
          << "the damaged file kept is not the old one";
    } else {
      EXPECT_TRUE(bytes("GAS.DAT") == damaged) << "GAS.DAT was changed";
    }
  }
}

// A data file of another record layout, or of other keys, is named by the
// check as one it does not repair, and the salvage leaves it alone.
TEST_F(DiskRefusalTest, FileOfAnotherLayoutIsLeftAlone) {
  struct Case {
    const char* name;
    void (*make)(const testkit::ScratchDir& dir);
    const char* finding;
  } cases[] = {
      {"records of another layout",
       [](const testkit::ScratchDir& dir) {
         {
           ElectricLayoutFile e;
           e.setLocation(rt::Env::withoutSyncs(), dir.path());
           e.create();
         }
         fs::rename(dir / "ELEC.DAT", dir / "GAS.DAT");
         for (const char* k : {"ELEC.K01", "ELEC.K02", "ELEC.K03"}) fs::remove(dir / k);
       },
       "47 INVALID RECORD DECLARATION: it holds records of another layout; it is not repaired"},
      {"another key declaration",
       [](const testkit::ScratchDir& dir) {
         // The first key's flags say no duplicates.
         using H = rt::DataHeader;
         std::vector<uint8_t> h = readFile(dir / "GAS.DAT", 0, H::kSize);
         h[H::kKeys.at + H::StoredKey::kFlags.at] ^= 1;
         rt::putField(h.data(), H::kCrc, rt::crc32c(h.data(), H::kCrc.at));
         writeFile(dir / "GAS.DAT", 0, h);
       },
       "42 INVALID KEY DECLARATION: it holds records of another layout; it is not repaired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.clear();
    makeGas();
    c.make(dir_);
    const std::string before = bytes("GAS.DAT");
    GasRecordFile g;
    const rt::CheckResult check = rt::checkFiles(g.decl(), rt::Env::posix(), dir_.path());
    ASSERT_EQ(check.findings.size(), 1u) << findings(check);
    EXPECT_EQ(check.findings[0].file, "GAS.DAT");
    EXPECT_EQ(check.findings[0].what, c.finding);
    EXPECT_TRUE(check.dataForeign);
    EXPECT_FALSE(check.dataDamaged || check.unreadable || check.keysDamaged);

    const rt::SalvageResult r = rt::salvageDataFile(g.decl(), rt::Env::posix(), dir_.path());
    EXPECT_EQ(r.error, -1);
    EXPECT_EQ(r.errorFile, "GAS.DAT");
    EXPECT_TRUE(bytes("GAS.DAT") == before) << "GAS.DAT was changed";
    EXPECT_EQ(files(), kGasFiles);
  }
}

}  // namespace
