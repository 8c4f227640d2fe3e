// The report of a failure no procedure handles: one line on standard error
// naming the operation, the file and the error, and exit status 255.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "records/records.h"

namespace {

std::filesystem::path freshDir(const char* name) {
  const char* base = std::getenv("HTB_TEST_TMP");
  std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") /
                              (std::string("fatal-") + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Overwrites `n` bytes at `off` of a file with 0xff.
void spoil(const std::filesystem::path& file, std::streamoff off, size_t n) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(off);
  std::string junk(n, '\xff');
  f.write(junk.data(), static_cast<std::streamsize>(n));
}

TEST(FatalReportTest, DamagedRecordEndsTheProgramWithItsReport) {
  auto dir = freshDir("get");
  {
    GasFile gas;
    gas.setLocation(rt::Env::posix(), dir.string());
    gas.create();
    gas.YEARE = 91;
    gas.MONTH = 3;
    gas.add();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  // Spoiling the only copy of record 1 (after the 512-byte header) leaves
  // a slot inside the file without a valid copy: damage, which no
  // procedure handles.
  GasFile gas;
  gas.setLocation(rt::Env::posix(), dir.string());
  gas.open();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EXIT(
      {
        spoil(dir / "GAS.DAT", 512 + 16, 4);
        gas.set(gas.DATE);
        gas.next();
      },
      ::testing::ExitedWithCode(255), "^ERROR IN NEXT: GAS.DAT: 36 INVALID DATA FILE\n$");
  std::filesystem::remove_all(dir);
}

TEST(FatalReportTest, FileNotOpenIsReported) {
  GasFile gas;
  EXPECT_EXIT(gas.get(1), ::testing::ExitedWithCode(255),
              "^ERROR FROM GET: GAS.DAT: 37 FILE NOT OPEN\n$");
}

}  // namespace
