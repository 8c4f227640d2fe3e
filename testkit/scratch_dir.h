// A fresh empty directory for a test's files, removed with everything in it
// when the test is done with it.
#pragma once

#include <filesystem>
#include <string>

namespace testkit {

// Where tests make their directories: $HTB_TEST_TMP (ctest sets it to the
// build tree's tmp), else /tmp.
std::filesystem::path testTmp();

// A new empty directory `tag`-XXXXXX under testTmp(), removed with
// everything in it when the object goes. One that cannot be made throws
// std::runtime_error, which fails the test.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Empties the directory; the directory itself stays.
  void clear() const;

 private:
  std::filesystem::path path_;
};

}  // namespace testkit
