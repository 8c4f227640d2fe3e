// housetallybook check and repair on damaged files, and the fatal report
// that points to repair: the way back from a damaged bill file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "records/file_test_support.h"
#include "records/program_test_support.h"
#include "runtime/store/directory_lock.h"
#include "testkit/files.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace filetest;
using testkit::fileBytes;
using testkit::Outcome;

// Where a 32-bit field of the key file's header stands.
rt::ByteField keyHeaderField(uint32_t rt::KeyHeader::*member) {
  for (const rt::MemberField<rt::KeyHeader>& m : rt::KeyFileHeader::kTable)
    if (m.u32 == member) return m.field;
  ADD_FAILURE() << "no such field in the key file's header";
  return {};
}

class CheckRepairTest : public filetest::ProgramFilesTest {
 public:
  // The five files, two water bills, and eight gas bills 91/1..91/8 of
  // $10, $20, ... as records 1..8.
  void SetUp() override {
    ProgramFilesTest::SetUp();
    firstRun();
    GasFile g;
    g.setLocation(rt::Env::posix(), data_.string());
    g.open();
    ASSERT_EQ(rt::errorCode(), 0);
    for (int m = 1; m <= 8; ++m) storeGas(g, {91, m, m * 1000});
  }
  std::string at(const std::string& name) const { return (data_ / name).string(); }

  // The gas bills by record number, read with GET.
  std::map<uint32_t, GasBill> gasRecords() {
    GasFile g;
    g.setLocation(rt::Env::posix(), data_.string());
    g.open();
    if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) g.build();
    EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
    std::map<uint32_t, GasBill> out;
    for (uint32_t r = 1; r <= 20; ++r) {
      g.get(r);
      if (rt::errorCode() == 0)
        out[r] = {static_cast<int>(g.YEARE.units()), static_cast<int>(g.MONTH.units()),
                  g.AMT.units()};
    }
    return out;
  }
  // Bill 3 changed from $30.00 to $77.00 in a session closed cleanly, then
  // the copy holding $77.00 damaged: the other copy holds $30.00.
  void changeThirdAndDamageIt() {
    {
      GasFile g;
      g.setLocation(rt::Env::posix(), data_.string());
      g.open();
      g.get(3);
      g.AMT = rt::Decimal::fromUnits(7700, 2);
      g.put();
      ASSERT_EQ(rt::errorCode(), 0);
    }
    const GasFile gas;
    const int newest = newestCopy(at("GAS.DAT"), slotLayout(gas), 3);
    flipByte(at("GAS.DAT"), gasRecordByte(3, newest, 4));
  }
  std::map<uint32_t, GasBill> allBut(std::initializer_list<uint32_t> gone) {
    std::map<uint32_t, GasBill> m;
    for (uint32_t r = 1; r <= 8; ++r) m[r] = {91, static_cast<int>(r), r * 1000};
    for (uint32_t r : gone) m.erase(r);
    return m;
  }
};

TEST_F(CheckRepairTest, SoundFilesCheckClean) {
  Outcome o = exec({"check"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.out, "All bill files are sound.\n");
  EXPECT_EQ(o.err, "");
}

// Each kind of damage: what check says, then what repair keeps, and a
// second check that finds nothing.
TEST_F(CheckRepairTest, CheckNamesTheDamageAndRepairRecoversTheReadableBills) {
  struct Case {
    const char* name;
    std::function<void(CheckRepairTest&)> damage;
    const char* checkLine;
    std::vector<std::string> repairLines;
    std::map<uint32_t, GasBill> (*after)(CheckRepairTest&);
  };
  const Case kCases[] = {
      {"one flipped bit in the 4th bill",
       [](CheckRepairTest& t) { flipByte(t.at("GAS.DAT"), gasRecordByte(4, 0, 2)); },
       "GAS.DAT: 1 record cannot be read: record 4\n",
       {"GAS.DAT: kept 7 bills; could not read record 4; the damaged file is kept as "
        "GAS.DAT.damaged\n",
        "GAS.K01, GAS.K02, GAS.K03: rebuilt\n"},
       [](CheckRepairTest& t) { return t.allBut({4}); }},
      // The count and the records' numbers, each said for what it is.
      {"the 2nd and 7th bills flipped",
       [](CheckRepairTest& t) {
         flipByte(t.at("GAS.DAT"), gasRecordByte(2, 0, 2));
         flipByte(t.at("GAS.DAT"), gasRecordByte(7, 0, 2));
       },
       "GAS.DAT: 2 records cannot be read: records 2, 7\n",
       {"GAS.DAT: kept 6 bills; could not read records 2, 7; the damaged file is kept as "
        "GAS.DAT.damaged\n"},
       [](CheckRepairTest& t) {
         return t.allBut({2, 7});
       }},
      {"truncated inside the 4th bill",
       [](CheckRepairTest& t) { fs::resize_file(t.at("GAS.DAT"), gasRecordByte(4, 0, 14)); },
       "GAS.DAT: shorter than what was stored",
       {"GAS.DAT: kept 3 bills; could not read records 4, 5, 6, 7, 8; the damaged file is kept "
        "as GAS.DAT.damaged\n"},
       [](CheckRepairTest& t) {
         return t.allBut({4, 5, 6, 7, 8});
       }},
      {"the copy of the 3rd bill's last change damaged",
       [](CheckRepairTest& t) { t.changeThirdAndDamageIt(); },
       "GAS.DAT: record 3: a copy is damaged, its last change; repair keeps the version before "
       "it: GAS:CUFT 30.00, GAS:AMT 30.00, GAS:BUD 0.00, GAS:YEARE 91, GAS:MONTH 3\n",
       {"GAS.DAT: kept 8 bills; the damaged file is kept as GAS.DAT.damaged\n",
        "GAS.DAT: the last change of record 3 could not be read: the version before it was "
        "kept\n"},
       [](CheckRepairTest& t) { return t.allBut({}); }},
      {"a key file's header damaged",
       [](CheckRepairTest& t) {
         flipByte(t.at("GAS.K03"), keyHeaderField(&rt::KeyHeader::freePage).at);
       },
       "GAS.K03: 38 INVALID KEY FILE: its header is damaged\n",
       {"GAS.K01, GAS.K02, GAS.K03: rebuilt\n"},
       [](CheckRepairTest& t) { return t.allBut({}); }},
      {"a key page damaged",
       [](CheckRepairTest& t) {
         // The second entry's record number, of GAS:MN's one component.
         constexpr uint32_t L = rt::KeyEntry::length(1);
         flipByte(t.at("GAS.K02"), uint64_t{firstLeaf(t.at("GAS.K02"))} * kPage +
                                       rt::NodeHeader::kSize + L + rt::KeyEntry::valueSize(L) + 2);
       },
       "GAS.K02: 38 INVALID KEY FILE: a page is damaged\n",
       {"GAS.K01, GAS.K02, GAS.K03: rebuilt\n"},
       [](CheckRepairTest& t) { return t.allBut({}); }},
  };
  const std::string water = fileBytes(data_ / "WATER.DAT");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"GAS.DAT", "GAS.K01", "GAS.K02", "GAS.K03"})
      fs::copy_file(at(f), at(std::string(f) + ".good"), fs::copy_options::overwrite_existing);
    c.damage(*this);
    const std::string damaged = fileBytes(data_ / "GAS.DAT");

    Outcome check = exec({"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.out, HasSubstr(c.checkLine));
    EXPECT_THAT(check.out, HasSubstr("'housetallybook repair' recovers the readable bills"));

    Outcome repair = exec({"repair"});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    for (const std::string& line : c.repairLines) EXPECT_THAT(repair.out, HasSubstr(line));
    EXPECT_THAT(repair.out, HasSubstr("All bill files are sound.\n"));
    if (std::string(c.repairLines[0]).find("kept as") != std::string::npos) {
      EXPECT_EQ(fileBytes(data_ / "GAS.DAT.damaged"), damaged) << "the old file, whole";
    }
    EXPECT_EQ(exec({"check"}).status, 0);
    EXPECT_EQ(gasRecords(), c.after(*this));
    EXPECT_EQ(fileBytes(data_ / "WATER.DAT"), water) << "the sound files are left alone";

    // The repaired file takes new bills as any other.
    {
      GasFile g;
      g.setLocation(rt::Env::posix(), data_.string());
      g.open();
      ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
      storeGas(g, {92, 1, 555});
    }
    EXPECT_EQ(exec({"check"}).status, 0);

    for (const char* f : {"GAS.DAT", "GAS.K01", "GAS.K02", "GAS.K03"})
      fs::rename(at(std::string(f) + ".good"), at(f));
    fs::remove(at("GAS.DAT.damaged"));
  }
}

// A file that happens to have the name repair would write its new file
// under is left alone: repair takes a name nothing has, and leaves no file
// of its own but the damaged one it keeps.
TEST_F(CheckRepairTest, RepairLeavesAFileNamedLikeItsTemporaryAlone) {
  flipByte(at("GAS.DAT"), gasRecordByte(4, 0, 2));
  testkit::writeFileBytes(data_ / "GAS.DAT.repairing", "someone's notes\n");
  std::set<std::string> names = files();
  Outcome repair = exec({"repair"});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_EQ(fileBytes(data_ / "GAS.DAT.repairing"), "someone's notes\n");
  EXPECT_EQ(gasRecords(), allBut({4}));
  names.insert("GAS.DAT.damaged");
  EXPECT_EQ(files(), names);
}

// The fatal report of a damaged bill says how to get the others back, and
// after repair the program starts again.
TEST_F(CheckRepairTest, FatalReportPointsToRepair) {
  flipByte(at("GAS.DAT"), gasRecordByte(2, 0, 2));
  Outcome o = run("<Enter><Enter><dump>");  // Select Utility, Gas
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.err,
            "ERROR IN NEXT: GAS.DAT: 36 INVALID DATA FILE\n"
            "Run 'housetallybook repair' here to recover the bills that can be read.\n");
  ASSERT_EQ(exec({"repair"}).status, 0);
  Outcome again = run("<Enter><Enter><dump>");
  EXPECT_EQ(again.status, 124) << again.err;
  EXPECT_EQ(gasRecords(), allBut({2}));
}

// A bill whose last change cannot be read is not exported, or listed, as
// its version before that change.
TEST_F(CheckRepairTest, DamagedLastChangeIsNeverShownAsTheBill) {
  changeThirdAndDamageIt();
  Outcome o = exec({"export", "gas"});
  EXPECT_EQ(o.status, 255);
  EXPECT_THAT(o.err, HasSubstr("GAS.DAT: 36 INVALID DATA FILE"));
  EXPECT_THAT(o.out, Not(HasSubstr("30.00")));
  Outcome start = run("<Enter><Enter><dump>");  // Select Utility, Gas
  EXPECT_EQ(start.status, 255);
  EXPECT_THAT(start.err, HasSubstr("Run 'housetallybook repair' here"));
}

// A second copy in the directory: both commands refuse and touch nothing.
TEST_F(CheckRepairTest, CommandsRefuseWhileAnotherCopyHoldsTheDirectory) {
  flipByte(at("GAS.DAT"), gasRecordByte(4, 0, 2));
  const std::string before = fileBytes(data_ / "GAS.DAT");
  rt::DirectoryLock lock;
  ASSERT_EQ(lock.acquire(rt::Env::posix(), data_.string()), 0);
  for (const char* command : {"check", "repair"}) {
    SCOPED_TRACE(command);
    Outcome o = exec({command});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "housetallybook: another copy of the program is using this directory\n");
  }
  EXPECT_EQ(fileBytes(data_ / "GAS.DAT"), before);
  EXPECT_FALSE(fs::exists(data_ / "GAS.DAT.damaged"));
}

TEST_F(CheckRepairTest, BadUsageIsStatusTwo) {
  for (const char* command : {"check", "repair"}) {
    SCOPED_TRACE(command);
    Outcome o = exec({command, "extra"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_THAT(o.err, HasSubstr(std::string("usage: housetallybook ") + command));
  }
}

// The command line: help and the version on standard output with status 0;
// anything else unknown is bad usage, status 2, the reason on standard error.
TEST_F(CheckRepairTest, HelpVersionAndBadUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of standard output ("" none at all)
    const char* err;  // likewise for standard error
  };
  const Case kCases[] = {
      {{"--help"}, 0, "usage: housetallybook ", ""},
      {{"--version"}, 0, "housetallybook 1.", ""},
      {{"check", "--help"}, 0, "usage: housetallybook check\n\nReads every bill file", ""},
      {{"repair", "--help"}, 0, "usage: housetallybook repair\n\nWrites a new data file", ""},
      {{"--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
      {{"--help", "extra"}, 2, "", "unexpected argument 'extra'"},
      {{"--replay"}, 2, "", "option '--replay' needs a file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const std::set<std::string> before = files();
    Outcome o = exec(c.args);
    EXPECT_EQ(o.status, c.status);
    testkit::expectWritten(o, c.out, c.err);
    EXPECT_EQ(files(), before) << "nothing created";
  }
}

}  // namespace
