// A file written for the user that fails half way: the file it was to
// replace stays as it was, and nothing of it is left beside.
#include "runtime/printing/out_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Killed while it writes (Ctrl-C, a kill, the terminal closed): the file is
// as it was and no temporary is left beside it; the signal still ends the
// program as it would have.
TEST(OutFileTest, ASignalThatEndsTheProgramLeavesTheFileAsItWas) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    testkit::ScratchDir dir("out-file-signal");
    const fs::path file = dir / "out.csv";
    testkit::writeFileBytes(file, "the last export\n");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rt::OutFile out;
      std::string why;
      if (!out.open(file.string(), &why) || out.write("half of an export\n") != 0) ::_exit(3);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(fileBytes(file), "the last export\n");
    EXPECT_EQ(fileNames(dir.path()), std::set<std::string>{"out.csv"});
  }
}

}  // namespace
