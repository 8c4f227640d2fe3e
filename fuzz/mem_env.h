// The file system in memory, for the fuzz targets: files are byte vectors
// named by their paths, syncs do nothing, and nothing reaches the disk, so
// that an input costs no system call for its files.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/store/env.h"

namespace fuzz {

class MemEnv : public rt::Env {
 public:
  int open(const std::string& path, rt::OpenMode mode, std::unique_ptr<rt::File>* file) override;
  int syncDir(const std::string&) override { return 0; }
  int renameNoReplace(const std::string& from, const std::string& to) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  int lockDir(const std::string& dir, std::unique_ptr<rt::DirLock>* lock) override;

  // The bytes of a file; null when there is none.
  std::vector<uint8_t>* bytes(const std::string& path);
  // Puts a file (nullopt: removes it).
  void put(const std::string& path, const std::optional<std::vector<uint8_t>>& bytes);
  // Every file under `dir`/ copied under `to`/, replacing what `to` held.
  void copyDir(const std::string& dir, const std::string& to);
  // Removes every file under `dir`/.
  void clearDir(const std::string& dir);

  // A crash at the `writes`-th write from now (0: none): of that write only
  // the first `keep` bytes reach the file, and it and every write, rename
  // and removal after it fail with EIO, as for a program that died there.
  void crashAt(uint64_t writes, size_t keep);
  // From now on, as after a crash: the program has ended.
  void crashNow() { crash_->crashed = true; }
  bool crashed() const { return crash_->crashed; }

  struct Crash {
    std::atomic<uint64_t> left{0};  // writes until the crash; 0: none
    size_t keep = 0;
    std::atomic<bool> crashed{false};
  };

  struct Node {
    std::vector<uint8_t> bytes;
    bool locked = false;
  };

 private:
  std::map<std::string, std::shared_ptr<Node>> files_;
  std::shared_ptr<Crash> crash_ = std::make_shared<Crash>();
};

}  // namespace fuzz
