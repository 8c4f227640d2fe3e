/*
 * Makes uniquely named directories and deletes them again. The constructor tries its bases in
 * order and keeps the first directory mkdtemp can create; the destructor goes through remove(),
 * which does nothing once path_ is empty, so an explicit call before it does no harm.
 */
#include "testkit/scratch_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace testkit {

namespace fs = std::filesystem;

fs::path testTmp() {
  const char* base = std::getenv("HTB_TEST_TMP");
  return base && *base ? base : "/tmp";
}

fs::path systemTmp() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

ScratchDir::ScratchDir(const std::string& tag) : ScratchDir(tag, {testTmp()}) {}

ScratchDir::ScratchDir(const std::string& tag, const std::vector<fs::path>& bases) {
  std::string failed;
  for (const fs::path& base : bases) {
    std::error_code ec;
    // An error is ignored here because mkdtemp then fails as well and supplies the message.
    fs::create_directories(base, ec);
    std::string tmpl = (base / (tag + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) != nullptr) {
      path_ = tmpl;
      return;
    }
    failed = "cannot make " + tmpl + ": " + std::strerror(errno);
  }
  throw std::runtime_error(failed.empty() ? "no directory to make " + tag + " in" : failed);
}

ScratchDir::~ScratchDir() { remove(); }

void ScratchDir::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error_code form reports a failed deletion without throwing, which matters in a destructor.
  fs::remove_all(path_, ec);
  path_.clear();
}

void ScratchDir::clear() const {
  for (const fs::directory_entry& e : fs::directory_iterator(path_)) fs::remove_all(e.path());
}

}  // namespace testkit
