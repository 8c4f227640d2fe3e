// Power cuts at every point of a run of stores.
//
// PowerCutEnv keeps, per file, the bytes as they were at the last sync and
// the writes made since. A cut happens at a chosen I/O call: the files are
// left as the disk might hold them, the synced bytes plus any subset of the
// later writes, each possibly torn at a 512-byte boundary. Then the files
// are opened again (rebuilding the keys when asked) and must hold every
// store that returned, intact, and at most the one store that was running.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <tuple>

#include "records/file_test_support.h"
#include "records/records.h"
#include "runtime/store/file_check.h"
#include "testkit/scratch_dir.h"

namespace {

struct Cut {};  // thrown from the I/O call at which the power goes

class PowerCutEnv;

class CutFile : public rt::File {
 public:
  CutFile(PowerCutEnv* env, std::unique_ptr<rt::File> real, std::string path);
  ~CutFile() override;
  int read(void* buf, size_t n, uint64_t off, size_t* got) override {
    return real_->read(buf, n, off, got);
  }
  int write(const void* buf, size_t n, uint64_t off) override;
  int sync() override;
  int size(uint64_t* bytes) override { return real_->size(bytes); }
  int lock() override { return real_->lock(); }

  // The disk after the cut: the synced image plus some of the pending writes.
  void cut(std::mt19937& rng) {
    std::vector<uint8_t> image = synced_;
    for (const auto& [off, bytes] : pending_) {
      int fate = static_cast<int>(rng() % 3);  // 0 lost, 1 written, 2 torn
      if (fate == 0) continue;
      size_t n = bytes.size();
      if (fate == 2 && n > 1) {
        // Torn: the write reached the disk up to some 512-byte boundary
        // inside it (or up to some byte, for a write within one sector).
        size_t sectorEnd = ((off / 512) + 1) * 512 - off;
        n = sectorEnd < n ? sectorEnd + 512 * (rng() % (1 + (n - sectorEnd) / 512)) : rng() % n;
        n = std::min(n, bytes.size());
      }
      if (image.size() < off + n) image.resize(off + n, 0);
      std::copy(bytes.begin(), bytes.begin() + n, image.begin() + off);
    }
    std::filesystem::resize_file(path_, 0);
    real_->write(image.data(), image.size(), 0);
    dead_ = true;
  }

 private:
  PowerCutEnv* env_;
  std::unique_ptr<rt::File> real_;
  std::string path_;
  std::vector<uint8_t> synced_;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pending_;
  bool dead_ = false;
};

class PowerCutEnv : public rt::Env {
 public:
  // The power goes at the n-th write or sync from now (0: never).
  void cutAfter(int n) { countdown_ = n; }
  // The n-th write or sync from now fails with EIO instead, reaching
  // nothing; with `andAfter`, every one after it too (0: none).
  void failAfter(int n, bool andAfter) {
    failCountdown_ = n;
    failing_ = false;
    failAndAfter_ = andAfter;
  }
  // Called from the store's thread and from the sync worker: 0, or the
  // error the call fails with.
  int tick() {
    if (countdown_.load() > 0 && countdown_.fetch_sub(1) == 1) throw Cut{};
    if (failing_) return EIO;
    if (failCountdown_.load() > 0 && failCountdown_.fetch_sub(1) == 1) {
      failing_ = failAndAfter_;
      return EIO;
    }
    return 0;
  }
  void cutNow(std::mt19937& rng) {
    for (CutFile* f : files_) f->cut(rng);
    files_.clear();
    countdown_ = 0;
  }
  int open(const std::string& path, rt::OpenMode mode, std::unique_ptr<rt::File>* out) override {
    std::unique_ptr<rt::File> real;
    if (int err = rt::Env::posix()->open(path, mode, &real)) return err;
    auto f = std::make_unique<CutFile>(this, std::move(real), path);
    files_.push_back(f.get());
    *out = std::move(f);
    return 0;
  }
  int syncDir(const std::string& dir) override { return rt::Env::posix()->syncDir(dir); }
  void forget(CutFile* f) { std::erase(files_, f); }

 private:
  std::atomic<int> countdown_{0};
  std::atomic<int> failCountdown_{0};
  std::atomic<bool> failing_{false};
  bool failAndAfter_ = false;
  std::vector<CutFile*> files_;
};

CutFile::CutFile(PowerCutEnv* env, std::unique_ptr<rt::File> real, std::string path)
    : env_(env), real_(std::move(real)), path_(std::move(path)) {
  uint64_t size = 0;
  real_->size(&size);
  synced_.resize(size);
  size_t got = 0;
  real_->read(synced_.data(), size, 0, &got);
}

CutFile::~CutFile() {
  if (!dead_) env_->forget(this);
}

int CutFile::write(const void* buf, size_t n, uint64_t off) {
  if (dead_) return 0;  // the machine is off: nothing reaches the disk
  if (int err = env_->tick()) return err;
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  pending_.push_back({off, std::vector<uint8_t>(p, p + n)});
  return real_->write(buf, n, off);
}

int CutFile::sync() {
  if (dead_) return 0;
  // A failed sync makes nothing durable: the writes before it stay pending.
  if (int err = env_->tick()) return err;
  for (const auto& [off, bytes] : pending_) {
    if (synced_.size() < off + bytes.size()) synced_.resize(off + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), synced_.begin() + off);
  }
  pending_.clear();
  return real_->sync();
}

// A bill as the test remembers it: year, month, amount in cents.
using Bill = std::tuple<int64_t, int64_t, int64_t>;
using State = std::map<uint32_t, Bill>;

// Everything the file holds, read through its DATE key; checks on the way
// that the key order is right and that the other keys list the same bills.
State readAll(WaterFile& f) {
  State s;
  f.set(f.DATE);
  std::pair<int64_t, int64_t> last{-1000, -1000};
  while (!f.eof()) {
    f.next();
    EXPECT_EQ(rt::errorCode(), 0);
    std::pair<int64_t, int64_t> date{f.YEARE.units(), f.MONTH.units()};
    EXPECT_LT(last, date) << "water dates are unique and ascending";
    last = date;
    s[f.pointer()] = {f.YEARE.units(), f.MONTH.units(), f.WAMT.units()};
  }
  size_t viaYear = 0;
  f.set(f.YR);
  while (!f.eof()) {
    f.next();
    EXPECT_TRUE(s.count(f.pointer()));
    ++viaYear;
  }
  EXPECT_EQ(viaYear, s.size());
  EXPECT_EQ(f.records(), s.size());
  return s;
}

// Run with the key updates made on the storing thread and on the worker.
class PowerLossTest : public ::testing::TestWithParam<bool> {
 protected:
  rt::FatalHandlerScope fatal_{[](const rt::FatalError& e) { throw e; }};
  // A file's key updates all on the worker thread, or all on this one.
  void place(rt::KeyedFile& f, rt::Env* env, const std::string& dir) const {
    f.setLocation(env, dir);
    f.setKeyHandOver(GetParam() ? 0 : 1);
  }
  testkit::ScratchDir dir_{"power"};
};

TEST_P(PowerLossTest, EveryReturnedStoreSurvivesACutAnywhere) {
  PowerCutEnv env;
  std::mt19937 rng(20261222);
  State model;  // what the stores that returned made of the file
  {
    WaterFile f;
    place(f, &env, dir_.path());
    f.create();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  int rebuilds = 0;
  const int cuts = filetest::soakRounds("HTB_SOAK_CUTS", 150);
  filetest::SoakTally tally{"power-cut test", "cuts"};
  for (int round = 0; round < cuts; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    tally.rounds = round + 1;
    // The store the cut interrupted: the state it would have made (a put or
    // a delete), or the bill it was adding.
    std::optional<State> cutPutOrDelete;
    std::optional<Bill> cutAdd;
    std::optional<std::vector<Bill>> cutAddAll;  // the bills of an addAll, all or none
    {
      auto f = std::make_unique<WaterFile>();
      place(*f, &env, dir_.path());
      f->open();
      ASSERT_EQ(rt::errorCode(), 0);
      env.cutAfter(1 + static_cast<int>(rng() % 40));
      try {
        for (;;) {
          int op = static_cast<int>(rng() % 10);
          State next = model;
          if (op == 9) {
            std::vector<Bill> bills(1 + rng() % 30);
            for (Bill& b : bills)
              b = {1 + rng() % 40, 1 + rng() % 12, static_cast<int64_t>(rng() % 100000)};
            cutAddAll = bills;
            f->addAll(bills.size(), [&](size_t i) {
              f->clear();
              f->YEARE = std::get<0>(bills[i]);
              f->MONTH = std::get<1>(bills[i]);
              f->WAMT = rt::Decimal::fromUnits(std::get<2>(bills[i]), 2);
            });
            if (rt::errorCode() == rt::kDuplicateKey) {
              cutAddAll.reset();
              continue;
            }
            ASSERT_EQ(rt::errorCode(), 0);
            const uint32_t last = f->pointer();
            for (size_t i = 0; i < bills.size(); ++i)
              next[last - static_cast<uint32_t>(bills.size() - 1 - i)] = bills[i];
          } else if (op < 5 || model.empty()) {
            f->clear();
            f->YEARE = 1 + static_cast<int>(rng() % 20);
            f->MONTH = 1 + static_cast<int>(rng() % 12);
            f->WAMT = rt::Decimal::fromUnits(rng() % 100000, 2);
            cutAdd = Bill{f->YEARE.units(), f->MONTH.units(), f->WAMT.units()};
            f->add();
            if (rt::errorCode() == rt::kDuplicateKey) continue;
            next[f->pointer()] = *cutAdd;
          } else {
            auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
            f->get(it->first);
            ASSERT_EQ(rt::errorCode(), 0);
            if (op < 8) {
              f->WAMT = rt::Decimal::fromUnits(rng() % 100000, 2);
              next[it->first] = {f->YEARE.units(), f->MONTH.units(), f->WAMT.units()};
              cutPutOrDelete = next;
              f->put();
            } else {
              next.erase(it->first);
              cutPutOrDelete = next;
              f->erase();
            }
          }
          model = next;
          cutAdd.reset();
          cutAddAll.reset();
          cutPutOrDelete.reset();
        }
      } catch (const Cut&) {
        env.cutNow(rng);
      }
      f.reset();  // closes into the dead files: nothing reaches the disk
    }
    // The files as the cut left them hold no damage: at most the store it
    // cut short, which the next start undoes.
    {
      WaterFile decl;
      rt::CheckResult check = rt::checkFiles(decl.decl(), rt::Env::posix(), dir_.path());
      for (const rt::Finding& x : check.findings)
        EXPECT_FALSE(x.damage) << x.file << ": " << x.what;
    }
    // After the cut: every store that returned is there, and the one cut
    // short either took effect whole or not at all.
    WaterFile after;
    after.setLocation(rt::Env::posix(), dir_.path());
    after.open();
    if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) {
      ++rebuilds;
      after.build();
    }
    ASSERT_EQ(rt::errorCode(), 0);
    State now = readAll(after);
    tally.checked += model.size();
    if (cutAddAll && now != model) {
      // All of the bills, in new records; the others as they were.
      std::vector<Bill> added;
      for (const auto& [rec, bill] : now) {
        if (model.count(rec)) {
          EXPECT_EQ(bill, model.at(rec)) << "record " << rec;
        } else {
          added.push_back(bill);
        }
      }
      std::vector<Bill> want = *cutAddAll;
      std::sort(added.begin(), added.end());
      std::sort(want.begin(), want.end());
      ASSERT_EQ(added, want) << "an addAll cut short stored part of its bills";
      ASSERT_EQ(now.size(), model.size() + want.size());
    } else if (now != model && !(cutPutOrDelete && now == *cutPutOrDelete)) {
      for (const auto& [rec, bill] : model) tally.lost += !now.count(rec) || now.at(rec) != bill;
      ASSERT_TRUE(cutAdd) << "a returned store was lost or damaged";
      ASSERT_EQ(now.size(), model.size() + 1);
      for (const auto& [rec, bill] : now) {
        if (!model.count(rec)) {
          EXPECT_EQ(bill, *cutAdd);
        } else {
          EXPECT_EQ(bill, model.at(rec));
        }
      }
    }
    model = now;
  }
  // Most cuts fall after the first store of a session advanced the
  // generation, so most reopenings rebuild the keys.
  EXPECT_GT(rebuilds, 100);
}

// An addAll cut at each of its writes and syncs in turn, over a file of
// earlier bills: afterwards the file holds all of its bills or none, and
// the earlier ones as they were.
// A water file of the twelve bills of 1990 in `dir`: what it holds.
State storeYear(PowerCutEnv& env, const std::string& dir, double keyHandOver) {
  State before;
  WaterFile f;
  f.setLocation(&env, dir);
  f.setKeyHandOver(keyHandOver);
  f.create();
  for (int m = 1; m <= 12; ++m) {
    f.clear();
    f.YEARE = 90;
    f.MONTH = m;
    f.WAMT = rt::Decimal::fromUnits(m * 100, 2);
    f.add();
    before[f.pointer()] = {90, m, m * 100};
  }
  return before;
}

// Enough bills to span several runs of slot writes and a growth of the file.
std::vector<Bill> manyBills() {
  std::vector<Bill> bills;
  for (int y = 0; y < 250; ++y)
    for (int m = 1; m <= 12; ++m) bills.push_back({100 + y, m, y * 12 + m});
  return bills;
}

// A fresh copy of the files of `from`, in its directory "copy".
std::filesystem::path freshCopy(const std::filesystem::path& from) {
  const std::filesystem::path copy = from / "copy";
  std::filesystem::remove_all(copy);
  std::filesystem::create_directories(copy);
  for (const auto& e : std::filesystem::directory_iterator(from))
    if (e.is_regular_file()) std::filesystem::copy_file(e.path(), copy / e.path().filename());
  return copy;
}

void addAllOf(WaterFile& f, const std::vector<Bill>& bills) {
  f.addAll(bills.size(), [&](size_t i) {
    f.clear();
    f.YEARE = std::get<0>(bills[i]);
    f.MONTH = std::get<1>(bills[i]);
    f.WAMT = rt::Decimal::fromUnits(std::get<2>(bills[i]), 2);
  });
}

// The bills the files of `dir` hold besides those `before`, opened as the
// program starts; those before must be there as they were.
std::vector<Bill> addedTo(const std::string& dir, const State& before) {
  WaterFile after;
  after.setLocation(rt::Env::posix(), dir);
  after.open();
  if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) after.build();
  EXPECT_EQ(rt::errorCode(), 0);
  State now = readAll(after);
  std::vector<Bill> added;
  for (const auto& [rec, bill] : now) {
    if (before.count(rec)) {
      EXPECT_EQ(bill, before.at(rec)) << "record " << rec;
    } else {
      added.push_back(bill);
    }
  }
  EXPECT_EQ(now.size() - added.size(), before.size());
  return added;
}

TEST_P(PowerLossTest, AddAllCutAnywhereLeavesAllOrNone) {
  PowerCutEnv env;
  std::mt19937 rng(7);
  const State before = storeYear(env, dir_.path(), GetParam() ? 0 : 1);
  const std::vector<Bill> bills = manyBills();
  int whole = 0, undone = 0;
  for (int at = 1;; ++at) {
    SCOPED_TRACE("cut at I/O call " + std::to_string(at));
    const std::filesystem::path copy = freshCopy(dir_.path());
    bool cut = false;
    {
      auto f = std::make_unique<WaterFile>();
      place(*f, &env, copy.string());
      f->open();
      ASSERT_EQ(rt::errorCode(), 0);
      env.cutAfter(at);
      try {
        addAllOf(*f, bills);
        ASSERT_EQ(rt::errorCode(), 0);
        f->close();
      } catch (const Cut&) {
        env.cutNow(rng);
        cut = true;
      }
      env.cutAfter(0);
      f.reset();
    }
    if (!cut) break;  // past the last I/O call of the addAll and its close
    const std::vector<Bill> added = addedTo(copy.string(), before);
    if (added.empty()) {
      ++undone;
    } else {
      ASSERT_EQ(added, bills) << "part of the bills were stored";
      ++whole;
    }
  }
  // The cuts fell both before and after the commit.
  EXPECT_GT(undone, 0);
  EXPECT_GT(whole, 0);
}

// A write or a sync of an addAll or of its close failing, then the power
// going: what lastAddAll() said is what the disk holds. Before the state
// that makes the bills durable is synced, none of them; once it is, all;
// that state failing is taken back, and when taking it back fails too
// (every call failing from there on) either may be left.
TEST_P(PowerLossTest, AddAllThatFailsSaysWhatACutLeaves) {
  PowerCutEnv env;
  std::mt19937 rng(11);
  const State before = storeYear(env, dir_.path(), GetParam() ? 0 : 1);
  const std::vector<Bill> bills = manyBills();
  using Added = rt::KeyedFile::Added;
  for (const bool andAfter : {false, true}) {
    SCOPED_TRACE(andAfter ? "every call failing from there on" : "one call failing");
    std::map<Added, int> said;
    for (int at = 1;; ++at) {
      SCOPED_TRACE("I/O call " + std::to_string(at) + " failing");
      const std::filesystem::path copy = freshCopy(dir_.path());
      bool failed = false;
      Added added = Added::kNone;
      {
        auto f = std::make_unique<WaterFile>();
        place(*f, &env, copy.string());
        f->open();
        ASSERT_EQ(rt::errorCode(), 0);
        env.failAfter(at, andAfter);
        try {
          addAllOf(*f, bills);
          ASSERT_EQ(rt::errorCode(), 0);
          f->close();
        } catch (const rt::FatalError& e) {
          EXPECT_EQ(e.code, rt::kDiskError);
          added = f->lastAddAll();
          failed = true;
        }
        env.failAfter(0, false);
        env.cutNow(rng);
        f.reset();
      }
      if (!failed) break;  // past the last I/O call of the addAll and its close
      ++said[added];
      const std::vector<Bill> now = addedTo(copy.string(), before);
      switch (added) {
        case Added::kNone: EXPECT_TRUE(now.empty()) << now.size() << " bills stored"; break;
        case Added::kAll: EXPECT_EQ(now, bills); break;
        case Added::kUnknown: EXPECT_TRUE(now.empty() || now == bills); break;
      }
    }
    EXPECT_GT(said[Added::kNone], 0);
    EXPECT_GT(said[Added::kAll], 0);
    EXPECT_EQ(said[Added::kUnknown] > 0, andAfter);
  }
}

INSTANTIATE_TEST_SUITE_P(KeyUpdates, PowerLossTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnWorker" : "Inline"; });

}  // namespace
