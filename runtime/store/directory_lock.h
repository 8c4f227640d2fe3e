// One program at a time in a data directory.
//
// Whatever opens, creates or rebuilds the keyed files of a directory takes
// its lock first and holds it to the end: the program at start-up, and any
// command that works on the files. The per-file locks of OPEN stay as well.
#pragma once

#include <memory>
#include <string>

#include "runtime/store/env.h"

namespace rt {

class DirectoryLock {
 public:
  // Takes the lock of `directory` without waiting. Returns 0, or the error
  // code to report (errorTextOf): 5 when another program holds it, 2 when
  // the directory does not exist, 4, or 5 when it cannot be opened. Once
  // held, acquire() returns 0 at once.
  int acquire(Env* env, const std::string& directory);
  bool held() const { return lock_ != nullptr; }
  void release() { lock_.reset(); }

 private:
  std::unique_ptr<DirLock> lock_;
};

}  // namespace rt
