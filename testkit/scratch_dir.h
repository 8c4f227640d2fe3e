// A fresh empty directory for the files of a test, a fuzz target or a
// benchmark, removed with everything in it when it is done with it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testkit {

// Where tests make their directories: $HTB_TEST_TMP (ctest sets it to the
// build tree's tmp), else /tmp.
std::filesystem::path testTmp();
// The system's: $TMPDIR, else /tmp.
std::filesystem::path systemTmp();

// A new empty directory `tag`-XXXXXX under testTmp(), removed with
// everything in it when the object goes. One that cannot be made throws
// std::runtime_error, which fails the test.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag);
  // The same in the first of `bases` where it can be made.
  ScratchDir(const std::string& tag, const std::vector<std::filesystem::path>& bases);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Empties the directory; the directory itself stays.
  void clear() const;
  // Removes the directory and everything in it now; path() is empty after.
  void remove();

 private:
  std::filesystem::path path_;
};

}  // namespace testkit
