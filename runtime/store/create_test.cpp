// CREATE is all or nothing: a step the disk refuses ends in the fatal report
// and leaves no file behind, a crash at any step is made good by the next
// start, and an existing data file is never touched.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "runtime/store/env.h"
#include "testkit/files.h"
#include "testkit/scratch_dir.h"
#include "testkit/store/fault_env.h"
#include "testkit/store/gas_file.h"

namespace {

namespace fs = std::filesystem;

// What CREATE does to the disk, step by step.
enum class Step { kCreateFile, kWrite, kSync, kRename, kRenameNoReplace, kSyncDir };

const char* stepName(Step s) {
  switch (s) {
    case Step::kCreateFile: return "create file";
    case Step::kWrite: return "write";
    case Step::kSync: return "sync";
    case Step::kRename: return "rename";
    case Step::kRenameNoReplace: return "rename without replacing";
    case Step::kSyncDir: return "sync directory";
  }
  return "?";
}

// The real file system, counting the steps of the files it creates: the
// step numbered `failAt` fails with `err`, and `beforeStep` sees each one
// before it is taken. Files opened as existing ones take no steps.
class StepEnv : public testkit::FaultEnv {
 public:
  int failAt = 0;
  int err = 0;
  std::function<void(int n, Step, const std::string& path)> beforeStep;
  // The step that failed, and the path it was on.
  std::optional<std::pair<Step, std::string>> failed;

  StepEnv() {
    beforeCall = [this](Call call, const std::string& path, bool created) {
      const std::optional<Step> s = stepOf(call, created);
      return s ? step(*s, path) : 0;
    };
  }

 private:
  static std::optional<Step> stepOf(Call call, bool created) {
    switch (call) {
      case kCreate: return Step::kCreateFile;
      case kWrite: return created ? std::optional(Step::kWrite) : std::nullopt;
      case kSync: return created ? std::optional(Step::kSync) : std::nullopt;
      case kRename: return Step::kRename;
      case kRenameNoReplace: return Step::kRenameNoReplace;
      case kSyncDir: return Step::kSyncDir;
      default: return std::nullopt;
    }
  }
  int step(Step s, const std::string& path) {
    ++steps_;
    if (beforeStep) beforeStep(steps_, s, path);
    if (steps_ != failAt) return 0;
    failed = {s, path};
    return err;
  }
  int steps_ = 0;
};

const std::set<std::string> kGasFiles = {"GAS.DAT", "GAS.K01", "GAS.K02", "GAS.K03"};

class CreateTest : public ::testing::Test {
 protected:
  rt::FatalHandlerScope fatal_{[](const rt::FatalError& e) { throw e; }};

  std::set<std::string> files() const { return testkit::fileNames(dir_.path()); }
  std::map<std::string, std::string> contents() const { return testkit::fileContents(dir_.path()); }
  // The start-up's way with a gas file: OPEN, then CREATE when it is
  // missing or BUILD when its keys must be rebuilt. Returns the final code.
  int start(filetest::GasRecordFile& g) {
    g.setLocation(rt::Env::posix(), dir_.path());
    g.open();
    if (rt::errorCode() == rt::kFileNotFound) g.create();
    if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) g.build();
    return rt::errorCode();
  }

  // A bill stored, and read back after the file is opened again: the
  // files made are sound together.
  void storeAndReadBack() {
    {
      filetest::GasRecordFile g;
      ASSERT_EQ(start(g), 0) << rt::errorText();
      g.YEARE = 91;
      g.MONTH = 4;
      g.AMT = rt::Decimal::fromUnits(1234, 2);
      g.add();
      ASSERT_EQ(rt::errorCode(), 0);
    }
    filetest::GasRecordFile g;
    g.setLocation(rt::Env::posix(), dir_.path());
    g.open();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    ASSERT_EQ(g.records(), 1u);
    g.set(g.DATE);
    g.next();
    EXPECT_EQ(g.AMT.units(), 1234);
  }

  testkit::ScratchDir dir_{"create"};
};

// The fatal report names the file a step was on: a temporary file by the
// file it becomes; the directory's sync by the data file.
std::string reportedFile(Step s, const std::string& path) {
  if (s == Step::kSyncDir) return "GAS.DAT";
  std::string name = fs::path(path).filename();
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
    name.resize(name.size() - 4);
  return name;
}

// Every step of a CREATE failing in turn, until one runs with no step
// failing: each failure is reported at once, leaves the directory empty,
// and the next start creates the files as a first start does. The files
// are gone by the time the report is made: the program then ends without
// unwinding.
TEST_F(CreateTest, EveryFailingStepLeavesNothingBehind) {
  std::optional<std::set<std::string>> atReport;
  rt::FatalHandlerScope reportFiles([&](const rt::FatalError& e) {
    if (!atReport) atReport = files();
    throw e;
  });
  for (int err : {ENOSPC, EIO}) {
    SCOPED_TRACE(std::strerror(err));
    dir_.clear();
    std::set<Step> failedSteps;
    for (int n = 1;; ++n) {
      StepEnv env;
      env.failAt = n;
      env.err = err;
      std::optional<rt::FatalError> fatal;
      atReport.reset();
      {
        filetest::GasRecordFile g;
        g.setLocation(&env, dir_.path());
        try {
          g.create();
        } catch (const rt::FatalError& e) {
          fatal = e;
        }
        if (!env.failed) {
          EXPECT_FALSE(fatal) << fatal->message();
          EXPECT_EQ(rt::errorCode(), 0);
          EXPECT_TRUE(g.isOpen());
          EXPECT_EQ(files(), kGasFiles);
          break;
        }
        SCOPED_TRACE("step " + std::to_string(n) + ": " + stepName(env.failed->first) + " " +
                     env.failed->second);
        failedSteps.insert(env.failed->first);
        ASSERT_TRUE(fatal) << "CREATE went on past a failed step";
        EXPECT_EQ(fatal->message(),
                  "ERROR IN CREATE: " + reportedFile(env.failed->first, env.failed->second) +
                      ": 90 DISK ERROR (" + std::strerror(err) + ")");
        EXPECT_FALSE(g.isOpen());
        EXPECT_EQ(atReport, std::set<std::string>{}) << "files left when the report was made";
      }
      EXPECT_EQ(files(), std::set<std::string>{}) << "a failed CREATE left files behind";
      storeAndReadBack();
      EXPECT_EQ(files(), kGasFiles);
      dir_.clear();
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(failedSteps.size(), 6u) << "every kind of step was made to fail";
  }
}

// A CREATE killed before each of its steps in turn. Whatever it left, the
// next start makes sound files of it, with nothing else left over.
TEST_F(CreateTest, CrashAtAnyStepIsMadeGoodByTheNextStart) {
  bool sawTemporary = false, sawKeysWithoutData = false;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed before step " + std::to_string(n));
    pid_t pid = ::fork();
    if (pid == 0) {
      StepEnv env;
      env.beforeStep = [n](int at, Step, const std::string&) {
        if (at == n) ::_exit(3);
      };
      int rc = 4;
      try {
        filetest::GasRecordFile g;
        g.setLocation(&env, dir_.path());
        g.create();
        rc = rt::errorCode() == 0 ? 0 : 5;
      } catch (...) {
        rc = 6;
      }
      ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const int rc = WEXITSTATUS(status);
    ASSERT_TRUE(rc == 0 || rc == 3) << "the child's CREATE failed: " << rc;
    std::set<std::string> left = files();
    for (const std::string& f : left) sawTemporary |= f.find(".tmp") != std::string::npos;
    sawKeysWithoutData |= left.count("GAS.K01") && !left.count("GAS.DAT");
    storeAndReadBack();
    EXPECT_EQ(files(), kGasFiles);
    dir_.clear();
    if (rc == 0) break;
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(sawTemporary);
  EXPECT_TRUE(sawKeysWithoutData);
}

// An existing data file is never written over, nor its key files: CREATE
// fails with 5 and leaves every byte as it was; the same when another
// program's data file appears while CREATE runs.
TEST_F(CreateTest, ExistingDataFileIsLeftAlone) {
  {
    filetest::GasRecordFile g;
    ASSERT_EQ(start(g), 0);
    g.YEARE = 91;
    g.MONTH = 2;
    g.add();
  }
  const auto before = contents();
  ASSERT_EQ(files(), kGasFiles);
  {
    filetest::GasRecordFile g;
    g.setLocation(rt::Env::posix(), dir_.path());
    g.create();
    EXPECT_EQ(rt::errorCode(), rt::kAccessDenied);
    EXPECT_FALSE(g.isOpen());
  }
  EXPECT_TRUE(contents() == before) << "CREATE changed an existing file";

  dir_.clear();
  StepEnv env;
  env.beforeStep = [&](int, Step s, const std::string&) {
    if (s == Step::kRenameNoReplace) std::ofstream(dir_ / "GAS.DAT") << "another program's";
  };
  {
    filetest::GasRecordFile g;
    g.setLocation(&env, dir_.path());
    g.create();
    EXPECT_EQ(rt::errorCode(), rt::kAccessDenied);
    EXPECT_FALSE(g.isOpen());
  }
  // Its key files, which CREATE had replaced, are gone: they are rebuilt.
  EXPECT_EQ(files(), std::set<std::string>{"GAS.DAT"});
  EXPECT_EQ(contents()["GAS.DAT"], "another program's");
}

}  // namespace
