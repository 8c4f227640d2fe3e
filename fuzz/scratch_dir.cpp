/*
 * Picks the first base directory where a unique subdirectory can be made, and keeps its path for
 * the whole process.
 */
#include "fuzz/scratch_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace fuzz {
namespace {

std::string make() {
  std::vector<std::string> bases;
  if (::access("/dev/shm", W_OK) == 0) bases.push_back("/dev/shm");
  if (const char* t = std::getenv("TMPDIR"); t && *t) bases.push_back(t);
  bases.push_back("/tmp");
  for (const std::string& base : bases) {
    std::string tmpl = base + "/htb-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data())) return tmpl;
  }
  std::perror("mkdtemp");
  std::abort();
}

std::string& dir() {
  static std::string d;
  return d;
}

}  // namespace

const std::string& scratchDir() {
  if (dir().empty()) {
    dir() = make();
    // dir()'s string was constructed before this registration, so it is destroyed only after the
    // handler has used it.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir(), ec);
    });
  }
  return dir();
}

}  // namespace fuzz
