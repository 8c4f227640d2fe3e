// The fault-injecting Env that the store's tests stand on: a rule fails the
// calls it names and no other, and a power cut leaves what a disk could hold.
#include "testkit/store/fault_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "testkit/scratch_dir.h"

namespace testkit {
namespace {

class FaultEnvTest : public ::testing::Test {
 protected:
  std::unique_ptr<rt::File> openNew(const std::string& name) {
    std::unique_ptr<rt::File> f;
    EXPECT_EQ(env_.open((dir_ / name).string(), rt::OpenMode::kCreateNew, &f), 0);
    return f;
  }
  std::vector<uint8_t> contents(const std::string& name) {
    std::unique_ptr<rt::File> f;
    EXPECT_EQ(rt::Env::posix()->open((dir_ / name).string(), rt::OpenMode::kReadOnly, &f), 0);
    uint64_t size = 0;
    f->size(&size);
    std::vector<uint8_t> bytes(size);
    size_t got = 0;
    f->read(bytes.data(), bytes.size(), 0, &got);
    bytes.resize(got);
    return bytes;
  }

  ScratchDir dir_{"fault-env"};
  FaultEnv env_;
};

// Which of five writes to A.DAT and five to B.K fail, in turn A B A B ...
TEST_F(FaultEnvTest, RulesFailOnlyTheCallsTheyName) {
  struct Case {
    const char* what;
    FaultEnv::Calls calls;
    int n;
    bool andAfter;
    FaultEnv::Match match;
    std::string failing;  // one letter a call: A/B failed, a/b passed
  } cases[] = {
      {"the third write of any file", FaultEnv::kWrite, 3, false, {}, "abAbabab"},
      {"the second write of B and after", FaultEnv::kWrite, 2, true, FaultEnv::endingWith(".K"),
       "abaBaBaB"},
      {"syncs only: no write fails", FaultEnv::kSync, 1, true, {}, "abababab"},
      {"writes or syncs of A, the first", FaultEnv::kWrite | FaultEnv::kSync, 1, false,
       FaultEnv::named("A.DAT"), "Abababab"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.clear();
    env_.clearFaults();
    auto a = openNew("A.DAT");
    auto b = openNew("B.K");
    env_.failNth(c.calls, c.n, ENOSPC, c.andAfter, c.match);
    std::string got;
    for (int i = 0; i < 4; ++i) {
      const uint8_t byte = static_cast<uint8_t>(round++);
      got += a->write(&byte, 1, static_cast<uint64_t>(i)) == ENOSPC ? 'A' : 'a';
      got += b->write(&byte, 1, static_cast<uint64_t>(i)) == ENOSPC ? 'B' : 'b';
    }
    EXPECT_EQ(got, c.failing);
  }
}

TEST_F(FaultEnvTest, AFailedCallReachesNothing) {
  auto f = openNew("A.DAT");
  env_.failNth(FaultEnv::kWrite, 1, EIO);
  const char text[] = "lost";
  EXPECT_EQ(f->write(text, 4, 0), EIO);
  EXPECT_TRUE(contents("A.DAT").empty());
  EXPECT_EQ(f->write(text, 4, 0), 0);
  EXPECT_EQ(contents("A.DAT").size(), 4u);
}

TEST_F(FaultEnvTest, PowerGoesAtTheNthWriteOrSync) {
  env_.keepImages();
  auto f = openNew("A.DAT");
  env_.cutPowerAt(3);
  const uint8_t byte = 1;
  EXPECT_EQ(f->write(&byte, 1, 0), 0);
  EXPECT_EQ(f->sync(), 0);
  EXPECT_THROW(f->write(&byte, 1, 1), PowerCut);
}

// A synced prefix of 1,500 bytes, then one write of 1,400 bytes at 300 not
// synced: after the cut the file holds the synced bytes, with the write
// lost, whole, or torn where a sector ends.
TEST_F(FaultEnvTest, APowerCutKeepsTheSyncedBytesAndTearsAtSectors) {
  const std::vector<uint8_t> synced(1500, 'a');
  const std::vector<uint8_t> later(1400, 'b');
  std::set<size_t> lengths;  // how much of the later write each cut kept
  for (unsigned seed = 0; seed < 60; ++seed) {
    dir_.clear();
    FaultEnv env;
    env.keepImages();
    std::unique_ptr<rt::File> f;
    ASSERT_EQ(env.open((dir_ / "A.DAT").string(), rt::OpenMode::kCreateNew, &f), 0);
    ASSERT_EQ(f->write(synced.data(), synced.size(), 0), 0);
    ASSERT_EQ(f->sync(), 0);
    ASSERT_EQ(f->write(later.data(), later.size(), 300), 0);
    EXPECT_EQ(env.unsyncedWrites().at("A.DAT"), 1);
    std::mt19937 rng(seed);
    env.losePower(rng);
    f.reset();

    const std::vector<uint8_t> disk = contents("A.DAT");
    ASSERT_GE(disk.size(), synced.size());
    size_t kept = 0;
    while (kept < later.size() && 300 + kept < disk.size() && disk[300 + kept] == 'b') ++kept;
    for (size_t i = 0; i < disk.size(); ++i) {
      const uint8_t want = i >= 300 && i < 300 + kept ? 'b' : 'a';
      ASSERT_EQ(disk[i], want) << "byte " << i << ", seed " << seed;
    }
    EXPECT_TRUE(kept == 0 || kept == later.size() || (300 + kept) % 512 == 0)
        << "torn inside a sector: " << kept << " bytes kept";
    lengths.insert(kept);
  }
  EXPECT_TRUE(lengths.count(0)) << "never lost";
  EXPECT_TRUE(lengths.count(later.size())) << "never written whole";
  EXPECT_GT(lengths.size(), 2u) << "never torn";
}

TEST_F(FaultEnvTest, NothingReachesTheDiskAfterTheCut) {
  env_.keepImages();
  auto f = openNew("A.DAT");
  const char text[] = "kept";
  ASSERT_EQ(f->write(text, 4, 0), 0);
  ASSERT_EQ(f->sync(), 0);
  std::mt19937 rng(1);
  env_.losePower(rng);
  EXPECT_EQ(f->write("gone", 4, 4), 0);
  EXPECT_EQ(f->sync(), 0);
  EXPECT_EQ(contents("A.DAT"), std::vector<uint8_t>(text, text + 4));
}

}  // namespace
}  // namespace testkit
