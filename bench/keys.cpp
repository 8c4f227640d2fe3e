// A key to the last byte of its answer, in a pty: the real program on an
// 80x25 pseudo-terminal (TERM=xterm-256color, no COLORTERM: 16 colours,
// UTF-8) over the bench's gas files of 1,000 and 1,000,000 bills. Each key
// is written to the pty and timed from its write() to the last byte the
// program sends back for it. Beside the figures, the pty's own floor: one
// byte echoed by a trivial raw-mode program (htb_bench --echo-floor) in the
// same pty setup, timed the same way, one echo after each key timed, so
// that a figure and its floor share the machine's moods.
// HTB_BENCH_KEYS_PROGRAM names another build of the program to time in its
// place (an older one, to compare; or a wrapper that counts its system
// calls).
//
// The answer to a key has ended when nothing more comes for kQuietMs. The
// program answers a key with one frame, written as it waits for the next
// key; the pty hands a frame over in pieces microseconds apart. A gap of
// kQuietMs inside one answer would alone be ten times the target of 1 ms,
// so an answer cut there could not be one that meets it; and bytes that
// arrive after an answer was taken to have ended (a frame painted late, by
// a timer) are counted as late, and any late byte makes the figure MISS.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench.h"

namespace bench {
namespace {

constexpr int kSamples = 200;  // keys timed for each figure
constexpr int kQuietMs = 10;
constexpr int kFirstByteMs = 3000;  // a timed key unanswered this long: the keys went astray
constexpr int kStartMs = 200;       // the quiet that ends the program's start-up
constexpr double kP95Limit = 1000;  // µs
constexpr double kFloorRatio = 1.5;

// The keys as xterm sends them in the modes the program sets (cursor keys
// in normal mode, modifyOtherKeys). Esc goes as the kitty protocol's
// CSI 27 u, which needs no lone-Esc delay; the program reads it as Esc.
constexpr std::string_view kDown = "\x1b[B", kPgDn = "\x1b[6~", kCtrlPgDn = "\x1b[6;5~",
                           kCtrlPgUp = "\x1b[5;5~", kIns = "\x1b[2~", kEnter = "\r",
                           kEsc = "\x1b[27u";

double p95(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(v.size())));
  return v[std::max<size_t>(rank, 1) - 1];
}

// A program on the master side of a new pty, 80x25.
class PtyChild {
 public:
  // argv[0] is run; `dir` is its working directory.
  PtyChild(std::vector<std::string> argv, const std::string& dir) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::fflush(nullptr);
    pid_ = ::forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ < 0) die(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) {
      ::setenv("TERM", "xterm-256color", 1);
      ::unsetenv("COLORTERM");
      ::unsetenv("LC_ALL");
      ::unsetenv("LC_CTYPE");
      ::setenv("LANG", "C.UTF-8", 1);
      ::unsetenv("ESCDELAY");
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  }
  ~PtyChild() { stop(); }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  struct Answer {
    double seconds = 0;  // from the write to the last byte; 0 when none came
    size_t bytes = 0;
  };

  // Writes `key` and reads its answer: the first byte within firstMs, then
  // until kQuietMs pass without one, or until `whole` bytes came (an answer
  // of known length). Bytes already waiting before the write are late ones
  // of the answer before.
  Answer key(std::string_view key, int firstMs, size_t whole = SIZE_MAX) {
    late_ += drain();
    Answer a;
    const double t0 = now();
    for (size_t done = 0; done < key.size();) {
      const ssize_t w = ::write(fd_, key.data() + done, key.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) die(std::string("write to the pty: ") + std::strerror(errno));
      done += static_cast<size_t>(w);
    }
    double last = 0;
    int wait = firstMs;
    for (;;) {
      const size_t got = readFor(wait);
      if (got == 0) break;
      last = now();
      a.bytes += got;
      if (a.bytes >= whole) break;
      wait = kQuietMs;
    }
    if (a.bytes > 0) a.seconds = last - t0;
    return a;
  }

  // A key whose time is not taken (bringing the program back to a state).
  void untimed(std::string_view k) { key(k, 500); }

  // Reads until `quietMs` pass without a byte; the bytes read.
  size_t rest(int quietMs) {
    size_t n = 0;
    while (size_t got = readFor(quietMs)) n += got;
    return n;
  }

  size_t late() const { return late_; }

  // Waits for the program's end (it was told to end), at most a second,
  // then ends it.
  int stop() {
    if (pid_ <= 0) return 0;
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      rest(10);
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      rest(50);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      status = -1;
    }
    ::close(fd_);
    fd_ = -1;
    return status;
  }

 private:
  // What one read gets once poll says there is something, within timeoutMs.
  size_t readFor(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
      const int n = ::poll(&p, 1, timeoutMs);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      break;
    }
    char buf[8192];
    for (;;) {
      const ssize_t r = ::read(fd_, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      return r > 0 ? static_cast<size_t>(r) : 0;  // EIO: the program has ended
    }
  }

  size_t drain() {
    size_t n = 0;
    while (size_t got = readFor(0)) n += got;
    return n;
  }

  int fd_ = -1;
  pid_t pid_ = -1;
  size_t late_ = 0;
};

struct Series {
  std::string name;
  std::vector<double> us;  // each key's time
  std::vector<double> bytes;
  std::vector<double> floorUs;  // the echo timed after each key
  size_t late = 0;
};

// The floor's program, in a pty of its own.
class Echo {
 public:
  Echo() : p_({"/proc/self/exe", "--echo-floor"}, "/") { p_.rest(kStartMs); }
  ~Echo() {
    p_.untimed("q");
    p_.stop();
  }
  // One byte there and back, in µs.
  double sample() {
    const PtyChild::Answer a = p_.key("x", kFirstByteMs, 1);
    if (a.bytes == 0) die("keys in a pty: the echo program does not answer");
    return a.seconds * 1e6;
  }

 private:
  PtyChild p_;
};

// Times `key` into s, dying when it is not answered, then an echo.
void timed(PtyChild& p, std::string_view key, Series& s, Echo& echo) {
  const PtyChild::Answer a = p.key(key, kFirstByteMs);
  if (a.bytes == 0) die("keys in a pty: no answer to a key of \"" + s.name + "\"");
  s.us.push_back(a.seconds * 1e6);
  s.bytes.push_back(static_cast<double>(a.bytes));
  s.floorUs.push_back(echo.sample());
}

// The program over the GAS.DAT in dir: every figure's keys, from the main
// menu and back to it, then Esc ends it.
std::vector<Series> programSamples(const std::string& dir, Echo& echo) {
  std::vector<Series> out;
  const char* other = std::getenv("HTB_BENCH_KEYS_PROGRAM");
  PtyChild p({other != nullptr && *other != '\0' ? other : HTB_BENCH_PROGRAM}, dir);
  if (p.rest(kStartMs) == 0) die("keys in a pty: the program shows nothing");
  p.untimed(kEnter);  // main menu: Select Utility; the utility menu opens on Gas

  auto series = [&](const char* name) -> Series& {
    out.push_back({name, {}, {}, {}, p.late()});
    return out.back();
  };
  auto done = [&](Series& s) { s.late = p.late() - s.late; };

  {
    Series& s = series("Enter opening the list");
    for (int i = 0; i < kSamples; ++i) {
      timed(p, kEnter, s, echo);
      p.untimed(kEsc);  // back to the utility menu
    }
    done(s);
  }
  p.untimed(kEnter);  // the list, its bar on row 1
  {
    Series& s = series("Down inside the list");
    while (static_cast<int>(s.us.size()) < kSamples) {
      for (int row = 1; row < 12 && static_cast<int>(s.us.size()) < kSamples; ++row)
        timed(p, kDown, s, echo);
      p.untimed(kCtrlPgUp);  // the first page, the bar on row 1
    }
    done(s);
  }
  {
    Series& s = series("Down on the list's last row");
    for (int row = 1; row < 12; ++row) p.untimed(kDown);
    for (int i = 0; i < kSamples; ++i) timed(p, kDown, s, echo);
    done(s);
    p.untimed(kCtrlPgUp);
  }
  {
    Series& s = series("PgDn");
    for (int i = 0; i < kSamples; ++i) {
      if (i > 0 && i % 40 == 0) p.untimed(kCtrlPgUp);  // 40 pages fit in 1,000 bills
      timed(p, kPgDn, s, echo);
    }
    done(s);
    p.untimed(kCtrlPgUp);
  }
  {
    Series& s = series("Ctrl-PgDn");
    for (int i = 0; i < kSamples; ++i) {
      timed(p, kCtrlPgDn, s, echo);
      p.untimed(kCtrlPgUp);
    }
    done(s);
  }
  {
    Series& s = series("Ins opening the form");
    for (int i = 0; i < kSamples; ++i) {
      timed(p, kIns, s, echo);
      p.untimed(kEsc);  // the first field unchanged: the form is left
    }
    done(s);
  }
  p.untimed(kIns);
  {
    Series& s = series("a digit typed");
    for (int i = 0; i < kSamples; ++i) {
      timed(p, "5", s, echo);
      p.untimed(kEsc);  // the field's change undone
    }
    done(s);
  }
  p.untimed("5");
  p.untimed("0");
  {
    Series& s = series("Enter to the next field");
    for (int i = 0; i < kSamples; ++i) {
      timed(p, kEnter, s, echo);
      p.untimed(kEsc);  // the next field unchanged: back to the first
    }
    done(s);
  }
  // Out of the form (its change undone, then left), the list, the utility
  // menu and the main menu: the program ends.
  for (int i = 0; i < 4; ++i) p.untimed(kEsc);
  if (p.stop() != 0) die("keys in a pty: the program did not end on Esc from the main menu");
  return out;
}

}  // namespace

int echoFloor() {
  termios t;
  if (::tcgetattr(STDIN_FILENO, &t) != 0) return 1;
  ::cfmakeraw(&t);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return 1;
  char c;
  while (::read(STDIN_FILENO, &c, 1) == 1 && c != 'q')
    if (::write(STDOUT_FILENO, &c, 1) != 1) return 1;
  return 0;
}

int benchKeys(const std::string& smallDir, const std::string& smallName, const std::string& bigDir,
              const std::string& bigName) {
  std::vector<Series> small, big;
  {
    Echo echo;
    small = programSamples(smallDir, echo);
    big = programSamples(bigDir, echo);
  }
  std::vector<double> floorUs;
  for (const auto* sizes : {&small, &big})
    for (const Series& s : *sizes)
      floorUs.insert(floorUs.end(), s.floorUs.begin(), s.floorUs.end());

  std::printf(
      "\nKeys in a pty (the real program, 80x25, TERM=xterm-256color, 16 colours, UTF-8; %d keys\n"
      "a figure, each from its write to the last byte of its answer, which ends when %d ms\n"
      "pass without one; an echo timed after each, the figure's floor)\n",
      kSamples, kQuietMs);
  figure("floor: one byte echoed, raw mode (median)", median(floorUs), "us",
         fmt("(95th %.0f; %zu echoes)", p95(floorUs), floorUs.size()));
  int missed = 0, targets = 0;
  for (const auto* sizes : {&small, &big}) {
    const char* bills = (sizes == &small ? smallName : bigName).c_str();
    for (const Series& s : *sizes) {
      const double med = median(s.us), high = p95(s.us), floorMedian = median(s.floorUs);
      std::printf("  %s, %s\n", s.name.c_str(), bills);
      verdictContext(s.name + ", " + bills);
      figure("  median", med, "us",
             fmt("(95th %.0f; %.0f B written a key, median; floor %.0f%s)", high, median(s.bytes),
                 floorMedian, s.late ? fmt("; %zu LATE bytes", s.late).c_str() : ""));
      targets += 2;
      missed += printTarget("  95th percentile", high, kP95Limit, "us") && s.late == 0 ? 0 : 1;
      missed += printTarget("  median / floor", med / floorMedian, kFloorRatio, "x") ? 0 : 1;
    }
  }
  verdictContext("");
  std::printf("  %d key targets, %d missed\n", targets, missed);
  return missed;
}

}  // namespace bench
