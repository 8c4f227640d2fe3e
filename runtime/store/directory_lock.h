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
  // code to report (errorTextOf): 5 when another program holds it or the
  // system refuses it, 2 when the directory does not exist, 4, or 90 when
  // the disk fails. Once held, acquire() returns 0 at once.
  int acquire(Env* env, const std::string& directory);
  bool held() const { return lock_ != nullptr; }
  void release() { lock_.reset(); }

  // Whether the last acquire() failed because another holder has the lock,
  // and not for a reason of the system's.
  bool heldByAnother() const;
  // Why the last acquire() failed, as a sentence for the user: "another
  // copy of the program is using this directory", or what the system
  // refused, its reason and what to do ("cannot lock this directory:
  // Permission denied. Use a directory you can read and write, ...").
  // "" when it did not fail.
  std::string refusal() const;

 private:
  std::unique_ptr<DirLock> lock_;
  int err_ = 0;  // the errno of the last acquire() that failed
};

}  // namespace rt
