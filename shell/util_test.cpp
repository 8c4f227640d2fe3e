// Start-up, run as the program itself on a virtual screen (--replay) in a
// temporary data directory.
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
#include "runtime/cp437.h"

namespace fs = std::filesystem;

namespace {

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

std::u32string decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    char32_t v = n == 1 ? b : n == 2 ? b & 0x1f : n == 3 ? b & 0x0f : b & 0x07;
    for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    out += v;
    i += n;
  }
  return out;
}

// Every snapshot in the program's output, checking each one's form.
std::vector<Snap> parseSnaps(const std::string& out) {
  std::vector<Snap> snaps;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.rfind("@screen beeps=", 0), 0u) << line;
    Snap s;
    s.header = line;
    for (int r = 0; r < 25 && std::getline(in, line); ++r) {
      s.rows.push_back(decode(line));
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

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("HTB_TEST_TMP");
    root_ = fs::path(base ? base : "/tmp") /
            ("startup-" + std::to_string(::getpid()) + "-" +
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
  // `unprivileged` drops root first, so that file modes apply.
  Outcome run(const std::string& script, bool unprivileged = false) {
    const char* program = std::getenv("HTB_PROGRAM");
    EXPECT_NE(program, nullptr) << "HTB_PROGRAM names the program under test";
    if (!program) return {};
    fs::path keys = root_ / "keys.txt", out = root_ / "out.txt", err = root_ / "err.txt";
    std::ofstream(keys) << script;
    if (unprivileged) {
      fs::permissions(root_, fs::perms::all);
      fs::permissions(keys, fs::perms::all);
    }
    pid_t pid = ::fork();
    if (pid == 0) {
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (::chdir(data_.c_str()) != 0) ::_exit(100);
      if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(101);
      ::execl(program, program, "--replay", keys.c_str(), static_cast<char*>(nullptr));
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
    r.snaps = parseSnaps(r.out);
    return r;
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(data_)) names.insert(e.path().filename());
    return names;
  }

  // The five files as a first run leaves them, and a water bill in them.
  void firstRun() {
    ASSERT_EQ(run("").status, 0);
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
};

TEST_F(StartUpTest, FirstRunCreatesTheFilesSilently) {
  Outcome r = run("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.snaps.size(), 1u);  // the program's end
  const Snap& s = r.snaps[0];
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
  Outcome r = run("");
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
    // Spoil the only copy of record 1 (after the 512-byte header): a hole
    // before record 2 is damage.
    std::fstream f(data_ / "WATER.DAT", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(512 + 16);
    f.write("\xff\xff\xff\xff", 4);
  }
  Outcome r = run("");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "ERROR IN BUILD: WATER.DAT: 36 INVALID DATA FILE\n");
  ASSERT_EQ(r.snaps.size(), 1u);
  const Snap& s = r.snaps[0];
  EXPECT_TRUE(s.blankRows(1, 24));
  EXPECT_EQ(s.row(25),
            std::string(25, ' ') + "REBUILDING KEY FILES FOR water" + std::string(25, ' '));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(s.attr(25, c), 0x70) << "column " << c;
}

TEST_F(StartUpTest, DamagedKeyFileStopsUntilEsc) {
  firstRun();
  fs::resize_file(data_ / "CABLE.K01", 100);
  Outcome r = run("<dump> <Enter> <dump> <Enter> <Esc>");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.snaps.size(), 3u);  // the stop, again after Enter, and the end
  for (const Snap& s : r.snaps) {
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
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.snaps.size(), 2u);
  for (const Snap& s : r.snaps)
    EXPECT_NE(s.row(11).find("'water: FILE OPENED READ-ONLY'"), std::string::npos) << s.row(11);
  // The files before it were opened normally: only water and cable are left.
  EXPECT_EQ(r.snaps[0].text(25, 32, 19), "OPENING FILE: water");
}

TEST_F(StartUpTest, InvalidDataFileIsFatal) {
  firstRun();
  fs::resize_file(data_ / "PHONE.DAT", 10);
  Outcome r = run("");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "ERROR IN OPEN: PHONE.DAT: 36 INVALID DATA FILE\n");
  ASSERT_EQ(r.snaps.size(), 1u);
}

TEST_F(StartUpTest, CtrlBreakOpensTheStopWindow) {
  firstRun();
  fs::resize_file(data_ / "CABLE.K01", 100);
  // At the cable stop: Ctrl-Break, Enter back to the stop, then Ctrl-Break
  // and Esc, which quits.
  Outcome r = run("<Ctrl-Break><dump><Enter><dump><Ctrl-Break><Esc>");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.snaps.size(), 3u);
  EXPECT_EQ(r.snaps[0].text(11, 35, 10), "Ctrl-Break");
  EXPECT_EQ(r.snaps[0].row(11).find('\''), std::string::npos);
  EXPECT_NE(r.snaps[1].row(11).find("'cable: INVALID KEY FILE'"), std::string::npos);
  EXPECT_EQ(r.snaps[2].text(11, 35, 10), "Ctrl-Break");
}

TEST_F(StartUpTest, BadScriptIsRefusedBeforeAnythingRuns) {
  Outcome r = run("12<Enter>\n  <Bogus>");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("2:3: unknown key name <Bogus>"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(files().empty());
}

}  // namespace
