// The printer as the console hosts it: bytes to a file, to PRN.TXT or to a
// command, its failures in the stop window and a Ctrl-Break while a job
// waits, with a virtual screen that answers each stop window with Enter and
// a temporary directory for the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform/keys.h"
#include "runtime/printing/printer.h"
#include "runtime/printing/printer_test_support.h"
#include "runtime/windows/console.h"
#include "testkit/files.h"
#include "testkit/screen_text.h"

namespace fs = std::filesystem;

namespace {

// Keeps the screen as it stood at each key read, and answers Enter: each
// read is one stop window.
class EnterTerminal : public rt::Terminal {
 public:
  void show(const rt::Screen&) override {}
  int readKey(const rt::Screen& screen) override {
    shown.push_back(screen);
    return rt::key::kEnter;
  }
  bool keyWaiting() override { return false; }
  void beep(int, int) override {}
  void finish(const rt::Screen&) override {}

  std::vector<rt::Screen> shown;
};

using testkit::cp437Rows;
using testkit::fileBytes;
using testkit::shows;
using testkit::writeFileBytes;

// Every byte value, 0 to 255.
std::string everyByte() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// A long run of varied bytes, past any buffering.
std::string longBytes(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) % 256);
  return s;
}

// Sends the bytes in pieces of `piece`.
void sendInPieces(const std::string& bytes, size_t piece) {
  for (size_t at = 0; at < bytes.size(); at += piece)
    rt::Printer::get().send(std::string_view(bytes).substr(at, piece));
}

constexpr const char* kPrompt = "Press Esc to quit program, Enter to continue";

// Runs in a fresh temporary directory as the current directory, with the
// printer setting and the screen put back afterwards.
class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    fs::current_path(dir_);
    rt::Console::install(&term_);
    rt::Screen& s = rt::Console::get().screen();
    s = rt::Screen();
    s.write(11, 1, std::string(80, '#'), 0x1E);
    s.showCursor(5, 6);
    before_ = s;
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    rt::Console::install(&term_);  // a test may have put a terminal of its own
  }

  void printTo(const std::string& setting) { ::setenv(rt::kPrinterVariable, setting.c_str(), 1); }
  // A command that writes what it reads to `file` in the temporary directory.
  std::string catTo(const std::string& file) { return "|cat > '" + (dir_ / file).string() + "'"; }

  // One job of these bytes, sent in pieces.
  void job(const std::string& bytes, size_t piece = 1000) {
    sendInPieces(bytes, piece);
    rt::Printer::get().endJob();
  }

  const std::vector<rt::Screen>& windows() const { return term_.shown; }

  printer_test::PrinterScratch scratch_{"printer"};
  const fs::path& dir_ = scratch_.dir();
  fs::path oldCwd_;
  EnterTerminal term_;
  rt::Screen before_;
};

// ---------------------------------------------------------------------------
// Where the bytes go

// The file keeps what it held; each job is appended, every byte value as
// it was sent, however the job is cut into pieces.
TEST_F(PrinterTest, AFileReceivesEveryByteAppended) {
  const fs::path out = dir_ / "out.prn";
  writeFileBytes(out, "before\n");
  printTo(out.string());
  const std::string first = everyByte() + everyByte();
  const std::string second = longBytes(100000, 1);
  job(first, 7);
  job(second, 3000);
  job(std::string(1, '\x1a'), 1);
  EXPECT_EQ(fileBytes(out), "before\n" + first + second + "\x1a");
  EXPECT_TRUE(windows().empty());
}

// Unset, the printer is PRN.TXT in the current directory, appended too.
TEST_F(PrinterTest, UnsetTheBytesGoToPrnTxt) {
  ::unsetenv(rt::kPrinterVariable);
  writeFileBytes(dir_ / "PRN.TXT", "old");
  job(everyByte());
  job("\r\n\f");
  EXPECT_EQ(fileBytes(dir_ / "PRN.TXT"), "old" + everyByte() + "\r\n\f");
  EXPECT_TRUE(windows().empty());
}

// Ending a job when none is open sends nothing, not even an empty file.
TEST_F(PrinterTest, NoJobNoFile) {
  printTo((dir_ / "out.prn").string());
  rt::Printer::get().endJob();
  EXPECT_FALSE(fs::exists(dir_ / "out.prn"));
  EXPECT_TRUE(windows().empty());
}

// A job is open from its first byte until endJob, which ends it once: the
// command runs until then, and a second endJob starts no other.
TEST_F(PrinterTest, AJobLastsFromItsFirstByteToEndJob) {
  printTo("|cat > '" + (dir_ / "tmp.").string() + "'$$; mv '" + (dir_ / "tmp.").string() + "'$$ '" +
          (dir_ / "done.").string() + "'$$");
  sendInPieces(longBytes(50000, 4), 1000);  // past the buffer: the command has some
  // The command cannot have ended: its input is still open.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string().rfind("done.", 0), 0u) << e.path();
  rt::Printer::get().endJob();
  rt::Printer::get().endJob();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("done.", 0), 0u) << names[0];
  EXPECT_EQ(fileBytes(dir_ / names[0]), longBytes(50000, 4));
  EXPECT_TRUE(windows().empty());
}

// A command receives its job's bytes on its standard input, one process
// for each job: each run writes its own file, named by its process id.
TEST_F(PrinterTest, ACommandRunsForEachJob) {
  printTo("|cat > '" + (dir_ / "job.").string() + "'$$");
  const std::vector<std::string> jobs = {everyByte(), longBytes(200000, 2), "x"};
  for (const std::string& j : jobs) job(j, 4096);
  std::vector<std::string> got;
  for (const auto& e : fs::directory_iterator(dir_)) got.push_back(fileBytes(e.path()));
  std::sort(got.begin(), got.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "x");
  EXPECT_EQ(got[1], everyByte());
  EXPECT_EQ(got[2], jobs[1]);
  EXPECT_TRUE(windows().empty());
}

// The job is delivered when it ends: the command has read it all and gone.
TEST_F(PrinterTest, TheCommandHasFinishedWhenTheJobEnds) {
  printTo("|cat > '" + (dir_ / "tmp").string() + "'; mv '" + (dir_ / "tmp").string() + "' '" +
          (dir_ / "done").string() + "'");
  job(longBytes(50000, 3));
  EXPECT_EQ(fileBytes(dir_ / "done"), longBytes(50000, 3));
  EXPECT_TRUE(windows().empty());
}

// What a command says on its standard error is no failure when it ends
// well, nor is what it writes on its standard output.
TEST_F(PrinterTest, ACommandThatSucceedsOpensNoWindow) {
  printTo("|echo note >&2; echo out; " + catTo("got").substr(1));
  job("abc");
  EXPECT_EQ(fileBytes(dir_ / "got"), "abc");
  EXPECT_TRUE(windows().empty());
}

// ---------------------------------------------------------------------------
// Failures

struct Failure {
  const char* what;
  std::string setting;  // "@" stands for the temporary directory
  std::string bytes;
  std::string shown;  // the window's message, from its opening apostrophe
};

std::vector<Failure> failures() {
  return {
      {"a file in a missing directory", "@/missing/out.prn", "abc",
       "'PRINTER: No such file or directory: "},
      {"a full disk", "/dev/full", "abc", "'PRINTER: No space left on device: /dev/full'"},
      {"a full disk, the job past the buffer", "/dev/full", longBytes(300000, 4),
       "'PRINTER: No space left on device: /dev/full'"},
      {"a command's error message", "|echo oops >&2; exit 3", "abc", "'PRINTER: oops'"},
      {"only the first line of the error", "|echo oops >&2; echo more >&2; exit 3", "abc",
       "'PRINTER: oops'"},
      {"a command that read the job, then failed", "|cat >/dev/null; echo oops >&2; exit 1",
       longBytes(100000, 5), "'PRINTER: oops'"},
      {"a command failing in silence", "|exit 3", "abc", "'PRINTER: command exited with status 3'"},
      {"a command killed", "|cat >/dev/null; kill -9 $$", longBytes(40000, 6), "'PRINTER: "},
      {"a command that takes no bytes", "|exit 0", longBytes(1000000, 7),
       "'PRINTER: command ended before it took the whole job'"},
      // Whether the command ends before or after a small job is written,
      // the job is not taken: the same failure either way.
      {"a command that ends at once", "|true", "abc",
       "'PRINTER: command ended before it took the whole job'"},
      {"a command that ends later, unread", "|sleep 0.2", "abc",
       "'PRINTER: command ended before it took the whole job'"},
      {"a command that takes part of the job", "|head -c 10 >/dev/null", longBytes(300000, 11),
       "'PRINTER: command ended before it took the whole job'"},
      {"a command that is not there", "|no-such-printer-command-here", "abc", "'PRINTER: "},
      {"a bar and no command", "|", longBytes(100000, 8),
       "'PRINTER: cannot be started: no command follows '|''"},
      {"a bar and blanks", "| \t ", "abc", "'PRINTER: cannot be started: no command follows '|''"},
  };
}

// Each failure shows in one stop window for the job, however many pieces
// the job has; Enter closes it, the screen is as it was, and the next job
// is printed.
TEST_F(PrinterTest, FailuresShowOnceForTheJob) {
  const fs::path good = dir_ / "good.prn";
  std::string delivered;
  for (Failure& f : failures()) {
    SCOPED_TRACE(f.what);
    if (f.setting[0] == '@') f.setting = dir_.string() + f.setting.substr(1);
    term_.shown.clear();
    printTo(f.setting);
    job(f.bytes, 1000);
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_TRUE(shows(windows()[0], f.shown)) << cp437Rows(windows()[0]);
    EXPECT_TRUE(shows(windows()[0], kPrompt));
    EXPECT_TRUE(rt::Console::get().screen() == before_);

    printTo(good.string());
    job(f.what);
    delivered += f.what;
    EXPECT_EQ(windows().size(), 1u);
  }
  EXPECT_EQ(fileBytes(good), delivered);
}

// The lines of message in the wide stop window (columns 5 to 76): its rows
// inside the frame, trimmed, but for blank ones and the prompt.
std::vector<std::string> messageLines(const rt::Screen& s) {
  std::vector<std::string> lines;
  for (int r = 1; r <= rt::kRows; ++r) {
    if (s.at(r, 5).ch != 0xBA) continue;  // not a row inside the frame
    std::string row;
    for (int c = 7; c <= 74; ++c) row.push_back(static_cast<char>(s.at(r, c).ch));
    const size_t a = row.find_first_not_of(' '), z = row.find_last_not_of(' ');
    if (a == std::string::npos || row.find("Press Esc") != std::string::npos) continue;
    lines.push_back(row.substr(a, z - a + 1));
  }
  return lines;
}

// A printer's reason is shown whole, wrapped at blanks over up to three
// lines of a wide window; only a reason longer than that is cut, with "...".
TEST_F(PrinterTest, ALongReasonIsShownWhole) {
  const std::string words =
      "the printer queue refused the job because the device is offline and "
      "its paper tray reports a jam near the rear door panel";
  std::string endless;
  for (int i = 0; i < 40; ++i) endless += "word" + std::to_string(i) + " ";
  struct Case {
    const char* what;
    std::string reason;
    std::vector<std::string> lines;
  } cases[] = {
      {"past the stop window's width",
       "sh: 1: no_such_printer_command_audit: not found",
       {"'PRINTER: sh: 1: no_such_printer_command_audit: not found'"}},
      {"two lines",
       words,
       {"'PRINTER: the printer queue refused the job because the device is",
        "offline and its paper tray reports a jam near the rear door panel'"}},
      {"longer than three lines", endless, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    term_.shown.clear();
    printTo("|echo '" + c.reason + "' >&2; exit 1");
    job("abc");
    ASSERT_EQ(windows().size(), 1u);
    std::vector<std::string> got = messageLines(windows()[0]);
    for (const std::string& line : got) EXPECT_LE(line.size(), 68u) << line;
    if (!c.lines.empty()) {
      EXPECT_EQ(got, c.lines) << cp437Rows(windows()[0]);
    } else {
      ASSERT_EQ(got.size(), 3u) << cp437Rows(windows()[0]);
      EXPECT_EQ(got[0].rfind("'PRINTER: word0 word1 ", 0), 0u);
      EXPECT_EQ(got[2].substr(got[2].size() - 3), "...");
    }
    EXPECT_TRUE(rt::Console::get().screen() == before_);
  }
}

// A failure belongs to its job: the next job that fails shows its own.
TEST_F(PrinterTest, EachFailingJobShowsItsWindow) {
  printTo("/dev/full");
  job("one");
  job("two");
  printTo("|exit 4");
  job("three");
  job("four");
  ASSERT_EQ(windows().size(), 4u);
  EXPECT_TRUE(shows(windows()[1], "'PRINTER: No space left on device: /dev/full'"));
  EXPECT_TRUE(shows(windows()[3], "'PRINTER: command exited with status 4'"));
}

// A command that stops reading halfway has the rest of its job dropped:
// what it read is what it got, and the job still ends with one window.
TEST_F(PrinterTest, TheRestOfAFailedJobIsDropped) {
  printTo("|head -c 1000 > '" + (dir_ / "got").string() + "'; exit 5");
  const std::string bytes = longBytes(500000, 8);
  job(bytes, 100);
  EXPECT_EQ(fileBytes(dir_ / "got"), bytes.substr(0, 1000));
  ASSERT_EQ(windows().size(), 1u);
  EXPECT_TRUE(shows(windows()[0], "'PRINTER: command exited with status 5'"));
}

// A printer whose reader has gone is a write error in the window, not a
// signal that ends the program, whatever the program did with SIGPIPE:
// a pipe named as the file, and a command. Each runs in a child process,
// which ends with status 0 only when one window showed.
TEST_F(PrinterTest, AReaderGoneIsAFailureNotASignal) {
  EXPECT_EXIT(
      {
        ::signal(SIGPIPE, SIG_DFL);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) std::_Exit(2);
        printTo("/proc/self/fd/" + std::to_string(fds[1]));
        rt::Printer::get().send("abc");
        ::close(fds[0]);
        ::close(fds[1]);
        rt::Printer::get().endJob();
        std::_Exit(windows().size() == 1 && shows(windows()[0], "'PRINTER: ") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ::signal(SIGPIPE, SIG_DFL);
        printTo("|exit 0");
        sendInPieces(longBytes(1000000, 9), 10000);
        rt::Printer::get().endJob();
        std::_Exit(windows().size() == 1 && shows(windows()[0], "'PRINTER: ") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Waiting for the printer

// Types `before` and a Ctrl-Break the first time the program looks at the
// keyboard (here only a job waiting for its printer looks), then answers
// the window that opens with `answer`, running `onAnswer` as it does.
class BreakTerminal : public rt::Terminal {
 public:
  explicit BreakTerminal(int answer, std::function<void()> onAnswer = {},
                         std::vector<int> before = {})
      : answer_(answer), onAnswer_(std::move(onAnswer)), before_(std::move(before)) {}
  void show(const rt::Screen&) override {}
  bool keyWaiting() override { return !typed_; }
  int readKey(const rt::Screen& screen) override {
    if (next_ < before_.size()) return before_[next_++];
    if (!typed_) {
      typed_ = true;
      return rt::key::kCtrlBreak;
    }
    shown.push_back(screen);
    if (onAnswer_) onAnswer_();
    return answer_;
  }
  void beep(int, int) override {}
  void finish(const rt::Screen&) override {}

  std::vector<rt::Screen> shown;

 private:
  int answer_;
  std::function<void()> onAnswer_;
  std::vector<int> before_;
  size_t next_ = 0;
  bool typed_ = false;
};

// Reads `fd` to its end, on a thread of its own; the descriptor is made
// blocking first.
class Drain {
 public:
  explicit Drain(int fd) : fd_(fd) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    thread_ = std::thread([this] {
      char buf[8192];
      ssize_t n;
      while ((n = ::read(fd_, buf, sizeof buf)) > 0) got_.append(buf, static_cast<size_t>(n));
    });
  }
  ~Drain() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  const std::string& got() {
    thread_.join();
    return got_;
  }

 private:
  int fd_;
  std::string got_;
  std::thread thread_;
};

// The test's own descriptors (the death test's pipe, for one) close as a
// command starts: a command left running must not keep the test waiting.
void keepFromCommands() {
  for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// A printer that keeps its job waiting: a command that does not end or
// never reads, a pipe with no reader or whose reader does not read, a
// command that writes its errors without end. A Ctrl-Break typed meanwhile
// opens its window at once, and Esc there ends the program with status 0,
// long before the command would have ended (in a child process, which
// fails with another status when the job ends instead, or the window is
// not the Ctrl-Break one).
TEST_F(PrinterTest, CtrlBreakAndEscEndAProgramWaitingForItsPrinter) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string setting;
    std::string bytes;
    bool reader;  // the pipe has a reader that does not read
  } cases[] = {
      {"a command that does not end", "|sleep 25", "abc", false},
      {"a command that never reads", "|sleep 25", longBytes(1000000, 10), false},
      {"a command writing its errors without end", "|yes oops >&2", "abc", false},
      {"a pipe with no reader", fifo.string(), "abc", false},
      {"a pipe whose reader does not read", fifo.string(), longBytes(1000000, 11), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    printTo(c.setting);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
          if (c.reader && ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) < 0) std::_Exit(5);
          keepFromCommands();
          BreakTerminal keys(rt::key::kEsc, [&keys] {
            if (!shows(keys.shown.back(), "Ctrl-Break")) std::_Exit(3);
          });
          rt::Console::install(&keys);
          job(c.bytes);
          std::_Exit(4);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  }
}

// Enter in the window goes on waiting: the job is delivered whole once the
// printer takes it (the command goes on when the window has opened; the
// pipe's reader appears, or starts reading, then), and the screen is as it
// was.
TEST_F(PrinterTest, EnterAfterCtrlBreakGoesOnWaiting) {
  const fs::path fifo = dir_ / "fifo", go = dir_ / "go";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string small = longBytes(5000, 12), large = longBytes(1000000, 13);
  // Waits for `go`, 5 seconds at most.
  const std::string waitForGo = "i=0; while [ ! -e '" + go.string() +
                                "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done";
  const std::string take = catTo("got").substr(1);
  struct Case {
    const char* what;
    std::string setting;
    const std::string& bytes;
    enum { kCommand, kNoReader, kIdleReader } printer;
  } cases[] = {
      {"a command that has not ended", "|" + take + "; " + waitForGo, small, Case::kCommand},
      {"a command that has not read", "|" + waitForGo + "; " + take, large, Case::kCommand},
      {"a pipe with no reader", fifo.string(), small, Case::kNoReader},
      {"a pipe whose reader has not read", fifo.string(), large, Case::kIdleReader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(go);
    fs::remove(dir_ / "got");
    printTo(c.setting);
    int reader = -1;
    if (c.printer == Case::kIdleReader)
      reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::optional<Drain> drain;
    BreakTerminal keys(rt::key::kEnter, [&] {
      writeFileBytes(go, "");
      if (c.printer == Case::kNoReader)
        reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (reader >= 0) drain.emplace(reader);
    });
    rt::Console::install(&keys);
    job(c.bytes);
    ASSERT_EQ(keys.shown.size(), 1u);
    EXPECT_TRUE(shows(keys.shown[0], "Ctrl-Break")) << cp437Rows(keys.shown[0]);
    EXPECT_TRUE(shows(keys.shown[0], kPrompt));
    EXPECT_TRUE(rt::Console::get().screen() == before_);
    ASSERT_EQ(drain.has_value(), c.printer != Case::kCommand);
    const std::string got = drain ? drain->got() : fileBytes(dir_ / "got");
    EXPECT_EQ(got.size(), c.bytes.size());
    EXPECT_TRUE(got == c.bytes);
  }
}

// Keys typed before the Ctrl-Break do not hide it: the window opens, and
// the keys are kept, in order, for the screen that reads next.
TEST_F(PrinterTest, CtrlBreakBehindOtherKeysIsNoticed) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  printTo(fifo.string());
  std::optional<Drain> drain;
  BreakTerminal keys(
      rt::key::kEnter,
      [&] { drain.emplace(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)); },
      {rt::key::kEsc, 'x'});
  rt::Console::install(&keys);
  job("abc");
  ASSERT_EQ(keys.shown.size(), 1u);
  EXPECT_TRUE(shows(keys.shown[0], "Ctrl-Break")) << cp437Rows(keys.shown[0]);
  ASSERT_TRUE(drain.has_value());
  EXPECT_EQ(drain->got(), "abc");
  EXPECT_EQ(rt::Console::get().readKey(), rt::key::kEsc);
  EXPECT_EQ(rt::Console::get().readKey(), 'x');
}

// A command may write as much on its standard error as it likes, before
// it reads its input or while: it is read as it comes, so the command never
// waits on it; only its first few KiB are kept, in memory, for the reason
// (in a child process whose files may not grow past 1 MB, and whose peak
// memory is measured).
TEST_F(PrinterTest, ACommandsErrorsAreReadNotKept) {
  const fs::path whole = dir_ / "whole";
  printTo("|printf 'out of paper\\n' >&2; head -c 64000000 /dev/zero >&2 && : > '" +
          whole.string() + "'; cat > /dev/null; exit 3");
  auto child = [&] {
    auto peakKb = [] {
      std::ifstream in("/proc/self/status");
      for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
      return -1L;
    };
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = peakKb();
    const rlimit small{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &small);
    job(longBytes(1000000, 14));
    const long grown = peakKb() - before;
    if (windows().size() != 1 || !shows(windows()[0], "'PRINTER: out of paper'")) {
      std::fprintf(stderr, "windows: %zu\n", windows().size());
      if (!windows().empty()) std::fprintf(stderr, "%s", cp437Rows(windows()[0]).c_str());
      std::_Exit(1);
    }
    if (!fs::exists(whole)) std::_Exit(2);
    std::fprintf(stderr, "grown %ld KiB\n", grown);
    std::_Exit(grown >= 0 && grown < 16 * 1024 ? 0 : 3);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "grown");
}

}  // namespace
