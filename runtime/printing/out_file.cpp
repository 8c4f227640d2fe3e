#include "runtime/printing/out_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rt {
namespace {

// The program's own files: its data directory and what names them there.
struct OwnFiles {
  std::string dir;  // as given, absolute once set
  dev_t dev = 0;
  ino_t ino = 0;
  OwnFileKind kind;
};
OwnFiles& own() {
  static OwnFiles files;
  return files;
}

// A file written is first NAME.partial-XXXXXX beside NAME.
constexpr std::string_view kTempMark = ".partial-";
constexpr size_t kTempRandom = 6;  // mkstemp's XXXXXX

bool isTempName(std::string_view name) {
  return name.size() > kTempMark.size() + kTempRandom &&
         name.substr(name.size() - kTempRandom - kTempMark.size(), kTempMark.size()) == kTempMark;
}

std::string kindOf(std::string_view name) {
  std::string kind = own().kind(name);
  if (kind.empty() && isTempName(name)) kind = "a file the program is writing";
  return kind;
}

std::string refusal(std::string_view name, std::string_view kind) {
  std::string r = "refusing to write over ";
  r.append(name).append(", ").append(kind);
  return r;
}

// The directory of a path ("." for a bare name) and its last name.
std::string dirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string baseOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The file of the data directory that `st` is, as "refusing ...", or "".
std::string refusalOfSameFile(const struct stat& st) {
  DIR* d = ::opendir(own().dir.c_str());
  if (!d) return {};
  std::string r;
  while (const dirent* e = ::readdir(d)) {
    const std::string kind = kindOf(e->d_name);
    struct stat o;
    if (!kind.empty() && ::fstatat(::dirfd(d), e->d_name, &o, 0) == 0 && o.st_dev == st.st_dev &&
        o.st_ino == st.st_ino) {
      r = refusal(e->d_name, kind);
      break;
    }
  }
  ::closedir(d);
  return r;
}

// Where writing to `path`, which does not exist, creates the file: past
// every symbolic link of a chain that ends nowhere. 0 or the errno.
int followLinks(const std::string& path, std::string* final) {
  std::string p = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hops == 40) return ELOOP;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
    if (n < 0) return errno;
    std::string to(buf, static_cast<size_t>(n));
    p = to[0] == '/' ? to : dirOf(p) + "/" + to;
  }
  *final = p;
  return 0;
}

// The descriptor a name of the system stands for (/dev/stdout, /dev/fd/3):
// written as it is, not reopened, so that standard output opened to
// append still appends. -1 for any other name.
int descriptorNamed(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (std::string_view dir : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.compare(0, dir.size(), dir) != 0 || path.size() == dir.size()) continue;
    int n = 0;
    for (size_t i = dir.size(); i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9' || n > 100000) return -1;
      n = n * 10 + (path[i] - '0');
    }
    return n;
  }
  return -1;
}

// The umask, read without setting it where the system tells it (other
// threads may create files meanwhile).
mode_t currentUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

int syncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  return err;
}

// A socket is written through a connection to it: -1 with errno set on
// failure.
int connectTo(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

void protectOwnFiles(const std::string& dataDir, OwnFileKind kind) {
  OwnFiles& o = own();
  char real[PATH_MAX];
  struct stat st;
  o.kind = nullptr;
  if (!::realpath(dataDir.c_str(), real) || ::stat(real, &st) != 0) return;
  o.dir = real;
  o.dev = st.st_dev;
  o.ino = st.st_ino;
  o.kind = std::move(kind);
}

std::string ownFileRefusal(const std::string& path) {
  if (!own().kind) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return refusalOfSameFile(st);
  // A new file: refused by the name it would have in the data directory.
  std::string final;
  if (errno != ENOENT || followLinks(path, &final) != 0) return {};
  struct stat dir;
  if (::stat(dirOf(final).c_str(), &dir) != 0 || dir.st_dev != own().dev || dir.st_ino != own().ino)
    return {};
  const std::string name = baseOf(final);
  const std::string kind = kindOf(name);
  return kind.empty() ? std::string() : refusal(name, kind);
}

bool OutFile::open(const std::string& path, std::string* why) {
  abandon();
  given_ = path == "-" ? "" : path;
  if (given_.empty()) {
    fd_ = STDOUT_FILENO;
    return true;
  }
  auto failed = [&](int err) {
    *why = given_ + ": " + std::strerror(err);
    return false;
  };
  if (std::string r = ownFileRefusal(path); !r.empty()) {
    *why = r;
    return false;
  }
  if (const int n = descriptorNamed(path); n >= 0) {
    fd_ = ::fcntl(n, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return failed(errno);
    ownsFd_ = true;
    return true;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return failed(errno);
    std::string target;
    if (int err = followLinks(path, &target)) return failed(err);
    return openReplacing(target, nullptr, why);
  }
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  if (S_ISBLK(st.st_mode)) {
    *why = refusal(given_, "a block device");
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real)) return failed(errno);
    return openReplacing(real, &st, why);
  }
  // A device, a pipe or a socket: written into as it is. A pipe's open
  // waits for its reader.
  for (;;) {
    fd_ = S_ISSOCK(st.st_mode) ? connectTo(path)
                               : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ >= 0 || errno != EINTR) break;
  }
  if (fd_ < 0) return failed(errno);
  ownsFd_ = true;
  return true;
}

namespace {

// The temporary of the file being written, removed when a signal ends the
// program before the file is in place, so that a kill (Ctrl-C) leaves
// nothing behind. One at a time: a command writes one file.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignals = sizeof kEndingSignals / sizeof kEndingSignals[0];
char g_guarded[PATH_MAX];
volatile sig_atomic_t g_guarding = 0;
struct sigaction g_before[kSignals];
bool g_installed[kSignals];

void unguard() {
  if (!g_guarding) return;
  for (size_t i = 0; i < kSignals; ++i)
    if (g_installed[i]) ::sigaction(kEndingSignals[i], &g_before[i], nullptr);
  g_guarding = 0;
}

extern "C" void removeGuardedAndEnd(int sig) {
  if (g_guarding) ::unlink(g_guarded);  // async-signal-safe
  // What the signal did before (the default: end the program), once this
  // handler returns and the signal is unblocked.
  unguard();
  ::raise(sig);
}

// Guards `temp` until unguard(); false when there is one already.
bool guard(const std::string& temp) {
  if (g_guarding || temp.size() >= sizeof g_guarded) return false;
  std::memcpy(g_guarded, temp.c_str(), temp.size() + 1);
  g_guarding = 1;
  struct sigaction sa = {};
  sa.sa_handler = removeGuardedAndEnd;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < kSignals; ++i) {
    g_installed[i] = false;
    if (::sigaction(kEndingSignals[i], nullptr, &g_before[i]) != 0) continue;
    if (g_before[i].sa_handler == SIG_IGN) continue;  // ignored (nohup): stays so
    g_installed[i] = ::sigaction(kEndingSignals[i], &sa, nullptr) == 0;
  }
  return true;
}

}  // namespace

bool OutFile::openReplacing(const std::string& target, const struct stat* old, std::string* why) {
  const std::string base = baseOf(target);
  if (base.empty()) {
    *why = given_ + ": " + std::strerror(EISDIR);
    return false;
  }
  dir_ = dirOf(target);
  std::string temp = dir_ + "/" + base + std::string(kTempMark) + std::string(kTempRandom, 'X');
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    *why = err == ENOENT || err == ENOTDIR
               ? given_ + ": " + std::strerror(err)
               : given_ + ": cannot write in its directory: " + std::strerror(err);
    return false;
  }
  fd_ = fd;
  ownsFd_ = true;
  temp_ = temp;
  target_ = target;
  guarded_ = guard(temp_);
  // mkstemp makes the file 0600: it takes the mode of the file it replaces
  // (and its owner, where the system allows), or a new file's.
  const mode_t mode = old ? (old->st_mode & 0777) : (0666 & ~currentUmask());
  if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid()))
    (void)!::fchown(fd_, old->st_uid, old->st_gid);
  if (::fchmod(fd_, mode) != 0) {
    *why = given_ + ": " + std::strerror(errno);
    abandon();
    return false;
  }
  return true;
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int OutFile::write(std::string_view bytes) {
  if (int err = writeAll(fd_, bytes)) return err;
  if (!temp_.empty()) {
    // The kernel starts writing them out now, so that the sync that puts
    // the file in place has less left to wait for. A hint: the sync tells
    // what fails.
    (void)::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(bytes.size()),
                            SYNC_FILE_RANGE_WRITE);
    written_ += bytes.size();
  }
  return 0;
}

int OutFile::finish(bool* inPlace) {
  if (inPlace) *inPlace = false;
  if (temp_.empty()) {
    const int err = ownsFd_ && ::close(fd_) != 0 ? errno : 0;
    fd_ = -1;
    ownsFd_ = false;
    return err;
  }
  int err = ::fsync(fd_) != 0 ? errno : 0;
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  ownsFd_ = false;
  if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp_.c_str());
  temp_.clear();
  if (guarded_) unguard();
  guarded_ = false;
  if (err != 0) return err;
  err = syncDirectory(dir_);
  if (inPlace) *inPlace = true;
  return err;
}

void OutFile::abandon() {
  closeFd();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  if (guarded_) unguard();
  guarded_ = false;
}

void OutFile::closeFd() {
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ownsFd_ = false;
}

}  // namespace rt
