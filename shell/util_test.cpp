// Start-up, run as the program itself on a virtual screen.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "records/file_test_support.h"
#include "records/program_test_support.h"
#include "records/records.h"
#include "runtime/windows/console.h"
#include "shell/procedures.h"
#include "testkit/files.h"
#include "testkit/store/fault_env.h"
#include "testkit/scripted_terminal.h"

namespace {

namespace fs = std::filesystem;
using testkit::Outcome;
using testkit::Snapshot;

class StartUpTest : public filetest::ProgramFilesTest {};

TEST_F(StartUpTest, FirstRunCreatesTheFilesSilently) {
  Outcome r = run("<Esc>");  // Esc leaves the main menu
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.snaps.size(), 1u);  // the program's end
  const Snapshot& s = r.snaps[0];
  EXPECT_EQ(s.header, "@screen beeps=0 cursor=hidden");
  EXPECT_TRUE(s.blankRows(1, 25));
  std::string lightGreyOnBlack;
  for (int c = 0; c < 80; ++c) lightGreyOnBlack += "07";
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.attrs[row - 1], lightGreyOnBlack);
  std::set<std::string> want;
  for (std::string base : {"GAS", "ELEC", "PHONE", "WATER", "CABLE"}) {
    want.insert(base + ".DAT");
    for (std::string k : {".K01", ".K02", ".K03"}) want.insert(base + k);
  }
  EXPECT_EQ(files(), want);
}

TEST_F(StartUpTest, MissingKeyFileIsRebuiltAndStartUpGoesOn) {
  firstRun();
  fs::remove(data_ / "WATER.K02");
  Outcome r = run("<Esc>");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(fs::exists(data_ / "WATER.K02"));
  ASSERT_EQ(r.snaps.size(), 1u);
  EXPECT_TRUE(r.snaps[0].blankRows(1, 25));  // the bar cleared, the screen cleared
  WaterFile w;
  w.setLocation(rt::Env::posix(), data_.string());
  w.open();
  ASSERT_EQ(rt::errorCode(), 0);
  std::vector<int64_t> months;
  w.set(w.MN);
  while (!w.eof()) {
    w.next();
    months.push_back(w.MONTH.units());
  }
  EXPECT_EQ(months, (std::vector<int64_t>{6, 7}));
}

// The rebuild bar is on row 25 while the keys are built; a data file damaged
// inside stops the build, and the program's last screen shows the bar.
TEST_F(StartUpTest, RebuildBarStandsWhileTheKeysAreBuilt) {
  firstRun();
  fs::remove(data_ / "WATER.K02");
  {
    // Spoil the only copy of record 1 (its record's first bytes): a hole
    // before record 2 is damage.
    const WaterFile water;
    std::fstream f(data_ / "WATER.DAT", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(filetest::slotLayout(water).copyAt(1, 0) + rt::SlotCopy::kRecordAt);
    f.write("\xff\xff\xff\xff", 4);
  }
  Outcome r = run("");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err,
            "ERROR IN BUILD: WATER.DAT: 36 INVALID DATA FILE\n"
            "Run 'housetallybook repair' here to recover the bills that can be read.\n");
  ASSERT_EQ(r.snaps.size(), 1u);
  const Snapshot& s = r.snaps[0];
  EXPECT_TRUE(s.blankRows(1, 24));
  EXPECT_EQ(s.row(25),
            std::string(25, ' ') + "REBUILDING KEY FILES FOR water" + std::string(25, ' '));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(s.attr(25, c), 0x70) << "column " << c;
}

TEST_F(StartUpTest, DamagedKeyFileStopsUntilEsc) {
  firstRun();
  fs::resize_file(data_ / "CABLE.K01", 100);
  Outcome r = run("<dump> <Enter> <dump> <Enter> <Esc>");
  EXPECT_EQ(r.status, 1);  // Esc ends a program that never started
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.snaps.size(), 3u);  // the stop, again after Enter, and the end
  for (const Snapshot& s : r.snaps) {
    EXPECT_NE(s.row(11).find("'cable: INVALID KEY FILE'"), std::string::npos) << s.row(11);
    EXPECT_NE(s.row(13).find("Press Esc to quit program, Enter to continue"), std::string::npos);
    // The opening text of the cable file stays on the status line.
    EXPECT_EQ(s.text(25, 32, 19), "OPENING FILE: cable");
  }
  // The key file is not rebuilt: the damage is left for the user to see to.
  EXPECT_EQ(fs::file_size(data_ / "CABLE.K01"), 100u);
}

TEST_F(StartUpTest, StopWithoutKeysLeftEndsTheReplay) {
  firstRun();
  fs::resize_file(data_ / "GAS.K03", 10);
  Outcome r = run("");
  EXPECT_EQ(r.status, 124);
  ASSERT_EQ(r.snaps.size(), 1u);
  EXPECT_NE(r.snaps[0].row(11).find("'gas: INVALID KEY FILE'"), std::string::npos);
}

TEST_F(StartUpTest, ReadOnlyDataFileStops) {
  firstRun();
  for (const auto& e : fs::directory_iterator(data_))
    fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::group_write |
                                  fs::perms::others_read | fs::perms::others_write);
  fs::permissions(data_, fs::perms::all);
  fs::permissions(data_ / "WATER.DAT",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Outcome r = run("<dump><Enter><Esc>", /*unprivileged=*/true);
  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_EQ(r.snaps.size(), 2u);
  for (const Snapshot& s : r.snaps)
    EXPECT_NE(s.row(11).find("'water: FILE OPENED READ-ONLY'"), std::string::npos) << s.row(11);
  // The files before it were opened normally: only water and cable are left.
  EXPECT_EQ(r.snaps[0].text(25, 32, 19), "OPENING FILE: water");
}

TEST_F(StartUpTest, InvalidDataFileIsFatal) {
  firstRun();
  fs::resize_file(data_ / "PHONE.DAT", 10);
  Outcome r = run("");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err,
            "ERROR IN OPEN: PHONE.DAT: 36 INVALID DATA FILE\n"
            "Run 'housetallybook repair' here to recover the bills that can be read.\n");
  ASSERT_EQ(r.snaps.size(), 1u);
}

// A start that stops at a file leaves none of the files it created before
// it: the gas, elec and phone files made here go, the water file it could
// only read and the cable file that was there stay as they were.
TEST_F(StartUpTest, AStopTakesBackTheFilesThisStartCreated) {
  firstRun();
  for (const char* f : {"GAS", "ELEC", "PHONE"})
    for (const char* ext : {".DAT", ".K01", ".K02", ".K03"})
      fs::remove(data_ / (f + std::string(ext)));
  fs::permissions(data_, fs::perms::all);
  for (const auto& e : fs::directory_iterator(data_))
    fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::group_write |
                                  fs::perms::others_read | fs::perms::others_write);
  fs::permissions(data_ / "WATER.DAT",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto before = testkit::fileContents(data_);
  Outcome r = run("<dump><Esc>", /*unprivileged=*/true);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.snaps.size(), 2u);
  EXPECT_NE(r.snaps[0].row(11).find("'water: FILE OPENED READ-ONLY'"), std::string::npos);
  EXPECT_TRUE(testkit::fileContents(data_) == before) << "files left: " << files().size();
}

// The start's opening of the five files, in this process on a scripted
// terminal, with the files in a directory of the test's.
class OpeningFilesTest : public ::testing::Test {
 protected:
  OpeningFilesTest() {
    terminal_.script({});
    rt::Console::install(&terminal_);
  }
  ~OpeningFilesTest() override { at(rt::Env::posix()); }
  void at(rt::Env* env) {
    for (rt::KeyedFile* f : kBillFiles) f->setLocation(env, dir_.path());
  }
  // The fatal report's line, or "" when the five were opened.
  std::string openFiles() {
    try {
      proc::G_OPENFILES();
    } catch (const rt::FatalError& e) {
      return e.message();
    }
    return "";
  }

  filetest::ThrowingFatalHandler fatal_;
  testkit::ScriptedTerminal terminal_;
  testkit::ScratchDir dir_{"opening"};
};

// A disk that fills up while the files of any one utility are made: the
// report names the file, and the start leaves none of the files it made,
// and all that was there before as it was. Once the disk has room, the
// next start makes the five.
TEST_F(OpeningFilesTest, TheFilesOfANewDirectoryAreMadeAllOrNone) {
  for (const bool gasThere : {false, true}) {
    for (const std::string full : {"GAS", "ELEC", "PHONE", "WATER", "CABLE"}) {
      if (gasThere && full == "GAS") continue;
      SCOPED_TRACE(full + (gasThere ? ", the gas files there" : ", a new directory"));
      dir_.clear();
      if (gasThere) {
        GAS.setLocation(rt::Env::posix(), dir_.path());
        GAS.create();
        GAS.clear();
        GAS.YEARE = 92;
        GAS.MONTH = 3;
        GAS.add();
        ASSERT_EQ(rt::errorCode(), 0);
        GAS.close();
      }
      const auto before = testkit::fileContents(dir_.path());
      // A disk that is full for the files of one utility (those whose
      // names begin with `full`): every write to them fails.
      testkit::FaultEnv disk;
      disk.failAll(testkit::FaultEnv::kWrite, ENOSPC, testkit::FaultEnv::startingWith(full));
      at(&disk);
      EXPECT_EQ(openFiles(),
                "ERROR IN CREATE: " + full + ".DAT: 90 DISK ERROR (No space left on device)");
      EXPECT_TRUE(testkit::fileContents(dir_.path()) == before)
          << testkit::fileNames(dir_.path()).size() << " files";

      at(rt::Env::posix());
      EXPECT_EQ(openFiles(), "");
      EXPECT_EQ(testkit::fileNames(dir_.path()).size(), 20u);
      for (rt::KeyedFile* f : kBillFiles) EXPECT_EQ(f->records(), f == &GAS && gasThere ? 1u : 0u);
    }
  }
}

// <Ctrl-C> in a script does what Ctrl-C at the keyboard does.
TEST_F(StartUpTest, CtrlBreakOpensTheStopWindow) {
  firstRun();
  fs::resize_file(data_ / "CABLE.K01", 100);
  for (const std::string key : {"<Ctrl-Break>", "<Ctrl-C>"}) {
    SCOPED_TRACE(key);
    // At the cable stop: Ctrl-Break, Enter back to the stop, then Ctrl-Break
    // and Esc, which quits.
    Outcome r = run(key + "<dump><Enter><dump>" + key + "<Esc>");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.snaps.size(), 3u);
    EXPECT_EQ(r.snaps[0].header, "@screen beeps=0 cursor=hidden");
    EXPECT_EQ(r.snaps[0].text(11, 35, 10), "Ctrl-Break");
    EXPECT_EQ(r.snaps[0].row(11).find('\''), std::string::npos);
    EXPECT_NE(r.snaps[1].row(11).find("'cable: INVALID KEY FILE'"), std::string::npos);
    EXPECT_EQ(r.snaps[2].text(11, 35, 10), "Ctrl-Break");
  }
}

// The program run on the script in `keys` (stdout into `out`): its exit
// status, and its peak resident memory in KiB.
std::pair<int, long> peakMemory(const fs::path& keys, const fs::path& data, const fs::path& out) {
  const char* program = testkit::programUnderTest();
  if (!program) return {-1, 0};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(o, 1);
    testkit::becomeProgram(program, {"--replay", keys.string()}, data);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss};
}

// A script is read as its keys are taken: one of 40 MB (2.5 million keys)
// takes no more memory than one of a key. Each key beeps in the main menu.
TEST_F(StartUpTest, ALongScriptRunsInBoundedMemory) {
  firstRun();
  const fs::path small = root_ / "small.txt", large = root_ / "large.txt", out = root_ / "snap.txt";
  testkit::writeFileBytes(small, "x");
  {
    std::ofstream f(large);
    const std::string line = std::string(64, 'x') + std::string(936, ' ') + "\n";
    for (int i = 0; i < 40000; ++i) f << line;
  }
  const auto [smallStatus, smallKb] = peakMemory(small, data_, out);
  ASSERT_EQ(smallStatus, 124);
  const auto [largeStatus, largeKb] = peakMemory(large, data_, out);
  ASSERT_EQ(largeStatus, 124);
  const std::vector<Snapshot> snaps = testkit::parseSnapshots(testkit::fileBytes(out));
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0].header, "@screen beeps=2560000 cursor=hidden") << "every key taken";
  EXPECT_LT(largeKb - smallKb, 8 * 1024)
      << smallKb << " KiB for one key, " << largeKb << " KiB for 2.5 million";
}

// A script from a pipe is checked as it comes, since it cannot be read
// twice: the keys before an error are taken, the snapshots asked for
// written, and the error then ends the program with status 2.
TEST_F(StartUpTest, AScriptFromAPipeIsTakenAsItComes) {
  const fs::path fifo = root_ / "keys.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { testkit::writeFileBytes(fifo, "<dump><Down><dump>\n <Bogus><Esc>"); });
  Outcome r = exec({"--replay", "-"}, false, fifo);
  writer.join();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "housetallybook: -:2:2: unknown key name <Bogus>\n");
  const std::vector<Snapshot> snaps = testkit::parseSnapshots(r.out);
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_NE(snaps[0].attrs[10], snaps[1].attrs[10]) << "Down moved the bar off row 11";
}

TEST_F(StartUpTest, BadScriptIsRefusedBeforeAnythingRuns) {
  Outcome r = run("12<Enter>\n  <Bogus>");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("2:3: unknown key name <Bogus>"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(files().empty());
}

// A script that cannot be read is an error, not an empty script: nothing
// runs.
TEST_F(StartUpTest, AnUnreadableScriptIsRefused) {
  struct Case {
    std::string file;
    const char* reason;
  } cases[] = {
      {root_.string(), "Is a directory"},
      {"/proc/self/mem", "Input/output error"},  // opens, then fails to read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Outcome r = exec({"--replay", c.file});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "housetallybook: cannot read " + c.file + ": " + c.reason + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(files().empty());
  }
}

// Runs the program with the keys of `script` and its snapshots written to
// `out`; its exit status, and what it wrote on standard error into *err.
int runInto(const fs::path& root, const fs::path& data, const std::string& script, int out,
            std::string* err) {
  const char* program = testkit::programUnderTest();
  if (!program) return -1;
  const fs::path keys = root / "keys.txt", errors = root / "err.txt";
  std::ofstream(keys) << script;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int e = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(out, 1);
    ::dup2(e, 2);
    testkit::becomeProgram(program, {"--replay", keys.string()}, data);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  *err = testkit::fileBytes(errors);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A snapshot that cannot be written ends the program with status 2 and the
// reason: one asked for on the way, or the last; to a full disk, or to a
// pipe whose reader has gone. The files are closed as on any way out: the
// next start finds their keys clean.
TEST_F(StartUpTest, ASnapshotThatCannotBeWrittenIsAnError) {
  struct Case {
    const char* script;
    bool pipe;  // else /dev/full
    const char* reason;
  } cases[] = {
      {"<dump><Esc>", false, "No space left on device"},
      {"<Esc>", false, "No space left on device"},
      {"<Down><dump><Esc>", true, "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fs::remove_all(data_);
    fs::create_directories(data_);
    int out = -1;
    if (c.pipe) {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      ::close(fds[0]);
      out = fds[1];
    } else {
      out = ::open("/dev/full", O_WRONLY);
    }
    ASSERT_GE(out, 0);
    std::string err;
    EXPECT_EQ(runInto(root_, data_, c.script, out, &err), 2);
    ::close(out);
    EXPECT_EQ(err, std::string("housetallybook: cannot write the snapshot: ") + c.reason + "\n");
    WaterFile w;
    w.setLocation(rt::Env::posix(), data_.string());
    w.open();
    EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
  }
}

}  // namespace
