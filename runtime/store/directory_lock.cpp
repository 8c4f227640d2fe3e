/*
 * Takes a directory's lock through Env and turns the errno into an error code; once held, the
 * directory argument is no longer looked at.
 */
#include "runtime/store/directory_lock.h"

#include <cerrno>

#include "runtime/store/keyed_file.h"

namespace rt {

int DirectoryLock::acquire(Env* env, const std::string& directory) {
  if (lock_) return 0;
  switch (env->lockDir(directory, &lock_)) {
    case 0: return kNoError;
    case ENOENT:
    case ENOTDIR: return kFileNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    default: return kAccessDenied;  // EWOULDBLOCK: another program has it
  }
}

}  // namespace rt
