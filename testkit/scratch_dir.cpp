/*
 * mkdtemp picks a unique name at construction, and path_ keeps it for clear() and for the
 * destructor's removal.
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

ScratchDir::ScratchDir(const std::string& tag) {
  const fs::path base = testTmp();
  std::error_code ec;
  // An error is ignored here: if the base is still missing, mkdtemp fails below and that throws.
  fs::create_directories(base, ec);
  std::string tmpl = (base / (tag + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr)
    throw std::runtime_error("cannot make " + tmpl + ": " + std::strerror(errno));
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a filesystem error from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void ScratchDir::clear() const {
  for (const fs::directory_entry& e : fs::directory_iterator(path_)) fs::remove_all(e.path());
}

}  // namespace testkit
