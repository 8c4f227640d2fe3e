// The directory lock and the renames CREATE relies on, on the real file
// system.
#include "runtime/store/directory_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "runtime/store/keyed_file.h"
#include "testkit/files.h"
#include "testkit/scratch_dir.h"
#include "testkit/store/fault_env.h"

namespace {

namespace fs = std::filesystem;

class DirectoryTest : public ::testing::Test {
 protected:
  // What acquire() answers in another process.
  int acquireInChild() {
    pid_t pid = ::fork();
    if (pid == 0) {
      rt::DirectoryLock other;
      ::_exit(other.acquire(rt::Env::posix(), dir_.path().string()));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  testkit::ScratchDir dir_{"dirlock"};
};

TEST_F(DirectoryTest, OneHolderAtATime) {
  rt::DirectoryLock lock;
  ASSERT_EQ(lock.acquire(rt::Env::posix(), dir_.path().string()), 0);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(lock.acquire(rt::Env::posix(), dir_.path().string()), 0);  // already held
  EXPECT_EQ(acquireInChild(), rt::kAccessDenied);
  // A second lock in the same program is refused too: the lock belongs to
  // the object, not to the process.
  rt::DirectoryLock second;
  EXPECT_EQ(second.acquire(rt::Env::posix(), dir_.path().string()), rt::kAccessDenied);
  EXPECT_FALSE(second.held());
  EXPECT_TRUE(second.heldByAnother());
  lock.release();
  EXPECT_EQ(acquireInChild(), 0);
  // Nothing is made in the directory.
  EXPECT_TRUE(fs::is_empty(dir_.path()));

  rt::DirectoryLock missing;
  EXPECT_EQ(missing.acquire(rt::Env::posix(), (dir_ / "nowhere").string()), rt::kFileNotFound);
}

// Only another holder is "another copy"; every other refusal says what the
// system refused, its reason and what to do.
TEST_F(DirectoryTest, EachRefusalSaysItsOwnReason) {
  struct Case {
    int err;
    int code;
    const char* refusal;
  };
  const Case kCases[] = {
      {EWOULDBLOCK, rt::kAccessDenied, "another copy of the program is using this directory"},
      {EACCES, rt::kAccessDenied,
       "cannot lock this directory: Permission denied. Use a directory you can read and write, "
       "or change its permissions."},
      {ENOLCK, rt::kAccessDenied,
       "cannot lock this directory: No locks available. Its file system keeps no locks: keep the "
       "bill files on a local disk."},
      {EIO, rt::kDiskError,
       "cannot lock this directory: Input/output error. The disk failed: check it, and copy the "
       "bill files to a sound one."},
      {EMFILE, rt::kTooManyOpenFiles,
       "cannot lock this directory: Too many open files. Too many files are open: end some "
       "programs and try again."},
      {ENOENT, rt::kFileNotFound,
       "cannot lock this directory: No such file or directory. The directory is gone: start the "
       "program in the one that holds the bills."},
      {EROFS, rt::kAccessDenied, "cannot lock this directory: Read-only file system."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::strerror(c.err));
    // A file system whose directory lock fails with one errno.
    testkit::FaultEnv env;
    env.failAll(testkit::FaultEnv::kLockDir, c.err);
    rt::DirectoryLock lock;
    EXPECT_EQ(lock.acquire(&env, dir_.path().string()), c.code);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.heldByAnother(), c.err == EWOULDBLOCK);
    EXPECT_EQ(lock.refusal(), c.refusal);
    // Taken once the system lets it: no refusal is left to tell.
    ASSERT_EQ(lock.acquire(rt::Env::posix(), dir_.path().string()), 0);
    EXPECT_FALSE(lock.heldByAnother());
    EXPECT_EQ(lock.refusal(), "");
  }
}

TEST_F(DirectoryTest, RenameWithoutReplacingLeavesAnExistingFile) {
  rt::Env* env = rt::Env::posix();
  std::ofstream(dir_ / "new") << "new";
  std::ofstream(dir_ / "old") << "old";
  EXPECT_EQ(env->renameNoReplace((dir_ / "new").string(), (dir_ / "old").string()), EEXIST);
  EXPECT_EQ(testkit::fileBytes(dir_ / "new"), "new");
  EXPECT_EQ(testkit::fileBytes(dir_ / "old"), "old");
  EXPECT_EQ(env->renameNoReplace((dir_ / "new").string(), (dir_ / "moved").string()), 0);
  EXPECT_FALSE(fs::exists(dir_ / "new"));
  EXPECT_EQ(testkit::fileBytes(dir_ / "moved"), "new");
  // The replacing rename, and remove.
  EXPECT_EQ(env->rename((dir_ / "moved").string(), (dir_ / "old").string()), 0);
  EXPECT_EQ(testkit::fileBytes(dir_ / "old"), "new");
  EXPECT_EQ(env->remove((dir_ / "old").string()), 0);
  EXPECT_EQ(env->remove((dir_ / "old").string()), ENOENT);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

}  // namespace
