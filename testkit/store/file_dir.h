// The directory of a store test's files: a scratch directory of its own,
// fatal errors thrown as exceptions (so that a test can catch them), and
// files placed there.
#pragma once

#include <string>

#include "runtime/store/env.h"
#include "runtime/store/fatal.h"
#include "testkit/scratch_dir.h"

namespace testkit {

class FileDir {
 public:
  explicit FileDir(const std::string& tag) : scratch_(tag), dir_(scratch_.path()) {}

  // `f` set to live in the directory, through `env`.
  template <class F>
  F& at(F& f, rt::Env* env = rt::Env::posix()) {
    f.setLocation(env, dir_);
    return f;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 protected:
  rt::FatalHandlerScope fatal_{[](const rt::FatalError& e) { throw e; }};
  ScratchDir scratch_;
  const std::string dir_;  // as the files take it
};

}  // namespace testkit
