/*
 * Makes one scratch directory on first use, from a list of candidate bases, and hands the same
 * path to every later caller.
 */
#include "fuzz/scratch_dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "testkit/scratch_dir.h"

namespace fuzz {
namespace {

testkit::ScratchDir*& dir() {
  static testkit::ScratchDir* d = nullptr;
  return d;
}

}  // namespace

const std::string& scratchDir() {
  static const std::string path = [] {
    std::vector<std::filesystem::path> bases;
    if (::access("/dev/shm", W_OK) == 0) bases.push_back("/dev/shm");
    bases.push_back(testkit::systemTmp());
    bases.push_back("/tmp");
    try {
      dir() = new testkit::ScratchDir("htb-fuzz", bases);
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "%s\n", e.what());
      std::abort();
    }
    // Registered once, inside the one-time initializer; a process that ends through abort skips it
    // and leaves the directory behind.
    std::atexit([] { delete dir(); });
    return dir()->path().string();
  }();
  return path;
}

}  // namespace fuzz
