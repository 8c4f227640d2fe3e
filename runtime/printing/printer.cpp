#include "runtime/printing/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/base/text.h"
#include "runtime/printing/out_file.h"

extern char** environ;

namespace rt {
namespace {

PrinterHost* g_host = nullptr;

std::string systemError(int err) { return std::strerror(err); }

// The first line of a command's standard error, blanks before it skipped.
std::string firstLine(std::string text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  text.erase(0, start);
  text.erase(std::min(text.find_first_of("\r\n"), text.size()));
  return text;
}

// A descriptor that turns readable when the process ends; -1 where the
// system has none to give (the waits then look every tick).
int endOf(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

void setPrinterHost(PrinterHost* host) { g_host = host; }

std::string printerMessage(std::string_view reason) {
  std::string m = "PRINTER: ";
  m.append(reason);
  return m;
}

// At the program's end a job left open is cut off: its command sees the
// end of its input.
Printer::~Printer() {
  if (fd_ >= 0) ::close(fd_);
  if (errors_ >= 0) ::close(errors_);
  if (childFd_ >= 0) ::close(childFd_);
}

void Printer::send(std::string_view bytes) {
  if (std::string* out = sink()) {
    out->append(bytes);
    sent();
  }
}

void Printer::begin() {
  open_ = true;
  failed_ = false;
  readerGone_ = false;
  reason_.clear();
  buffer_.clear();
  // A write to a reader that has gone (a command, or a pipe named as the
  // file) is an error to report, not a signal that ends the program.
  ::signal(SIGPIPE, SIG_IGN);
  if (capture_) return;
  const char* setting = std::getenv(kPrinterVariable);
  std::string target = setting && *setting ? setting : kDefaultPrinterFile;
  if (target[0] != '|') {
    name_ = target;
    return openFile(target);
  }
  name_ = target.substr(1);
  // A bar with no command after it: the shell would run nothing and end at
  // once, and the job would be lost or break its pipe, as timing has it.
  if (blank(name_, " \t\r\n")) return fail("cannot be started: no command follows '|'");
  startCommand();
}

// Opened without blocking, and kept so, so that every wait on the file
// polls. A pipe (FIFO) that no one has open for reading yet is waited for,
// a tick at a time, for as long as it takes: a printer not yet switched on,
// which the user may give up on with Ctrl-Break and Esc. Any other error
// fails the job at once; so does a file that is one of the program's own
// (a bill file named as the printer would have the report appended to it).
void Printer::openFile(const std::string& target) {
  if (std::string refused = ownFileRefusal(target); !refused.empty()) return fail(refused);
  for (;;) {
    fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ >= 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    struct stat st;
    if (err != ENXIO || ::stat(target.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode))
      return fail(systemError(err) + ": " + name_);
    waitOnce(-1, 0);
  }
  struct stat st;
  regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

void Printer::startCommand() {
  int input[2], errors[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return fail(systemError(errno));
  // The program's ends of the pipes do not block: its waits poll them.
  ::fcntl(input[1], F_SETFL, O_NONBLOCK);
  const bool errorsPiped = ::pipe2(errors, O_CLOEXEC) == 0;
  if (errorsPiped) ::fcntl(errors[0], F_SETFL, O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  // The command's output must not write over the screen.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (errorsPiped)
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH})
    sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const char* argv[] = {"sh", "-c", name_.c_str(), nullptr};
  pid_t pid = -1;
  const int err =
      ::posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (errorsPiped) ::close(errors[1]);
  if (err != 0) {
    ::close(input[0]);
    ::close(input[1]);
    if (errorsPiped) ::close(errors[0]);
    return fail(systemError(err) + ": /bin/sh");
  }
  child_ = pid;
  childFd_ = endOf(pid);
  spareRead_ = input[0];
  fd_ = input[1];
  errors_ = errorsPiped ? errors[0] : -1;
  errorText_.clear();
}

void Printer::flush() {
  if (capture_) {
    capture_->append(buffer_);
    buffer_.clear();
    return;
  }
  size_t done = 0;
  while (!failed_ && !readerGone_ && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full input that the command, ended, will never take.
      if (child_ >= 0 && commandEnded()) {
        readerGone_ = true;
        break;
      }
      waitOnce(fd_, POLLOUT);
      continue;
    }
    fail(systemError(n < 0 ? errno : EIO) + ": " + name_);
  }
  buffer_.clear();
}

void Printer::waitOnce(int fd, short events) {
  pollfd fds[3];
  nfds_t n = 0;
  if (fd >= 0) fds[n++] = {fd, events, 0};
  const nfds_t errorsAt = n;
  if (errors_ >= 0) fds[n++] = {errors_, POLLIN, 0};
  const int keys = g_host ? g_host->keyFd() : -1;
  if (keys >= 0) fds[n++] = {keys, POLLIN, 0};
  if (::poll(fds, n, kPrinterWaitTickMs) > 0 && errors_ >= 0 && fds[errorsAt].revents != 0)
    drainErrors();
  // The waiter may end the program here (Ctrl-Break, then Esc).
  if (g_host) g_host->check();
}

void Printer::drainErrors() {
  char buf[16 * 1024];
  // A few reads at a time, so that a command that never stops writing
  // there cannot keep the wait from the keyboard.
  for (int reads = 0; errors_ >= 0 && reads < 8; ++reads) {
    const ssize_t n = ::read(errors_, buf, sizeof buf);
    if (n > 0) {
      errorText_.append(buf, std::min(static_cast<size_t>(n), kErrorsKept - errorText_.size()));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    ::close(errors_);  // its end (or an error: nothing more to be had)
    errors_ = -1;
  }
}

bool Printer::commandEnded() const {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

int Printer::awaitCommand(int* status) {
  for (;;) {
    const pid_t r = ::waitpid(child_, status, WNOHANG);
    if (r == child_) return 0;
    if (r < 0 && errno != EINTR) return -1;
    if (r == 0) waitOnce(childFd_, POLLIN);
  }
}

void Printer::fail(std::string reason) {
  if (!failed_) reason_ = std::move(reason);
  failed_ = true;
  buffer_.clear();
  // A file's failure is shown at once; a command's once its end tells how
  // it went.
  if (child_ < 0) report();
}

void Printer::report() {
  if (reason_.empty()) return;
  const std::string message = printerMessage(reason_);
  if (g_host) {
    g_host->failed(message);
  } else {
    std::fprintf(stderr, "housetallybook: %s\n", message.c_str());
  }
  reason_.clear();
}

void Printer::endJob() {
  if (!open_) return;
  if ((fd_ >= 0 || capture_) && !failed_) flush();
  if (fd_ >= 0 && regular_ && !failed_ && ::fdatasync(fd_) != 0)
    fail(systemError(errno) + ": " + name_);
  if (fd_ >= 0 && ::close(fd_) != 0 && !failed_ && child_ < 0)
    fail(systemError(errno) + ": " + name_);
  fd_ = -1;
  regular_ = false;
  if (child_ >= 0) {
    int status = 0;
    const int r = awaitCommand(&status);
    const int err = errno;
    child_ = -1;
    if (childFd_ >= 0) ::close(childFd_);
    childFd_ = -1;
    // What it wrote before it ended (a process it left behind may still
    // hold the pipe: only what is there now).
    drainErrors();
    // The command took the job whole only if it left none of it unread.
    int unread = 0;
    const bool leftUnread =
        readerGone_ || (::ioctl(spareRead_, FIONREAD, &unread) == 0 && unread > 0);
    ::close(spareRead_);
    spareRead_ = -1;
    std::string why;
    if (r < 0) {
      why = systemError(err);
    } else if (WIFSIGNALED(status)) {
      why = "command killed by signal " + std::to_string(WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
      why = firstLine(errorText_);
      if (why.empty()) why = "command exited with status " + std::to_string(WEXITSTATUS(status));
    } else if (leftUnread) {
      why = "command ended before it took the whole job";
    }
    // A failed command tells more than the broken pipe it left.
    if (!why.empty()) reason_ = why;
  }
  if (errors_ >= 0) ::close(errors_);
  errors_ = -1;
  errorText_.clear();
  report();
  open_ = false;
  failed_ = false;
}

}  // namespace rt
