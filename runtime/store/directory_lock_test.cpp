// The directory lock and the renames CREATE relies on, on the real file
// system.
#include "runtime/store/directory_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/store/keyed_file.h"
#include "testkit/files.h"
#include "testkit/scratch_dir.h"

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
  lock.release();
  EXPECT_EQ(acquireInChild(), 0);
  // Nothing is made in the directory.
  EXPECT_TRUE(fs::is_empty(dir_.path()));

  rt::DirectoryLock missing;
  EXPECT_EQ(missing.acquire(rt::Env::posix(), (dir_ / "nowhere").string()), rt::kFileNotFound);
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
