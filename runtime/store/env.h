// The file system as the keyed file manager sees it.
//
// Everything the keyed files do to the disk goes through File and Env, so
// that tests can stand in for the disk: fail an operation, or lose what was
// written since the last sync as a power cut would.
// Errors are errno values, or one of kNotRegularFile's; 0 is success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rt {

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at off; *got is short only at end of file.
  virtual int read(void* buf, size_t n, uint64_t off, size_t* got) = 0;
  virtual int write(const void* buf, size_t n, uint64_t off) = 0;
  // Makes every write so far durable (fdatasync).
  virtual int sync() = 0;
  virtual int size(uint64_t* bytes) = 0;
  // Takes an exclusive advisory lock without waiting; EWOULDBLOCK if held.
  virtual int lock() = 0;
};

// What Env::open fails with, in place of an errno, for a path that names
// something other than a regular file: the store never opens a pipe, a
// socket, a device or a directory as one of its files (opening a pipe to
// read waits for a writer; a device reads as anything), nor takes a link
// to nothing for a file that is not there (a file made at its name would
// be made wherever it points).
enum NotRegularFile : int {
  kIsDirectory = 1 << 16,
  kIsNamedPipe,
  kIsSocket,
  kIsCharacterDevice,
  kIsBlockDevice,
  kIsOtherKind,
  kIsDanglingLink,  // a symbolic link to a file that does not exist
};
// Added to a kind when the path is a symbolic link to that.
inline constexpr int kThroughLink = 1 << 17;
inline bool isNotRegularFile(int err) {
  const int kind = err & ~kThroughLink;
  return kind >= kIsDirectory && kind <= kIsDanglingLink;
}
// The reason of a failed file operation, for a message: the system's text
// of an errno ("Permission denied"), or what a path names instead of a
// regular file ("a named pipe, not a regular file", "a link to a character
// device, not a regular file", "a link to a file that does not exist").
std::string fileErrorText(int err);

// A file held in memory, empty at first and gone with the object: what a
// run builds for itself alone (key trees it never writes to the disk).
std::unique_ptr<File> memoryFile();

enum class OpenMode {
  kReadWrite,       // existing file
  kReadOnly,        // existing file
  kCreateNew,       // fails with EEXIST if the file exists
  kCreateTruncate,  // created or emptied
};

// A lock held on a directory; released when destroyed.
class DirLock {
 public:
  virtual ~DirLock() = default;
};

class Env {
 public:
  virtual ~Env() = default;
  // Opens a regular file (following links); anything else at `path` is
  // refused with its kind (NotRegularFile) before it is opened.
  virtual int open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) = 0;
  // Makes the creation of files in dir durable (fsync of the directory).
  virtual int syncDir(const std::string& dir) = 0;

  // The operations below are the real file system's unless overridden, so
  // that an Env standing in for part of it overrides only what it changes.
  // Renames a file; fails with EEXIST when `to` exists, leaving both alone.
  virtual int renameNoReplace(const std::string& from, const std::string& to);
  // Renames a file over the one at `to`, if any.
  virtual int rename(const std::string& from, const std::string& to);
  virtual int remove(const std::string& path);
  // Takes an exclusive lock of directory `dir` without waiting; EWOULDBLOCK
  // if another holder has it. Held until *lock is destroyed.
  virtual int lockDir(const std::string& dir, std::unique_ptr<DirLock>* lock);

  // The real file system.
  static Env* posix();
  // The real file system with syncs that do nothing: for filling files fast
  // where a crash does not matter (tests, benchmark data).
  static Env* withoutSyncs();
};

}  // namespace rt
