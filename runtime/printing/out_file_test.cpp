// A file written for the user that fails half way: the file it was to
// replace stays as it was, and nothing of it is left beside.
#include "runtime/printing/out_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <set>
#include <string>

#include "testkit/files.h"
#include "testkit/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testkit::fileBytes;
using testkit::fileNames;

TEST(OutFileTest, AFailedWriteLeavesTheFileAsItWas) {
  testkit::ScratchDir dir("out-file");
  const fs::path file = dir / "out.csv";
  testkit::writeFileBytes(file, "the last export\n");
  const std::string bytes(64 * 1024, 'x');
  {
    // Writes past 4 KiB fail (EFBIG), as on a full disk.
    rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    rt::OutFile out;
    std::string why;
    ASSERT_TRUE(out.open(file.string(), &why)) << why;
    const int err = out.write(bytes);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(err, EFBIG);
    out.abandon();
  }
  EXPECT_EQ(fileBytes(file), "the last export\n");
  EXPECT_EQ(fileNames(dir.path()), std::set<std::string>{"out.csv"});

  // One never finished is dropped when it goes; one finished is in place.
  {
    rt::OutFile out;
    std::string why;
    ASSERT_TRUE(out.open(file.string(), &why)) << why;
    EXPECT_EQ(out.write(bytes), 0);
  }
  EXPECT_EQ(fileBytes(file), "the last export\n");
  EXPECT_EQ(fileNames(dir.path()), std::set<std::string>{"out.csv"});
  rt::OutFile out;
  std::string why;
  ASSERT_TRUE(out.open(file.string(), &why)) << why;
  EXPECT_EQ(out.write(bytes), 0);
  EXPECT_EQ(out.finish(), 0);
  EXPECT_EQ(fileBytes(file), bytes);
  EXPECT_EQ(fileNames(dir.path()), std::set<std::string>{"out.csv"});
}

}  // namespace
