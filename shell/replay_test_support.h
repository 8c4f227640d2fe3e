// Running the program itself on a virtual screen (--replay) in a temporary
// data directory, and reading its snapshots: for the shell's tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "records/records.h"
#include "runtime/platform/cp437.h"
#include "testkit/utf8.h"

namespace replay_test {

namespace fs = std::filesystem;

// One snapshot: 25 rows of text (as code points) and of attributes.
struct Snap {
  std::string header;
  std::vector<std::u32string> rows;
  std::vector<std::string> attrs;

  // The text of `n` cells from (row, col), 1-based, as UTF-8.
  std::string text(int row, int col, int n) const {
    std::string out;
    for (char32_t u : rows.at(row - 1).substr(col - 1, n)) rt::appendUtf8(out, u);
    return out;
  }
  std::string row(int r) const { return text(r, 1, 80); }
  int attr(int row, int col) const {
    return std::stoi(attrs.at(row - 1).substr(2 * (col - 1), 2), nullptr, 16);
  }
  bool blankRows(int from, int to) const {
    for (int r = from; r <= to; ++r)
      if (row(r) != std::string(80, ' ')) return false;
    return true;
  }
};

// Every snapshot in the program's output, checking each one's form.
inline std::vector<Snap> parseSnaps(const std::string& out) {
  std::vector<Snap> snaps;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.rfind("@screen beeps=", 0), 0u) << line;
    Snap s;
    s.header = line;
    for (int r = 0; r < 25 && std::getline(in, line); ++r) {
      s.rows.push_back(testkit::decodeUtf8(line));
      EXPECT_EQ(s.rows.back().size(), 80u) << "row " << r + 1;
    }
    std::getline(in, line);
    EXPECT_EQ(line, "@attrs");
    for (int r = 0; r < 25 && std::getline(in, line); ++r) {
      EXPECT_EQ(line.size(), 160u);
      EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF"), std::string::npos);
      s.attrs.push_back(line);
    }
    std::getline(in, line);
    EXPECT_EQ(line, "@end");
    snaps.push_back(s);
  }
  return snaps;
}

struct Outcome {
  int status;
  std::string out, err;
  std::vector<Snap> snaps;
};

// The program under test: HTB_PROGRAM, or the one built beside the tests.
inline const char* programUnderTest() {
  if (const char* p = std::getenv("HTB_PROGRAM"); p && *p) return p;
#ifdef HTB_DEFAULT_PROGRAM
  return HTB_DEFAULT_PROGRAM;
#else
  return nullptr;
#endif
}

// A copy of the program that any user can run: the build tree may lie in a
// directory only its owner can enter (a clone in a private 0700 directory).
// Made once per test binary, in a fresh world-readable directory of /tmp.
inline std::string programForAnyUser() {
  // Never destroyed: the clean-up at exit reads it.
  static const std::string* const copy = [] {
    const char* program = programUnderTest();
    if (!program) return new std::string();
    char tmpl[] = "/tmp/htb-program-XXXXXX";
    if (!::mkdtemp(tmpl)) return new std::string();
    const fs::perms anyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(tmpl, anyone);
    std::string to = std::string(tmpl) + "/housetallybook";
    fs::copy_file(program, to);
    fs::permissions(to, anyone);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::path(*copy).parent_path(), ec);
    });
    return new std::string(to);
  }();
  return *copy;
}

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("HTB_TEST_TMP");
    root_ = fs::path(base ? base : "/tmp") /
            ("replay-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    data_ = root_ / "data";
    fs::create_directories(data_);
    rt::setFatalHandler([](const rt::FatalError& e) { throw e; });
  }
  void TearDown() override {
    rt::setFatalHandler(nullptr);
    fs::remove_all(root_);
  }

  // Runs the program in the data directory with the keys of `script`;
  // `unprivileged` drops root first, so that file modes apply. The keys then
  // come on standard input, opened before root is given up.
  Outcome run(const std::string& script, bool unprivileged = false) {
    fs::path keys = root_ / "keys.txt";
    std::ofstream(keys) << script;
    Outcome r =
        unprivileged ? exec({"--replay", "-"}, true, keys) : exec({"--replay", keys.string()});
    r.snaps = parseSnaps(r.out);
    return r;
  }

  // Runs the program in the data directory with `args` (and `input` on
  // standard input).
  Outcome exec(const std::vector<std::string>& args, bool unprivileged = false,
               const fs::path& input = "/dev/null") {
    const std::string path = unprivileged
                                 ? programForAnyUser()
                                 : std::string(programUnderTest() ? programUnderTest() : "");
    EXPECT_FALSE(path.empty()) << "HTB_PROGRAM names the program under test";
    if (path.empty()) return {};
    const char* program = path.c_str();
    fs::path out = root_ / "out.txt", err = root_ / "err.txt";
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      int i = ::open(input.c_str(), O_RDONLY);
      ::dup2(i, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (::chdir(data_.c_str()) != 0) ::_exit(100);
      // The help file is looked for along PATH: only where the test says.
      ::setenv("PATH", searchPath_.c_str(), 1);
      for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
      if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(101);
      ::execv(program, argv.data());
      ::_exit(102);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::stringstream o, e;
    o << std::ifstream(out).rdbuf();
    e << std::ifstream(err).rdbuf();
    r.out = o.str();
    r.err = e.str();
    return r;
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(data_)) names.insert(e.path().filename());
    return names;
  }

  // The five files as a first run leaves them, and a water bill in them.
  void firstRun() {
    ASSERT_EQ(run("<Esc>").status, 0);
    WaterFile w;
    w.setLocation(rt::Env::posix(), data_.string());
    w.open();
    ASSERT_EQ(rt::errorCode(), 0);
    w.YEARE = 91;
    w.MONTH = 6;
    w.add();
    w.YEARE = 91;
    w.MONTH = 7;
    w.add();
    ASSERT_EQ(rt::errorCode(), 0);
  }

  fs::path root_, data_;
  std::string searchPath_ = "/nonexistent";
  // Variables set for the program (HOUSETALLYBOOK_PRINTER, for one).
  std::vector<std::pair<std::string, std::string>> env_;
};

}  // namespace replay_test
