/*
 * Opens files and does positioned I/O through POSIX calls, reporting a failure as an errno value
 * and success as 0. An Env opens a path and hands the caller a File, which owns the descriptor and
 * closes it when destroyed. Reads and writes carry their own offset, so no file position is shared
 * between calls. A second Env wraps the first and forwards everything but the syncs, which succeed
 * without doing anything.
 */
#include "runtime/env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rt {
namespace {

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  // Reaching the end of the file is not an error: with 100 bytes left, a request for 512 gets 100,
  // then 0, and returns 0 with *got at 100. On an error *got is left unset.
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
  // Does not wait: a lock held through another open of the file comes back at once as EWOULDBLOCK.
  // Closing the descriptor releases it.
  int lock() override {
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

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
      // O_EXCL makes an existing path fail with EEXIST instead of being opened.
      case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
      case OpenMode::kCreateTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int fd;
    do {
      fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    struct stat st;
    // A read-only open of a directory succeeds, so the type is checked afterwards; other
    // non-regular files also get EISDIR.
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
      ::close(fd);
      return EISDIR;
    }
    *file = std::make_unique<PosixFile>(fd);
    return 0;
  }
  int syncDir(const std::string& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // The errno is saved before close, which could overwrite it.
    int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
  }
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

// The static object outlives its callers' use of the pointer, which they must not delete.
Env* Env::withoutSyncs() {
  static NoSyncEnv env;
  return &env;
}

Env* Env::posix() {
  static PosixEnv env;
  return &env;
}

}  // namespace rt
