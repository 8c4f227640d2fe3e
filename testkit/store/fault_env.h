// A file system for tests that fails where a test tells it to.
//
// FaultEnv passes every call to the real file system (or another Env) and
// counts the calls of each kind. A test makes the n-th call of some kinds
// fail with an errno (and, if it asks, every one after it), fills the disk
// for the files whose names match, sees each call before it is made, counts
// the writes not yet synced, or cuts the power: the files are left as a disk
// might hold them, the bytes synced plus some of the writes since.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "runtime/store/env.h"

namespace testkit {

// Thrown from the call at which the power goes.
struct PowerCut {};

class FaultEnv : public rt::Env {
 public:
  // The kinds of call, as bits, so that a rule can name several.
  enum Call : unsigned {
    kOpen = 1 << 0,    // of an existing file
    kCreate = 1 << 1,  // an open that makes the file or empties it
    kRead = 1 << 2,
    kWrite = 1 << 3,
    kSync = 1 << 4,
    kSize = 1 << 5,
    kRename = 1 << 6,  // named by the path renamed onto
    kRenameNoReplace = 1 << 7,
    kSyncDir = 1 << 8,  // named by the directory
    kLockDir = 1 << 9,
  };
  using Calls = unsigned;
  // What a call is made on: its file's name (the last part of its path).
  using Match = std::function<bool(const std::string& name)>;
  static Match named(std::string name);
  static Match startingWith(std::string prefix);
  static Match endingWith(std::string suffix);

  explicit FaultEnv(rt::Env* under = rt::Env::posix());

  // The n-th call from now (from 1) of `calls` on a file that `match`es
  // (every file when it is empty) fails with `err`, reaching nothing; with
  // `andAfter`, every such call after it too. Rules add up; the first that
  // fails a call wins. Each counts only the calls it names.
  void failNth(Calls calls, int n, int err, bool andAfter = false, Match match = {});
  // Every such call from now fails: a disk full is failAll(kWrite, ENOSPC).
  void failAll(Calls calls, int err, Match match = {}) { failNth(calls, 1, err, true, match); }
  // Drops every rule and the power cut.
  void clearFaults();

  // Sees each call before the rules do, with its path and whether its file
  // was made or emptied by this Env (true for a create): returns 0, or the
  // errno the call fails with; may throw.
  std::function<int(Call, const std::string& path, bool created)> beforeCall;

  // The power goes at the n-th write or sync of any file from now (0:
  // never): that call throws PowerCut. Needs keepImages().
  void cutPowerAt(int n);
  // From now on files opened keep the bytes as they were at the last sync,
  // so that losePower can drop what was not synced.
  void keepImages() { images_ = true; }
  // Leaves each open file as the disk might hold it after a power cut: the
  // synced bytes plus any subset of the later writes, each possibly torn at
  // a 512-byte boundary. Nothing the files are asked to do after it
  // reaches the disk.
  void losePower(std::mt19937& rng);

  // The writes not yet synced, per file name, of every file opened.
  std::map<std::string, int> unsyncedWrites() const;

  int open(const std::string& path, rt::OpenMode mode, std::unique_ptr<rt::File>* file) override;
  int syncDir(const std::string& dir) override;
  int renameNoReplace(const std::string& from, const std::string& to) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  int lockDir(const std::string& dir, std::unique_ptr<rt::DirLock>* lock) override;

 private:
  class FaultFile;
  friend class FaultFile;
  struct Rule {
    Calls calls;
    int n;
    int err;
    bool andAfter;
    Match match;
    int seen = 0;
  };
  // 0, or the errno that the call fails with.
  int decide(Call call, const std::string& path, bool created);
  void forget(FaultFile* f);

  rt::Env* under_;
  mutable std::mutex mu_;
  std::vector<Rule> rules_;
  int cutCountdown_ = 0;
  bool images_ = false;
  std::vector<FaultFile*> files_;
  std::map<std::string, int> unsynced_;
};

}  // namespace testkit
