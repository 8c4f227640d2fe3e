/*
 * Puts file and directory access behind two interfaces, so that a caller gets the real file
 * system, the same without syncs, or a file held in memory. Calls return 0 or a nonzero code: an
 * errno value, or for open also a code for a name that is not a regular file, and fileErrorText
 * turns either into words. An open through the sync-free environment goes to the POSIX one and
 * wraps the file it gets, dropping syncs and forwarding the rest. Operations an environment does
 * not override fall back to the POSIX one through the Env base methods.
 */
#include "runtime/store/env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rt {
namespace {

// What a file of this mode is, when not a regular file.
int kindOf(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  if (S_ISDIR(mode)) return kIsDirectory;
  if (S_ISFIFO(mode)) return kIsNamedPipe;
  if (S_ISSOCK(mode)) return kIsSocket;
  if (S_ISCHR(mode)) return kIsCharacterDevice;
  if (S_ISBLK(mode)) return kIsBlockDevice;
  return kIsOtherKind;
}

// Owns the descriptor and closes it when destroyed, which also ends a lock taken through it. Reads
// and writes pass their offset to the call, so no shared file position is involved.
class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  // Reading past the end is no error: 64 bytes asked at offset 80 of a 100-byte file give 0 with
  // *got = 20, so the caller must compare *got with n. On failure *got is left unset, even if some
  // bytes were already read.
  int read(void* buf, size_t n, uint64_t off, size_t* got) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, off + done);
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    *got = done;
    return 0;
  }
  int write(const void* buf, size_t n, uint64_t off) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, off + done);
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // The kernel may take fewer bytes than asked, so the loop goes on from where it stopped. A
      // failure midway leaves the earlier bytes written.
      done += static_cast<size_t>(r);
    }
    return 0;
  }
  // A failed sync is never retried: the caller treats it as fatal.
  int sync() override { return ::fdatasync(fd_) == 0 ? 0 : errno; }
  int size(uint64_t* bytes) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    *bytes = static_cast<uint64_t>(st.st_size);
    return 0;
  }
  // Does not wait: when another open of the file holds the lock, the call returns EWOULDBLOCK at
  // once.
  int lock() override {
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

 private:
  int fd_;
};

// flock on the directory itself: no file of its own in the user's directory,
// and the kernel drops it when the program ends however it ends.
class PosixDirLock : public DirLock {
 public:
  explicit PosixDirLock(int fd) : fd_(fd) {}
  ~PosixDirLock() override { ::close(fd_); }

 private:
  int fd_;
};

class PosixEnv : public Env {
 public:
  int open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kReadWrite: flags |= O_RDWR; break;
      case OpenMode::kReadOnly: flags |= O_RDONLY; break;
      case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
      case OpenMode::kCreateTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    // Looked at before it is opened: opening a pipe to read would wait for
    // a writer, and opening a device can do something by itself.
    struct stat st;
    // kCreateNew skips this look because O_EXCL already refuses any existing name, links included,
    // with EEXIST. If lstat fails, the open below reports the reason.
    if (mode != OpenMode::kCreateNew && ::lstat(path.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        if (int kind = kindOf(st.st_mode)) return kind;
      } else if (::stat(path.c_str(), &st) == 0) {
        if (int kind = kindOf(st.st_mode)) return kind | kThroughLink;
      } else if (errno == ENOENT) {
        return kIsDanglingLink;
      }
    }
    // Without waiting, should something else have taken the name since.
    int fd;
    do {
      fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    // Opening a directory for writing fails with EISDIR, which gets the same code as one found by
    // the look above.
    if (fd < 0) return errno == EISDIR ? kIsDirectory : errno;
    // Checks what was really opened, since the name may have changed hands after the look. From
    // here kind holds either a kind code or an errno, and any nonzero value closes the descriptor.
    int kind = ::fstat(fd, &st) == 0 ? kindOf(st.st_mode) : errno;
    // O_NONBLOCK was wanted only for the open itself; the other status flags are kept.
    if (kind == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) kind = errno;
    if (kind != 0) {
      ::close(fd);
      return kind;
    }
    *file = std::make_unique<PosixFile>(fd);
    return 0;
  }
  int syncDir(const std::string& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // The error is saved before close, which may overwrite errno.
    int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
  }
  int renameNoReplace(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These three mean the flag is not supported here. Any other error, such as EEXIST for a taken
    // name, is the answer itself.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // A file system without the flag: a second name, which link never puts
    // over a file, then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    // If the old name cannot be removed, the new one is taken back, so a failed call does not
    // leave the file under both names.
    if (::unlink(from.c_str()) != 0) {
      int err = errno;
      ::unlink(to.c_str());
      return err;
    }
    return 0;
  }
  // Unlike renameNoReplace, this replaces an existing file at the new name in one step.
  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  int remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }
  // Each call opens the directory anew, and flock belongs to that open, so a second call conflicts
  // with a held lock even within the same program. The lock lasts as long as the returned object.
  int lockDir(const std::string& dir, std::unique_ptr<DirLock>* lock) override {
    int fd;
    do {
      fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return err;
    }
    *lock = std::make_unique<PosixDirLock>(fd);
    return 0;
  }
};

// Keeps the bytes in a vector that is gone with the object, so sync and lock have nothing to do
// and simply succeed.
class MemoryFile : public File {
 public:
  int read(void* buf, size_t n, uint64_t off, size_t* got) override {
    *got = off < bytes_.size() ? std::min<size_t>(n, bytes_.size() - off) : 0;
    if (*got) std::memcpy(buf, bytes_.data() + off, *got);
    return 0;
  }
  int write(const void* buf, size_t n, uint64_t off) override {
    // Grows the file to the end of the write, filling a gap with zeros: 4 bytes at offset 10 of an
    // empty file make it 14 bytes long, the first ten zero.
    if (off + n > bytes_.size()) bytes_.resize(off + n);
    if (n) std::memcpy(bytes_.data() + off, buf, n);
    return 0;
  }
  int sync() override { return 0; }
  int size(uint64_t* bytes) override {
    *bytes = bytes_.size();
    return 0;
  }
  int lock() override { return 0; }

 private:
  std::vector<uint8_t> bytes_;
};

class NoSyncFile : public File {
 public:
  explicit NoSyncFile(std::unique_ptr<File> f) : f_(std::move(f)) {}
  int read(void* buf, size_t n, uint64_t off, size_t* got) override {
    return f_->read(buf, n, off, got);
  }
  int write(const void* buf, size_t n, uint64_t off) override { return f_->write(buf, n, off); }
  int sync() override { return 0; }
  int size(uint64_t* bytes) override { return f_->size(bytes); }
  int lock() override { return f_->lock(); }

 private:
  std::unique_ptr<File> f_;
};

// Overrides just the two calls that lead to syncs; renames, removals and directory locks take the
// Env defaults and so act on the real file system.
class NoSyncEnv : public Env {
 public:
  int open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    std::unique_ptr<File> f;
    int err = Env::posix()->open(path, mode, &f);
    if (err == 0) *file = std::make_unique<NoSyncFile>(std::move(f));
    return err;
  }
  int syncDir(const std::string&) override { return 0; }
};

}  // namespace

std::string fileErrorText(int err) {
  if (!isNotRegularFile(err)) return std::strerror(err);
  const char* what = "";
  // The link bit is masked off to find the kind, then put back into the wording: kIsNamedPipe with
  // kThroughLink reads "a link to a named pipe, not a regular file".
  switch (err & ~kThroughLink) {
    case kIsDanglingLink: return "a link to a file that does not exist";
    case kIsDirectory: what = "a directory"; break;
    case kIsNamedPipe: what = "a named pipe"; break;
    case kIsSocket: what = "a socket"; break;
    case kIsCharacterDevice: what = "a character device"; break;
    case kIsBlockDevice: what = "a block device"; break;
    default:
      return err & kThroughLink ? "a link to what is not a regular file" : "not a regular file";
  }
  return std::string(err & kThroughLink ? "a link to " : "") + what + ", not a regular file";
}

std::unique_ptr<File> memoryFile() { return std::make_unique<MemoryFile>(); }

// The defaults here and below forward to posix(), so PosixEnv must override each of them;
// otherwise the call would come back here without end.
int Env::renameNoReplace(const std::string& from, const std::string& to) {
  return posix()->renameNoReplace(from, to);
}
int Env::rename(const std::string& from, const std::string& to) {
  return posix()->rename(from, to);
}
int Env::remove(const std::string& path) { return posix()->remove(path); }
int Env::lockDir(const std::string& dir, std::unique_ptr<DirLock>* lock) {
  return posix()->lockDir(dir, lock);
}

// One shared instance, made on first use; the caller must not delete it.
Env* Env::withoutSyncs() {
  static NoSyncEnv env;
  return &env;
}

Env* Env::posix() {
  static PosixEnv env;
  return &env;
}

}  // namespace rt
