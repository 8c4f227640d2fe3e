/*
 * Wraps a real rt::Env so that a test can make chosen calls fail or cut the power in the middle of
 * them. open() wraps each file in a FaultFile, and the intercepted calls ask decide() first: it
 * returns an error to report, 0 to go on to the real call, or throws PowerCut. After a cut the
 * test calls losePower(), which rewrites each imaged file as its last synced bytes plus a random
 * part of the writes since. mu_ guards the rules, the countdown, the unsynced counts and the list
 * of imaged files.
 */
#include "testkit/store/fault_env.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <utility>

namespace testkit {

namespace {

std::string nameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

class FaultEnv::FaultFile : public rt::File {
 public:
  FaultFile(FaultEnv* env, std::unique_ptr<rt::File> f, std::string path, bool created)
      : env_(env),
        f_(std::move(f)),
        path_(std::move(path)),
        name_(nameOf(path_)),
        created_(created) {
    // images_ is looked at only here, so a later change does not affect a file already open. What
    // the file holds on opening counts as durable and becomes the first synced image.
    if (!env_->images_) return;
    imaged_ = true;
    uint64_t size = 0;
    f_->size(&size);
    synced_.resize(size);
    size_t got = 0;
    f_->read(synced_.data(), size, 0, &got);
  }
  ~FaultFile() override {
    // A file that was cut is no longer in files_, as losePower() emptied the list.
    if (!dead_) env_->forget(this);
  }
  int read(void* b, size_t n, uint64_t off, size_t* got) override {
    if (int e = env_->decide(kRead, path_, created_)) return e;
    return f_->read(b, n, off, got);
  }
  int write(const void* b, size_t n, uint64_t off) override {
    if (dead_) return 0;  // the machine is off: nothing reaches the disk
    if (int e = env_->decide(kWrite, path_, created_)) return e;
    {
      std::lock_guard<std::mutex> hold(env_->mu_);
      // Counted by bare name, so files of the same name in two directories share one count. A
      // write that decide() refuses is not counted.
      ++env_->unsynced_[name_];
    }
    if (imaged_) {
      const uint8_t* p = static_cast<const uint8_t*>(b);
      pending_.push_back({off, std::vector<uint8_t>(p, p + n)});
    }
    return f_->write(b, n, off);
  }
  int sync() override {
    if (dead_) return 0;
    // A failed sync makes nothing durable: the writes before it stay pending.
    if (int e = env_->decide(kSync, path_, created_)) return e;
    {
      std::lock_guard<std::mutex> hold(env_->mu_);
      env_->unsynced_[name_] = 0;
    }
    // Replayed in the order written, so where two writes overlap the later one wins. A write past
    // the end of the image fills the gap with zeros.
    for (const auto& [off, bytes] : pending_) {
      if (synced_.size() < off + bytes.size()) synced_.resize(off + bytes.size(), 0);
      std::copy(bytes.begin(), bytes.end(), synced_.begin() + static_cast<ptrdiff_t>(off));
    }
    pending_.clear();
    return f_->sync();
  }
  int size(uint64_t* bytes) override {
    if (int e = env_->decide(kSize, path_, created_)) return e;
    return f_->size(bytes);
  }
  int lock() override { return f_->lock(); }

  // The disk after the cut: the synced image plus some of the pending writes.
  // A disk writes whole sectors of this size, or a write within one tears anywhere.
  static constexpr size_t kSector = 512;

  void cut(std::mt19937& rng) {
    std::vector<uint8_t> image = synced_;
    // Each write draws its own fate, so a later one may survive where an earlier one is lost, as
    // when a disk reorders what it has not been told to sync.
    for (const auto& [off, bytes] : pending_) {
      int fate = static_cast<int>(rng() % 3);  // 0 lost, 1 written, 2 torn
      if (fate == 0) continue;
      size_t n = bytes.size();
      if (fate == 2 && n > 1) {
        // Torn: the write reached the disk up to some sector boundary
        // inside it (or up to some byte, for a write within one sector).
        const size_t sectorEnd = ((off / kSector) + 1) * kSector - off;
        // For 2000 bytes at offset 1000, sectorEnd is 24 and three more whole sectors fit, so 24,
        // 536, 1048 or 1560 bytes survive, ending at offset 1024, 1536, 2048 or 2560. For 100
        // bytes at offset 0, sectorEnd is 512, so 0 to 99 bytes survive.
        n = sectorEnd < n ? sectorEnd + kSector * (rng() % (1 + (n - sectorEnd) / kSector))
                          : rng() % n;
        n = std::min(n, bytes.size());
      }
      if (image.size() < off + n) image.resize(off + n, 0);
      std::copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n),
                image.begin() + static_cast<ptrdiff_t>(off));
    }
    // Emptied first, so that nothing beyond the end of the new image remains. The write goes
    // straight to f_, past decide(), so no rule or hook can refuse it.
    std::filesystem::resize_file(path_, 0);
    f_->write(image.data(), image.size(), 0);
    dead_ = true;
  }
  bool imaged() const { return imaged_; }

 private:
  FaultEnv* env_;
  std::unique_ptr<rt::File> f_;
  std::string path_;
  std::string name_;
  bool created_;
  bool imaged_ = false;
  std::vector<uint8_t> synced_;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pending_;
  bool dead_ = false;
};

FaultEnv::Match FaultEnv::named(std::string name) {
  return [name = std::move(name)](const std::string& n) { return n == name; };
}
FaultEnv::Match FaultEnv::startingWith(std::string prefix) {
  return [prefix = std::move(prefix)](const std::string& n) { return n.starts_with(prefix); };
}
FaultEnv::Match FaultEnv::endingWith(std::string suffix) {
  return [suffix = std::move(suffix)](const std::string& n) { return n.ends_with(suffix); };
}

FaultEnv::FaultEnv(rt::Env* under) : under_(under) {}

void FaultEnv::failNth(Calls calls, int n, int err, bool andAfter, Match match) {
  std::lock_guard<std::mutex> hold(mu_);
  rules_.push_back({calls, n, err, andAfter, std::move(match)});
}

void FaultEnv::clearFaults() {
  std::lock_guard<std::mutex> hold(mu_);
  rules_.clear();
  cutCountdown_ = 0;
}

void FaultEnv::cutPowerAt(int n) {
  std::lock_guard<std::mutex> hold(mu_);
  cutCountdown_ = n;
}

void FaultEnv::losePower(std::mt19937& rng) {
  std::vector<FaultFile*> files;
  {
    std::lock_guard<std::mutex> hold(mu_);
    // The list is taken under the lock and the files are cut outside it. It holds plain pointers,
    // which stay valid because a FaultFile removes itself when destroyed.
    files.swap(files_);
    cutCountdown_ = 0;
  }
  for (FaultFile* f : files) f->cut(rng);
}

std::map<std::string, int> FaultEnv::unsyncedWrites() const {
  std::lock_guard<std::mutex> hold(mu_);
  return unsynced_;
}

void FaultEnv::forget(FaultFile* f) {
  std::lock_guard<std::mutex> hold(mu_);
  std::erase(files_, f);
}

int FaultEnv::decide(Call call, const std::string& path, bool created) {
  // The hook is the test's: it runs outside the lock, and may throw.
  if (beforeCall) {
    if (int e = beforeCall(call, path, created)) return e;
  }
  bool cut = false;
  int err = 0;
  {
    std::lock_guard<std::mutex> hold(mu_);
    // Only writes and syncs count down: after cutPowerAt(3) the third of them is cut. A countdown
    // of 0 means no cut is due. A call the hook refused has returned already and is not counted.
    if ((call & (kWrite | kSync)) && cutCountdown_ > 0 && --cutCountdown_ == 0) cut = true;
    const std::string name = nameOf(path);
    // The first rule to give an error ends the scan, so the rules after it do not count that call.
    // With n = 2 the second matching call fails and the third passes, unless andAfter makes the
    // later ones fail too.
    for (Rule& r : rules_) {
      if (cut || err) break;
      if (!(r.calls & call) || (r.match && !r.match(name))) continue;
      ++r.seen;
      if (r.seen == r.n || (r.andAfter && r.seen > r.n)) err = r.err;
    }
  }
  // Thrown before the real call is made, so the write or sync that meets the cut never reaches the
  // file.
  if (cut) throw PowerCut{};
  return err;
}

int FaultEnv::open(const std::string& path, rt::OpenMode mode, std::unique_ptr<rt::File>* file) {
  const bool creating = mode == rt::OpenMode::kCreateNew || mode == rt::OpenMode::kCreateTruncate;
  // Asked before the real open, so a refused create leaves no new file and a refused truncation
  // leaves the old contents.
  if (int e = decide(creating ? kCreate : kOpen, path, creating)) return e;
  std::unique_ptr<rt::File> real;
  if (int e = under_->open(path, mode, &real)) return e;
  auto f = std::make_unique<FaultFile>(this, std::move(real), path, creating);
  {
    std::lock_guard<std::mutex> hold(mu_);
    // try_emplace keeps the count of a name seen before, so reopening a file does not hide its
    // unsynced writes.
    unsynced_.try_emplace(nameOf(path), 0);
    if (f->imaged()) files_.push_back(f.get());
  }
  *file = std::move(f);
  return 0;
}

int FaultEnv::syncDir(const std::string& dir) {
  if (int e = decide(kSyncDir, dir, false)) return e;
  return under_->syncDir(dir);
}
int FaultEnv::renameNoReplace(const std::string& from, const std::string& to) {
  // Rules and the hook see the name renamed to, not the one renamed from.
  if (int e = decide(kRenameNoReplace, to, false)) return e;
  return under_->renameNoReplace(from, to);
}
int FaultEnv::rename(const std::string& from, const std::string& to) {
  if (int e = decide(kRename, to, false)) return e;
  return under_->rename(from, to);
}
// Passed straight on: neither the hook nor a rule sees a removal.
int FaultEnv::remove(const std::string& path) { return under_->remove(path); }
int FaultEnv::lockDir(const std::string& dir, std::unique_ptr<rt::DirLock>* lock) {
  if (int e = decide(kLockDir, dir, false)) return e;
  return under_->lockDir(dir, lock);
}

}  // namespace testkit
