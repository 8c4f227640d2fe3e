/*
 * Takes a directory's lock through Env and turns the errno of a refusal into one of the store's
 * error codes. acquire() keeps that errno in err_, and heldByAnother() and refusal() only read it,
 * so they describe the latest attempt.
 */
#include "runtime/store/directory_lock.h"

#include <cerrno>
#include <cstring>

#include "runtime/store/keyed_file.h"

namespace rt {
namespace {

// What the user can do about a lock the system refused, for its errno.
const char* remedy(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "Use a directory you can read and write, or change its permissions.";
    case ENOLCK:
    case EOPNOTSUPP: return "Its file system keeps no locks: keep the bill files on a local disk.";
    case EIO: return "The disk failed: check it, and copy the bill files to a sound one.";
    case EMFILE:
    case ENFILE: return "Too many files are open: end some programs and try again.";
    case ENOENT:
    case ENOTDIR:
      return "The directory is gone: start the program in the one that holds the bills.";
    // Without a remedy, refusal() ends after the system's reason, as for EROFS.
    default: return nullptr;
  }
}

}  // namespace

int DirectoryLock::acquire(Env* env, const std::string& directory) {
  // Asking again would be refused by this object's own lock. The directory is not compared, so
  // release() must come before locking another.
  if (lock_) return 0;
  err_ = env->lockDir(directory, &lock_);
  switch (err_) {
    case 0: return kNoError;
    case ENOENT:
    case ENOTDIR: return kFileNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EIO: return kDiskError;
    default: return kAccessDenied;  // EWOULDBLOCK: another program has it
  }
}

bool DirectoryLock::heldByAnother() const { return err_ == EWOULDBLOCK; }

std::string DirectoryLock::refusal() const {
  if (err_ == 0 || lock_) return "";
  // Tested before strerror(), whose text would present a busy lock as a system failure.
  if (heldByAnother()) return "another copy of the program is using this directory";
  std::string s = "cannot lock this directory: " + std::string(std::strerror(err_)) + ".";
  if (const char* what = remedy(err_)) s.append(" ").append(what);
  return s;
}

}  // namespace rt
