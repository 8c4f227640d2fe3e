// One copy of the program at a time in a data directory, and a first start
// that fails leaving nothing behind: run as the program itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "records/program_test_support.h"
#include "records/records.h"
#include "runtime/store/directory_lock.h"
#include "testkit/files.h"

namespace {

namespace fs = std::filesystem;
using testkit::Outcome;
using testkit::Snapshot;

std::set<std::string> allFileNames() {
  std::set<std::string> names;
  for (std::string base : {"GAS", "ELEC", "PHONE", "WATER", "CABLE"}) {
    names.insert(base + ".DAT");
    for (std::string k : {".K01", ".K02", ".K03"}) names.insert(base + k);
  }
  return names;
}

// The names of the files added, removed or changed between two listings.
std::set<std::string> changed(const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : before)
    if (!after.count(name) || after.at(name) != bytes) names.insert(name);
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) names.insert(name);
  return names;
}

bool showsStop(const Snapshot& s, const std::string& message) {
  return s.row(11).find("'" + message + "'") != std::string::npos;
}

// A copy of the program started in the background, its output on pipes.
struct Started {
  pid_t pid = -1;
  int out = -1, err = -1;
};

class OneCopyTest : public filetest::ProgramFilesTest {
 protected:
  // Starts the program on the keys of `script` (written to `keysName`).
  // When given the pipe `go`, the child waits for its end of file first;
  // when given `fileLimit`, no file it writes grows past that many bytes.
  Started start(const std::string& keysName, const std::string& script, const int* go = nullptr,
                rlim_t fileLimit = 0) {
    const char* program = testkit::programUnderTest();
    EXPECT_NE(program, nullptr) << "HTB_PROGRAM names the program under test";
    fs::path keys = root_ / keysName;
    std::ofstream(keys) << script;
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    Started s;
    s.pid = ::fork();
    if (s.pid == 0) {
      if (go) {
        ::close(go[1]);
        char c;
        while (::read(go[0], &c, 1) > 0) {
        }
      }
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (!program) ::_exit(100);
      if (fileLimit) {
        rlimit rl{fileLimit, fileLimit};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(101);
      }
      testkit::becomeProgram(program, {"--replay", keys.string()}, data_);
    }
    ::close(out[1]);
    ::close(err[1]);
    s.out = out[0];
    s.err = err[0];
    return s;
  }

  // Reads the copies' output to its end and waits for them.
  std::vector<Outcome> finish(const std::vector<Started>& copies) {
    std::vector<Outcome> results(copies.size());
    std::vector<pollfd> fds;
    std::vector<std::string*> into;
    for (size_t i = 0; i < copies.size(); ++i) {
      fds.push_back({copies[i].out, POLLIN, 0});
      into.push_back(&results[i].out);
      fds.push_back({copies[i].err, POLLIN, 0});
      into.push_back(&results[i].err);
    }
    for (size_t open = fds.size(); open > 0;) {
      if (::poll(fds.data(), fds.size(), 30000) <= 0) {
        ADD_FAILURE() << "the program does not end";
        for (const Started& c : copies) ::kill(c.pid, SIGKILL);
        break;
      }
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd < 0 || !fds[i].revents) continue;
        char buf[8192];
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          into[i]->append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        }
      }
    }
    for (pollfd& p : fds)
      if (p.fd >= 0) ::close(p.fd);
    for (size_t i = 0; i < copies.size(); ++i) {
      int status = 0;
      ::waitpid(copies[i].pid, &status, 0);
      results[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      results[i].snaps = testkit::parseSnapshots(results[i].out);
    }
    return results;
  }

  // Waits until each copy has written something (or ended): each is then
  // past taking the directory's lock, or failing to.
  void waitForOutput(const std::vector<Started>& copies) {
    for (const Started& c : copies) {
      pollfd p{c.out, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 30000), 1) << "a copy wrote nothing";
    }
  }

  // Opens the five files here: each opens cleanly, the water file with
  // `waterBills` bills and the others empty.
  void expectSound(uint64_t waterBills) {
    GasFile g;
    ElectricFile e;
    PhoneFile p;
    WaterFile w;
    CableFile c;
    for (rt::KeyedFile* f : std::initializer_list<rt::KeyedFile*>{&g, &e, &p, &w, &c}) {
      f->setLocation(rt::Env::posix(), data_.string());
      f->open();
      EXPECT_EQ(rt::errorCode(), 0) << f->decl().dataName << ": " << rt::errorText();
      if (f->isOpen()) {
        EXPECT_EQ(f->records(), f == &w ? waterBills : 0) << f->decl().dataName;
      }
    }
  }
};

// While another program holds the directory, the program stops at once
// with 'gas: ACCESS DENIED', endlessly after Enter, and Esc quits with
// status 1, so that a script can tell it was refused; it creates, opens for
// writing and rebuilds nothing. Once the directory is free, it starts as
// usual.
TEST_F(OneCopyTest, SecondCopyIsRefusedAndTouchesNothing) {
  enum Setup { kEmpty, kFilesThere, kKeyFileMissing };
  for (Setup setup : {kEmpty, kFilesThere, kKeyFileMissing}) {
    SCOPED_TRACE(setup);
    fs::remove_all(data_);
    fs::create_directories(data_);
    if (setup != kEmpty) firstRun();
    if (setup == kKeyFileMissing) fs::remove(data_ / "GAS.K02");
    const auto before = testkit::fileContents(data_);

    rt::DirectoryLock other;
    ASSERT_EQ(other.acquire(rt::Env::posix(), data_.string()), 0);
    Outcome r = run("<dump><Enter><dump><Esc>");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.snaps.size(), 3u);  // the stop, again after Enter, and the end
    for (const Snapshot& s : r.snaps) {
      EXPECT_TRUE(showsStop(s, "gas: ACCESS DENIED")) << s.row(11);
      EXPECT_NE(s.row(25).find("OPENING FILE: gas"), std::string::npos) << s.row(25);
    }
    EXPECT_EQ(changed(before, testkit::fileContents(data_)), std::set<std::string>{});

    other.release();
    r = run("<Esc>");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files(), allFileNames());
    expectSound(setup == kEmpty ? 0 : 2);  // firstRun() stores two water bills
  }
}

// A directory the user may not read cannot be locked: each command and the
// start say so, with the system's reason and what to do, never that another
// copy is using it, and touch nothing.
TEST_F(OneCopyTest, ALockTheSystemRefusesIsToldWithItsReason) {
  firstRun();
  std::ofstream(root_ / "in.csv") << "year,month,cuft\n92,1,5\n";
  const auto before = testkit::fileContents(data_);
  fs::permissions(data_, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                             fs::perms::group_exec | fs::perms::others_write |
                             fs::perms::others_exec);
  const std::string reason =
      "cannot lock this directory: Permission denied. Use a directory you can read and write, or "
      "change its permissions.";
  const std::vector<std::vector<std::string>> commands = {{"check"},
                                                          {"repair"},
                                                          {"export", "gas"},
                                                          {"import", "gas", "-"},
                                                          {"report", "gas", "92"},
                                                          {"summary", "92"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    Outcome o = exec(args, /*unprivileged=*/true);
    EXPECT_EQ(o.status, 1);
    testkit::expectWritten(o, "", "housetallybook: " + reason + "\n");
  }
  Outcome start = run("<dump><Enter><dump><Esc>", /*unprivileged=*/true);
  EXPECT_EQ(start.err, "");
  ASSERT_EQ(start.snaps.size(), 3u);
  for (const Snapshot& s : {start.snaps[0], start.snaps[1]}) {
    std::string shown;  // the window's lines, joined
    for (int row = 11; row <= 13; ++row) {
      std::string line = s.text(row, 7, 68);
      line.erase(0, line.find_first_not_of(' '));
      line.erase(line.find_last_not_of(' ') + 1);
      if (!line.empty()) shown += (shown.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(shown, "'gas: " + reason + "'");
    EXPECT_EQ(s.text(25, 33, 17), "OPENING FILE: gas");
  }
  fs::permissions(data_, fs::perms::all);
  EXPECT_TRUE(testkit::fileContents(data_) == before) << "a file was changed";

  // One that may be read but not written is locked: what fails is making
  // the files, and that is what is told.
  fs::remove_all(data_);
  fs::create_directories(data_);
  fs::permissions(data_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  const std::string cannotMake =
      "ERROR IN CREATE: GAS.DAT: 5 ACCESS DENIED (Permission denied)\n"
      "No file can be made in this directory: use one you can write to.\n";
  Outcome first = run("<Esc>", /*unprivileged=*/true);
  EXPECT_EQ(first.status, 255);
  EXPECT_EQ(first.err, cannotMake);
  Outcome import = exec({"import", "gas", "-"}, /*unprivileged=*/true, root_ / "in.csv");
  EXPECT_EQ(import.status, 255);
  testkit::expectWritten(import, "", cannotMake);
  EXPECT_EQ(files(), std::set<std::string>{});
  fs::permissions(data_, fs::perms::all);
}

// Two copies started together on an empty directory, round after round.
// The first to take the lock keeps it while the test holds back its output,
// so the other always tries while it is held: exactly one starts (status
// 0), the other is refused (status 1), and the files the first made are
// sound.
TEST_F(OneCopyTest, CopiesStartedTogetherOneWins) {
  // Enough snapshots to fill a pipe: the winner waits at its main menu.
  std::string script;
  for (int i = 0; i < 12; ++i) script += "<dump>";
  script += "<Esc>";
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(data_);
    fs::create_directories(data_);
    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    std::vector<Started> copies = {start("keys-a.txt", script, go),
                                   start("keys-b.txt", script, go)};
    ::close(go[0]);
    ::close(go[1]);  // both go
    waitForOutput(copies);
    std::vector<Outcome> results = finish(copies);
    int winners = 0, refused = 0;
    for (const Outcome& r : results) {
      EXPECT_EQ(r.err, "");
      ASSERT_EQ(r.snaps.size(), 13u);
      const Snapshot& s = r.snaps[0];
      if (showsStop(s, "gas: ACCESS DENIED")) {
        ++refused;
        EXPECT_EQ(r.status, 1);
      } else if (s.row(11).find("Select Utility") != std::string::npos) {
        ++winners;
        EXPECT_EQ(r.status, 0) << r.err;
      } else {
        ADD_FAILURE() << "neither started nor refused: " << s.row(11);
      }
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(files(), allFileNames());
    expectSound(0);
    if (HasFailure()) return;
  }
}

// A first start on a disk that takes no more than 4 KiB a file: the first
// key file cannot be written. The program ends with the report at once and
// leaves no file; with room again, the next start is a first start.
TEST_F(OneCopyTest, FailedFirstStartLeavesNothingBehind) {
  std::vector<Outcome> r = finish({start("keys.txt", "<Esc>", nullptr, 4096)});
  EXPECT_EQ(r[0].status, 255);
  EXPECT_EQ(r[0].err, "ERROR IN CREATE: GAS.K01: 90 DISK ERROR (File too large)\n");
  EXPECT_EQ(files(), std::set<std::string>{});

  Outcome again = run("<Esc>");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(files(), allFileNames());
  expectSound(0);
}

}  // namespace
