/*
 * Keeps files as shared nodes in a map sorted by path, so that an open handle holds on to its
 * bytes even when the path is renamed, removed or replaced. All handles share one crash state with
 * the environment: a countdown armed there is spent by writes through any handle, and once it runs
 * out, changes made through the rt::Env and rt::File calls fail while reads go on. The direct
 * helpers, such as put and copyDir, ignore the crash state.
 */
#include "fuzz/mem_env.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fuzz {
namespace {

class MemFile : public rt::File {
 public:
  MemFile(std::shared_ptr<MemEnv::Node> node, bool writable, std::shared_ptr<MemEnv::Crash> crash)
      : node_(std::move(node)), writable_(writable), crash_(std::move(crash)) {}
  // Only the handle that took the lock gives it up; closing another handle on the same node leaves
  // it held.
  ~MemFile() override {
    if (locked_) node_->locked = false;
  }
  int read(void* buf, size_t n, uint64_t off, size_t* got) override {
    const std::vector<uint8_t>& b = node_->bytes;
    *got = off >= b.size() ? 0 : std::min<uint64_t>(n, b.size() - off);
    if (*got) std::memcpy(buf, b.data() + off, *got);
    return 0;
  }
  int write(const void* buf, size_t n, uint64_t off) override {
    if (!writable_) return EBADF;
    if (crash_->crashed) return EIO;
    // A count of 0 means no crash is armed and is never decremented. After crashAt(3, 10), two
    // writes succeed and the third stores at most 10 bytes, then returns EIO.
    if (crash_->left != 0 && --crash_->left == 0) {
      crash_->crashed = true;
      n = std::min(n, crash_->keep);
      if (n == 0) return EIO;
    }
    std::vector<uint8_t>& b = node_->bytes;
    // Writing past the end fills the gap with zeros, and a write inside the file never shortens
    // it.
    if (off + n > b.size()) b.resize(off + n, 0);
    if (n) std::memcpy(b.data() + off, buf, n);
    return crash_->crashed ? EIO : 0;
  }
  int sync() override { return 0; }
  int size(uint64_t* bytes) override {
    *bytes = node_->bytes.size();
    return 0;
  }
  // As flock: one holder at a time, whoever opened the file.
  int lock() override {
    if (locked_) return 0;
    if (node_->locked) return EWOULDBLOCK;
    // The node's flag turns other handles away; the handle's own flag lets it lock again and tells
    // the destructor what to release.
    node_->locked = locked_ = true;
    return 0;
  }

 private:
  std::shared_ptr<MemEnv::Node> node_;
  bool writable_;
  std::shared_ptr<MemEnv::Crash> crash_;
  bool locked_ = false;
};

class MemDirLock : public rt::DirLock {};

}  // namespace

int MemEnv::open(const std::string& path, rt::OpenMode mode, std::unique_ptr<rt::File>* file) {
  // After a crash, the modes that could create or empty a file fail, but existing files still
  // open.
  if (crash_->crashed && mode != rt::OpenMode::kReadWrite && mode != rt::OpenMode::kReadOnly)
    return EIO;
  auto it = files_.find(path);
  switch (mode) {
    case rt::OpenMode::kReadWrite:
    case rt::OpenMode::kReadOnly:
      if (it == files_.end()) return ENOENT;
      break;
    case rt::OpenMode::kCreateNew:
      if (it != files_.end()) return EEXIST;
      it = files_.emplace(path, std::make_shared<Node>()).first;
      break;
    case rt::OpenMode::kCreateTruncate:
      if (it == files_.end()) it = files_.emplace(path, std::make_shared<Node>()).first;
      // The node is emptied in place, so handles already open on it see the truncation.
      it->second->bytes.clear();
      break;
  }
  *file = std::make_unique<MemFile>(it->second, mode != rt::OpenMode::kReadOnly, crash_);
  return 0;
}

int MemEnv::renameNoReplace(const std::string& from, const std::string& to) {
  if (crash_->crashed) return EIO;
  if (files_.count(to)) return EEXIST;
  return rename(from, to);
}

int MemEnv::rename(const std::string& from, const std::string& to) {
  if (crash_->crashed) return EIO;
  auto it = files_.find(from);
  if (it == files_.end()) return ENOENT;
  // The node itself moves to the new name, so open handles follow it; a node replaced there lives
  // on only through its own handles.
  std::shared_ptr<Node> node = it->second;
  files_.erase(it);
  files_[to] = std::move(node);
  return 0;
}

int MemEnv::remove(const std::string& path) {
  if (crash_->crashed) return EIO;
  return files_.erase(path) ? 0 : ENOENT;
}

void MemEnv::crashAt(uint64_t writes, size_t keep) {
  crash_->crashed = false;
  // This plain field is set before the atomic count that arms the crash, so a write that sees the
  // count finds it ready.
  crash_->keep = keep;
  crash_->left = writes;
}

int MemEnv::lockDir(const std::string&, std::unique_ptr<rt::DirLock>* lock) {
  *lock = std::make_unique<MemDirLock>();
  return 0;
}

// The pointer leads into the stored file, so changes through it show in open handles. It must not
// be used once the node is gone.
std::vector<uint8_t>* MemEnv::bytes(const std::string& path) {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second->bytes;
}

void MemEnv::put(const std::string& path, const std::optional<std::vector<uint8_t>>& bytes) {
  // A fresh node is made rather than the old one refilled, so earlier handles keep the old bytes.
  files_.erase(path);
  if (!bytes) return;
  auto node = std::make_shared<Node>();
  node->bytes = *bytes;
  files_[path] = std::move(node);
}

void MemEnv::clearDir(const std::string& dir) {
  // The slash keeps "ab/x" out when "a" is meant; in the sorted map the matching paths lie
  // together, starting at lower_bound.
  const std::string prefix = dir + "/";
  for (auto it = files_.lower_bound(prefix);
       it != files_.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
    it = files_.erase(it);
}

void MemEnv::copyDir(const std::string& dir, const std::string& to) {
  clearDir(to);
  const std::string prefix = dir + "/";
  // Copies are gathered before any is put, so the walk can't meet entries it is adding.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> copies;
  for (auto it = files_.lower_bound(prefix);
       it != files_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    copies.emplace_back(to + "/" + it->first.substr(prefix.size()), it->second->bytes);
  for (auto& [path, bytes] : copies) put(path, bytes);
}

}  // namespace fuzz
