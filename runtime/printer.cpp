#include "runtime/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/console.h"

extern char** environ;

namespace rt {
namespace {

std::string systemError(int err) { return std::strerror(err); }

// The first line of what the command wrote on its standard error.
std::string firstLine(int fd) {
  std::string text;
  char buf[512];
  if (::lseek(fd, 0, SEEK_SET) < 0) return text;
  ssize_t n;
  while (text.size() < 512 && (n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, n);
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  text.erase(0, start);
  text.erase(std::min(text.find_first_of("\r\n"), text.size()));
  return text;
}

}  // namespace

std::string printerMessage(std::string_view reason) {
  std::string m = "PRINTER: ";
  m.append(reason);
  return m;
}

Printer& Printer::get() {
  static Printer printer;
  return printer;
}

// At the program's end a job left open is cut off: its command sees the
// end of its input.
Printer::~Printer() {
  if (fd_ >= 0) ::close(fd_);
  if (errors_ >= 0) ::close(errors_);
}

void Printer::send(std::string_view bytes) {
  if (std::string* out = sink()) {
    out->append(bytes);
    sent();
  }
}

std::string* Printer::sink() {
  if (!open_) begin();
  return failed_ ? nullptr : &buffer_;
}

void Printer::begin() {
  open_ = true;
  failed_ = false;
  reason_.clear();
  buffer_.clear();
  // A write to a reader that has gone (a command, or a pipe named as the
  // file) is an error to report, not a signal that ends the program.
  ::signal(SIGPIPE, SIG_IGN);
  const char* setting = std::getenv(kPrinterVariable);
  std::string target = setting && *setting ? setting : kDefaultPrinterFile;
  if (target[0] != '|') {
    name_ = target;
    fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) return fail(systemError(errno) + ": " + name_);
    struct stat st;
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    return;
  }
  name_ = target.substr(1);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return fail(systemError(errno));
  errors_ = ::memfd_create("printer-errors", MFD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  // The command's output must not write over the screen.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (errors_ >= 0)
    posix_spawn_file_actions_adddup2(&actions, errors_, 2);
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
  ::close(pipeFds[0]);
  if (err != 0) {
    ::close(pipeFds[1]);
    return fail(systemError(err) + ": /bin/sh");
  }
  child_ = pid;
  fd_ = pipeFds[1];
}

void Printer::flush() {
  size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(systemError(n < 0 ? errno : EIO) + ": " + name_);
      break;
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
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
  stopWindow(printerMessage(reason_));
  reason_.clear();
}

void Printer::endJob() {
  if (!open_) return;
  if (fd_ >= 0 && !failed_) flush();
  if (fd_ >= 0 && regular_ && !failed_ && ::fdatasync(fd_) != 0)
    fail(systemError(errno) + ": " + name_);
  if (fd_ >= 0 && ::close(fd_) != 0 && !failed_ && child_ < 0)
    fail(systemError(errno) + ": " + name_);
  fd_ = -1;
  regular_ = false;
  if (child_ >= 0) {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
    }
    child_ = -1;
    std::string why;
    if (r < 0) {
      why = systemError(errno);
    } else if (WIFSIGNALED(status)) {
      why = "command killed by signal " + std::to_string(WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
      why = errors_ >= 0 ? firstLine(errors_) : std::string();
      if (why.empty()) why = "command exited with status " + std::to_string(WEXITSTATUS(status));
    }
    // A failed command tells more than the broken pipe it left.
    if (!why.empty()) reason_ = why;
  }
  if (errors_ >= 0) ::close(errors_);
  errors_ = -1;
  report();
  open_ = false;
  failed_ = false;
}

}  // namespace rt
