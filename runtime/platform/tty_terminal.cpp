#include "runtime/platform/tty_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "runtime/base/text.h"
#include "runtime/platform/keys.h"

namespace rt {
namespace {

// Sent on taking the terminal: the alternate screen, cursor hidden, no
// autowrap (the renderer writes the bottom-right cell without scrolling),
// the keypad in application mode (DECKPAM: keypad Enter sends ESC O M, not
// LF), xterm modifyOtherKeys level 2, kitty keyboard flags 1 pushed, the
// plain pen, a cleared screen, the hidden cursor at the top left (where
// every frame leaves it: xterm and st lose the normal screen's text when a
// resize finds it on the alternate screen's last row).
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b=\x1b[>4;2m\x1b[>1u\x1b[0m\x1b[2J\x1b[H";
// Sent on giving it back. CAN first: a signal may have cut a frame short in
// the middle of a sequence, and CAN ends it. The kitty flags are zeroed
// before they are popped, as some terminals keep them otherwise. The keypad
// goes back to numeric mode (DECKPNM).
constexpr char kLeave[] = "\x18\x1b[=0;1u\x1b[<u\x1b[>4m\x1b>\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// What the signal handlers share with the terminal object. The settings are
// written before the terminal is first entered and read only by entering
// and leaving.
termios g_saved;                     // as found at entry, put back on leaving
termios g_raw;                       // while the program has the terminal
std::atomic<bool> g_owned{false};    // a TtyTerminal exists
std::atomic<bool> g_entered{false};  // the terminal is in the program's modes
std::atomic<int> g_wakeWrite{-1};    // the self-pipe: a resize or resume
std::atomic<bool> g_woken{false};    // set before the self-pipe is written
std::atomic<pid_t> g_writer{0};      // the thread writing a frame; 0: none
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free,
              "the signal handlers use these");

// Signals after which the program ends: the terminal is given back first.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV,
                               SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Signals a program given an ignored disposition keeps ignoring (nohup).
constexpr int kIgnorable[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction g_previous[NSIG];
bool g_installed[NSIG];

void writeAll(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; nothing more can be shown
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Writes for the program, not for a signal handler: nothing once the
// terminal has been given back. A handler that gives it back on another
// thread waits for the write to end, so that nothing follows its leave
// sequence.
void writeOut(const std::string& s) {
  if (s.empty()) return;
  static thread_local const pid_t self = ::gettid();
  g_writer.store(self);
  if (g_entered.load()) writeAll(s.data(), s.size());
  g_writer.store(0);
}

// Async-signal-safe. Waits, for a second at most, while another thread
// writes a frame.
void waitForWriter() {
  const pid_t self = ::gettid();
  for (int i = 0; i < 1000; ++i) {
    const pid_t writer = g_writer.load();
    if (writer == 0 || writer == self) return;
    const timespec ms{0, 1000000};
    ::nanosleep(&ms, nullptr);
  }
}

// The flag asks the program's threads for a redraw; the byte in the
// self-pipe wakes the one waiting for keys.
void wake() {
  int fd = g_wakeWrite.load();
  if (fd < 0) return;
  g_woken.store(true);
  char b = 'w';
  ssize_t ignored = ::write(fd, &b, 1);  // a full pipe already holds a wakeup
  (void)ignored;
}

// Async-signal-safe, like restoreTerminalNow().
void enterNow() {
  if (!g_owned.load() || g_entered.exchange(true)) return;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_raw);
  writeAll(kEnter, sizeof kEnter - 1);
}

void unblockSignal(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void onEndSignal(int sig, siginfo_t* info, void*) {
  int savedErrno = errno;
  restoreTerminalNow();
  ::sigaction(sig, &g_previous[sig], nullptr);
  // A fault raised by an instruction happens again when the handler
  // returns, now under the earlier action (a sanitizer's handler sees the
  // real fault). A signal that was sent is sent again.
  bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) &&
               info != nullptr && info->si_code > 0;
  if (!fault) {
    unblockSignal(sig);
    ::raise(sig);
  }
  errno = savedErrno;
}

void onStop(int) {
  int savedErrno = errno;
  restoreTerminalNow();
  struct sigaction stop = {}, mine;
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &mine);
  unblockSignal(SIGTSTP);
  // Stops here until SIGCONT. In an orphaned process group the kernel drops
  // the stop, and the terminal is taken again at once.
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &mine, nullptr);
  enterNow();
  wake();
  errno = savedErrno;
}

void onContinue(int) {
  int savedErrno = errno;
  enterNow();
  wake();
  errno = savedErrno;
}

void onResize(int) {
  int savedErrno = errno;
  wake();
  errno = savedErrno;
}

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndSignals) sigaddset(&set, sig);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

void install(int sig, void (*handler)(int), void (*action)(int, siginfo_t*, void*)) {
  struct sigaction sa = {};
  // One handler at a time, so that their writes never interleave.
  sa.sa_mask = handledSignals();
  if (action) {
    sa.sa_sigaction = action;
    sa.sa_flags = SA_SIGINFO;
  } else {
    sa.sa_handler = handler;
    sa.sa_flags = SA_RESTART;
  }
  ::sigaction(sig, nullptr, &g_previous[sig]);
  for (int ignorable : kIgnorable)
    if (sig == ignorable && g_previous[sig].sa_handler == SIG_IGN) return;
  ::sigaction(sig, &sa, nullptr);
  g_installed[sig] = true;
}

void installHandlers() {
  for (int sig : kEndSignals) install(sig, nullptr, onEndSignal);
  install(SIGTSTP, onStop, nullptr);
  install(SIGCONT, onContinue, nullptr);
  install(SIGWINCH, onResize, nullptr);
}

void removeHandlers() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (g_installed[sig]) {
      ::sigaction(sig, &g_previous[sig], nullptr);
      g_installed[sig] = false;
    }
}

// Keeps the handled signals off this thread while it changes the shared
// state.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set = handledSignals();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

termios rawOf(termios t) {
  // ICRNL off: Enter arrives as CR, apart from Ctrl-J. IXON off: Ctrl-Q and
  // Ctrl-S arrive as keys.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  // The bytes sent go out unchanged.
  t.c_oflag &= ~OPOST;
  // No echo, no line editing; ISIG off: Ctrl-C arrives as byte 3, which the
  // decoder makes Ctrl-Break, and Ctrl-Z and Ctrl-\ as keys too.
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool colourtermIsTruecolor() {
  const char* c = std::getenv("COLORTERM");
  return c != nullptr && (std::strcmp(c, "truecolor") == 0 || std::strcmp(c, "24bit") == 0);
}

// "UTF-8", "utf8" and the like, inside a character set's or a locale's name.
bool namesUtf8(const char* name) {
  std::string folded;
  for (const char* p = name; *p != '\0'; ++p)
    if (*p != '-' && *p != '_') folded += lowered(*p);
  return folded.find("utf8") != std::string::npos;
}

}  // namespace

// The locale is looked up without being set for the whole program,
// whose character handling stays that of the C locale. A locale that is not
// installed is judged by its name. A name that says UTF-8, and C or POSIX,
// answer without loading the locale's files, which costs more than a
// one-year chart takes to read its bills.
bool localeIsUtf8() {
  const char* name = "";
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (namesUtf8(name)) return true;
  if (*name == '\0' || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return false;
  if (locale_t l = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
    const bool utf8 = namesUtf8(::nl_langinfo_l(CODESET, l));
    ::freelocale(l);
    return utf8;
  }
  return false;
}

void restoreTerminalNow() {
  if (!g_entered.exchange(false)) return;
  waitForWriter();
  writeAll(kLeave, sizeof kLeave - 1);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
}

TtyTerminal::TtyTerminal()
    : truecolor_(colourtermIsTruecolor()),
      utf8_(localeIsUtf8()),
      painter_(Renderer(truecolor_, utf8_)) {
  if (!::isatty(STDIN_FILENO)) throw std::runtime_error("standard input is not a terminal");
  if (!::isatty(STDOUT_FILENO)) throw std::runtime_error("standard output is not a terminal");
  termios found;
  if (::tcgetattr(STDIN_FILENO, &found) != 0)
    throw std::runtime_error(std::string("cannot read the terminal settings: ") +
                             std::strerror(errno));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  if (g_owned.exchange(true)) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("the terminal is already taken");
  }
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
  g_woken.store(false);
  SignalsHeld held;
  g_saved = found;
  g_raw = rawOf(found);
  g_wakeWrite.store(wakeWrite_);
  installHandlers();
  enterNow();
  measureLocked();  // alone so far: no lock needed
  lastByte_ = Clock::now();
  // Started while the handled signals are held, the thread keeps those
  // sent from outside held: their handlers run on the program's threads.
  // Without it, screens are written when the program next waits or looks
  // for keys.
  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (timerFd_ >= 0) {
    try {
      painting_ = std::thread([this] { paintWhenDue(); });
    } catch (const std::system_error&) {
      ::close(timerFd_);
      timerFd_ = -1;
    }
  }
}

TtyTerminal::~TtyTerminal() { finish(Screen()); }

void TtyTerminal::finish(const Screen&) {
  if (finished_) return;
  finished_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    if (timerFd_ >= 0) setTimerLocked(Clock::time_point{});  // at once
  }
  if (painting_.joinable()) painting_.join();
  if (timerFd_ >= 0) ::close(timerFd_);
  timerFd_ = -1;
  SignalsHeld held;
  removeHandlers();
  restoreTerminalNow();
  g_wakeWrite.store(-1);
  ::close(wakeRead_);
  ::close(wakeWrite_);
  wakeRead_ = wakeWrite_ = -1;
  g_owned.store(false);
}

void TtyTerminal::show(const Screen& screen) {
  if (finished_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  wantLocked(screen, true);
}

void TtyTerminal::wantLocked(const Screen& screen, bool mayWait) {
  const Clock::time_point now = Clock::now();
  const bool waited = painter_.waiting();
  painter_.want(screen, now);
  takeWakeupsLocked();
  if (redraw_ || painter_.due(now)) {
    paintLocked();
  } else if (mayWait && !waited && painter_.waiting() && timerFd_ >= 0) {
    setTimerLocked(painter_.dueAt());
  }
}

int TtyTerminal::showAndReadKey(const Screen& screen) {
  if (!finished_) {
    std::lock_guard<std::mutex> lock(mutex_);
    // readKey() writes the screen before it waits, unless a key typed ahead
    // is taken at once: only then may the screen be left waiting, and only
    // then is the painting thread's timer set.
    wantLocked(screen, breakHeld_ || decoder_.hasKey());
  }
  return readKey(screen);
}

void TtyTerminal::takeWakeupsLocked() {
  if (g_woken.exchange(false)) redraw_ = true;
}

void TtyTerminal::setTimerLocked(Clock::time_point at) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
  itimerspec due{};
  due.it_value.tv_sec = static_cast<time_t>(ns.count() / 1000000000);
  due.it_value.tv_nsec = static_cast<long>(ns.count() % 1000000000);
  // A zero time would clear the timer: the earliest time there is instead.
  if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0) due.it_value.tv_nsec = 1;
  ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &due, nullptr);
  timerSet_ = true;
}

void TtyTerminal::clearTimerLocked() {
  if (!timerSet_) return;
  const itimerspec off{};
  ::timerfd_settime(timerFd_, 0, &off, nullptr);
  timerSet_ = false;
}

void TtyTerminal::measureLocked() {
  redraw_ = false;
  winsize ws;
  // A terminal that reports no size (0x0) is taken to be large enough.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
  } else {
    rows_ = kRows;
    cols_ = kCols;
  }
  tooSmall_ = rows_ < kRows || cols_ < kCols;
  painter_.lost();
  tooSmallShown_ = false;
}

void TtyTerminal::paintLocked() {
  takeWakeupsLocked();
  if (redraw_) measureLocked();
  if (tooSmall_) {
    if (!tooSmallShown_) showTooSmall();
    painter_.lost();  // nothing waits: the screen is drawn in full once it fits
  } else {
    writeOut(painter_.paint());
  }
  if (!stopping_) clearTimerLocked();
}

void TtyTerminal::paintIfNeeded(bool force) {
  if (finished_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  takeWakeupsLocked();
  if (redraw_ || (painter_.waiting() && (force || painter_.due(Clock::now())))) paintLocked();
}

void TtyTerminal::paintWhenDue() {
  // A fault of this thread's own is handled here (a blocked one would end
  // the program without giving the terminal back).
  sigset_t faults;
  sigemptyset(&faults);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaddset(&faults, sig);
  pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
  for (;;) {
    uint64_t expirations;
    if (::read(timerFd_, &expirations, sizeof expirations) < 0) {
      if (errno == EINTR) continue;
      return;  // no timer: screens wait for the program's next look at the keys
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    timerSet_ = false;
    if (painter_.due(Clock::now())) {
      paintLocked();
    } else if (painter_.waiting()) {
      setTimerLocked(painter_.dueAt());
    }
  }
}

void TtyTerminal::showTooSmall() {
  std::string text = "Please make the terminal at least " + std::to_string(kCols) + " columns by " +
                     std::to_string(kRows) + " rows (now " + std::to_string(cols_) + "x" +
                     std::to_string(rows_) + ")";
  std::string out = "\x1b[0m\x1b[2J\x1b[?25l";
  // Word-wrapped to the width there is, from the top left.
  int row = 1;
  size_t at = 0;
  while (at < text.size() && row <= rows_) {
    size_t end = at + static_cast<size_t>(cols_);
    if (end >= text.size()) {
      end = text.size();
    } else {
      size_t blank = text.rfind(' ', end);
      if (blank != std::string::npos && blank > at) end = blank;
    }
    out += "\x1b[" + std::to_string(row++) + ";1H" + text.substr(at, end - at);
    at = end;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  out += "\x1b[H";  // the hidden cursor waits at the top left, as after a frame
  writeOut(out);
  tooSmallShown_ = true;
}

bool TtyTerminal::readInput(int timeoutMs) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  int n = ::poll(fds, 2, timeoutMs);
  if (n == 0) {
    // Nothing waited: a look made now stands for the next ones a moment
    // after (a report looks between its lines).
    drained_ = !decoder_.pending();
    if (drained_) drainedAt_ = Clock::now();
    return false;
  }
  if (n < 0) return true;  // a signal: the caller looks again
  if (fds[1].revents & POLLIN) {
    char buf[64];
    while (::read(wakeRead_, buf, sizeof buf) > 0) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    takeWakeupsLocked();
  }
  if (fds[0].revents & POLLNVAL) terminalGone();
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    uint8_t buf[256];
    ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) terminalGone();
    if (got > 0) {
      for (ssize_t i = 0; i < got; ++i) decoder_.feed(buf[i]);
      // Only a sequence cut short waits for the lone-Esc delay.
      if (decoder_.pending()) lastByte_ = Clock::now();
      // Fewer bytes than asked: standard input held no more just now.
      drained_ = static_cast<size_t>(got) < sizeof buf && !decoder_.pending();
      if (drained_) drainedAt_ = Clock::now();
    }
  }
  return true;
}

bool TtyTerminal::keyReady() {
  bool hidden;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hidden = tooSmall_ && !finished_;
  }
  if (!hidden) return breakHeld_ || decoder_.hasKey();
  bool dropped = false;
  while (decoder_.hasKey()) {
    if (decoder_.nextKey() == key::kCtrlBreak) {
      breakHeld_ = true;
    } else {
      dropped = true;
    }
  }
  if (dropped) beep(0, 0);
  return false;
}

int TtyTerminal::takeKey() {
  if (!keyReady()) return 0;
  if (breakHeld_) {
    breakHeld_ = false;
    return key::kCtrlBreak;
  }
  return decoder_.nextKey();
}

int TtyTerminal::readKey(const Screen& screen) {
  for (;;) {
    if (!finished_) {
      std::lock_guard<std::mutex> lock(mutex_);
      takeWakeupsLocked();
      if (redraw_) {
        painter_.want(screen, Clock::now());
        paintLocked();
      }
    }
    // Keys typed ahead are taken without waiting for the screen.
    if (int k = takeKey()) return k;
    paintIfNeeded(true);
    int waitMs = -1;
    if (decoder_.pending()) {
      auto since =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte_).count();
      waitMs = std::max(0, KeyDecoder::escDelayMs() - static_cast<int>(since));
    }
    if (!readInput(waitMs)) decoder_.timeout();
  }
}

bool TtyTerminal::keyWaiting() {
  if (finished_) return false;
  // The decisions a key leads to follow its read within microseconds, and
  // a report looks between its lines: a read that emptied standard input,
  // or a look that found it empty, a moment ago answers for them.
  const bool fresh = drained_ && Clock::now() - drainedAt_ < kFreshRead;
  if (!fresh) {
    drained_ = false;
    while (!decoder_.hasKey() && readInput(0)) {
    }
  }
  if (!decoder_.hasKey() && decoder_.pending() &&
      Clock::now() - lastByte_ >= std::chrono::milliseconds(KeyDecoder::escDelayMs()))
    decoder_.timeout();
  paintIfNeeded(false);
  return keyReady();
}

int TtyTerminal::keyFd() { return finished_ ? -1 : STDIN_FILENO; }

void TtyTerminal::beep(int, int) {
  if (finished_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  writeOut("\a");
}

void TtyTerminal::pauseTick() {
  paintIfNeeded(true);
  // The PC's clock ticks 1193182 / 65536 times a second.
  constexpr int64_t kTickNs = 54925493;
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  const int64_t next = (ns / kTickNs + 1) * kTickNs;
  const timespec until{static_cast<time_t>(next / 1000000000),
                       static_cast<long>(next % 1000000000)};
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

[[noreturn]] void TtyTerminal::terminalGone() {
  finish(Screen());
  std::exit(1);
}

}  // namespace rt
