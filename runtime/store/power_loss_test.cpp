// Power cuts at every point of a run of stores.
//
// The kit's FaultEnv keeps, per file, the bytes as they were at the last
// sync and the writes made since. A cut happens at a chosen I/O call: the
// files are left as the disk might hold them, the synced bytes plus any
// subset of the later writes, each possibly torn at a 512-byte boundary. Then the files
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

#include "runtime/store/file_check.h"
#include "testkit/scratch_dir.h"
#include "testkit/store/disk_files.h"
#include "testkit/store/fault_env.h"
#include "testkit/store/water_file.h"

namespace {

// A bill as the test remembers it: year, month, amount in cents.
using Bill = std::tuple<int64_t, int64_t, int64_t>;
using State = std::map<uint32_t, Bill>;

// The bills of `now` in records that `before` does not hold; those it
// holds must be as they were.
std::vector<Bill> newBills(const State& before, const State& now) {
  std::vector<Bill> added;
  for (const auto& [rec, bill] : now) {
    if (before.count(rec)) {
      EXPECT_EQ(bill, before.at(rec)) << "record " << rec;
    } else {
      added.push_back(bill);
    }
  }
  return added;
}

// Everything the file holds, read through its DATE key; checks on the way
// that the key order is right and that the other keys list the same bills.
State readAll(filetest::WaterRecordFile& f) {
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
  testkit::FaultEnv env;
  env.keepImages();
  std::mt19937 rng(20261222);
  State model;  // what the stores that returned made of the file
  {
    filetest::WaterRecordFile f;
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
      auto f = std::make_unique<filetest::WaterRecordFile>();
      place(*f, &env, dir_.path());
      f->open();
      ASSERT_EQ(rt::errorCode(), 0);
      env.cutPowerAt(1 + static_cast<int>(rng() % 40));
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
      } catch (const testkit::PowerCut&) {
        env.losePower(rng);
      }
      f.reset();  // closes into the dead files: nothing reaches the disk
    }
    // The files as the cut left them hold no damage: at most the store it
    // cut short, which the next start undoes.
    {
      filetest::WaterRecordFile decl;
      rt::CheckResult check = rt::checkFiles(decl.decl(), rt::Env::posix(), dir_.path());
      for (const rt::Finding& x : check.findings)
        EXPECT_FALSE(x.damage) << x.file << ": " << x.what;
    }
    // After the cut: every store that returned is there, and the one cut
    // short either took effect whole or not at all.
    filetest::WaterRecordFile after;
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
      std::vector<Bill> added = newBills(model, now);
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
State storeYear(testkit::FaultEnv& env, const std::string& dir, double keyHandOver) {
  State before;
  filetest::WaterRecordFile f;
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

void addAllOf(filetest::WaterRecordFile& f, const std::vector<Bill>& bills) {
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
  filetest::WaterRecordFile after;
  after.setLocation(rt::Env::posix(), dir);
  after.open();
  if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) after.build();
  EXPECT_EQ(rt::errorCode(), 0);
  State now = readAll(after);
  std::vector<Bill> added = newBills(before, now);
  EXPECT_EQ(now.size() - added.size(), before.size());
  return added;
}

TEST_P(PowerLossTest, AddAllCutAnywhereLeavesAllOrNone) {
  testkit::FaultEnv env;
  env.keepImages();
  std::mt19937 rng(7);
  const State before = storeYear(env, dir_.path(), GetParam() ? 0 : 1);
  const std::vector<Bill> bills = manyBills();
  int whole = 0, undone = 0;
  for (int at = 1;; ++at) {
    SCOPED_TRACE("cut at I/O call " + std::to_string(at));
    const std::filesystem::path copy = freshCopy(dir_.path());
    bool cut = false;
    {
      auto f = std::make_unique<filetest::WaterRecordFile>();
      place(*f, &env, copy.string());
      f->open();
      ASSERT_EQ(rt::errorCode(), 0);
      env.cutPowerAt(at);
      try {
        addAllOf(*f, bills);
        ASSERT_EQ(rt::errorCode(), 0);
        f->close();
      } catch (const testkit::PowerCut&) {
        env.losePower(rng);
        cut = true;
      }
      env.cutPowerAt(0);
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
  testkit::FaultEnv env;
  env.keepImages();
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
        auto f = std::make_unique<filetest::WaterRecordFile>();
        place(*f, &env, copy.string());
        f->open();
        ASSERT_EQ(rt::errorCode(), 0);
        env.failNth(testkit::FaultEnv::kWrite | testkit::FaultEnv::kSync, at, EIO, andAfter);
        try {
          addAllOf(*f, bills);
          ASSERT_EQ(rt::errorCode(), 0);
          f->close();
        } catch (const rt::FatalError& e) {
          EXPECT_EQ(e.code, rt::kDiskError);
          added = f->lastAddAll();
          failed = true;
        }
        env.clearFaults();
        env.losePower(rng);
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
