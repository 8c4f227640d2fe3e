// The report of a failure no procedure handles: one line on standard error
// naming the operation, the file and the error, and exit status 255.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>

#include "testkit/scratch_dir.h"
#include "testkit/store/fault_env.h"
#include "testkit/store/gas_file.h"

namespace {

// Overwrites `n` bytes at `off` of a file with 0xff.
void spoil(const std::filesystem::path& file, std::streamoff off, size_t n) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(off);
  std::string junk(n, '\xff');
  f.write(junk.data(), static_cast<std::streamsize>(n));
}

TEST(FatalReportTest, DamagedRecordEndsTheProgramWithItsReport) {
  testkit::ScratchDir dir("fatal");
  {
    filetest::GasRecordFile gas;
    gas.setLocation(rt::Env::posix(), dir.path());
    gas.create();
    gas.YEARE = 91;
    gas.MONTH = 3;
    gas.add();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  // Spoiling the only copy of record 1 (its record's first bytes) leaves
  // a slot inside the file without a valid copy: damage, which no
  // procedure handles.
  filetest::GasRecordFile gas;
  gas.setLocation(rt::Env::posix(), dir.path());
  gas.open();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EXIT(
      {
        spoil(dir / "GAS.DAT", filetest::gasRecordByte(1, 0, 0), 4);
        gas.set(gas.DATE);
        gas.next();
      },
      ::testing::ExitedWithCode(255), "^ERROR IN NEXT: GAS.DAT: 36 INVALID DATA FILE\n$");
}

TEST(FatalReportTest, FileNotOpenIsReported) {
  filetest::GasRecordFile gas;
  EXPECT_EXIT(gas.get(1), ::testing::ExitedWithCode(255),
              "^ERROR FROM GET: GAS.DAT: 37 FILE NOT OPEN\n$");
}

}  // namespace

// ---- the disk refusing ---------------------------------------------------------

// A store the disk refuses is never reported as done: the program ends with
// the reason, and the key files are left to be rebuilt.
TEST(FatalReportTest, StoreTheDiskRefusesIsFatal) {
  struct Case {
    testkit::FaultEnv::Call what;
    int err;
    const char* message;
  } cases[] = {
      {testkit::FaultEnv::kWrite, ENOSPC,
       "ERROR IN ADD: GAS.DAT: 90 DISK ERROR (No space left on device)"},
      {testkit::FaultEnv::kSync, EIO, "ERROR IN ADD: GAS.DAT: 90 DISK ERROR (Input/output error)"},
  };
  rt::FatalHandlerScope fatal([](const rt::FatalError& e) { throw e; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testkit::ScratchDir dir("fatal");
    testkit::FaultEnv env;
    {
      filetest::GasRecordFile gas;
      gas.setLocation(&env, dir.path());
      gas.create();
      ASSERT_EQ(rt::errorCode(), 0);
      gas.YEARE = 91;
      gas.MONTH = 3;
      // The data file refuses from here on.
      env.failAll(c.what, c.err, testkit::FaultEnv::endingWith(".DAT"));
      try {
        gas.add();
        ADD_FAILURE() << "the ADD returned";
      } catch (const rt::FatalError& e) {
        EXPECT_EQ(e.message(), c.message);
      }
    }  // closing after the failure must not mark the keys clean
    filetest::GasRecordFile again;
    again.setLocation(rt::Env::posix(), dir.path());
    again.open();
    EXPECT_EQ(rt::errorCode(), c.what == testkit::FaultEnv::kSync ? rt::kKeyFileMustBeRebuilt : 0);
  }
}
