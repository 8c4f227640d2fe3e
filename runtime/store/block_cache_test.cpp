// The data file's block cache: whatever order blocks are read in, forward
// runs that wrap around the end of the cache, steps back, far jumps, and
// writes between them, a block read is the file's bytes as they are now.
#include "runtime/store/block_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/store/env.h"

namespace {

using rt::BlockCache;

class BlockCacheTest : public ::testing::Test {
 protected:
  // A file of two and a half times the cache, each byte its own value, and
  // the same bytes kept beside it.
  void SetUp() override {
    file_ = rt::memoryFile();
    bytes_.resize(BlockCache::kBlocks * BlockCache::kBlock * 5 / 2 + 100);
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>(i * 131 + i / 977);
    ASSERT_EQ(file_->write(bytes_.data(), bytes_.size(), 0), 0);
  }

  // Block `no` through the cache against the file's bytes (zeros past the
  // end).
  void expectBlock(uint64_t no, const std::string& when) {
    const uint8_t* got = cache_.block(*file_, "GAS.DAT", no);
    for (size_t i = 0; i < BlockCache::kBlock; ++i) {
      const uint64_t at = no * BlockCache::kBlock + i;
      const uint8_t want = at < bytes_.size() ? bytes_[at] : 0;
      ASSERT_EQ(got[i], want) << when << ": block " << no << ", byte " << i;
    }
  }

  void write(uint64_t off, const std::vector<uint8_t>& in) {
    ASSERT_EQ(file_->write(in.data(), in.size(), off), 0);
    cache_.wrote(off, in.size(), in.data());
    for (size_t i = 0; i < in.size(); ++i) {
      if (off + i >= bytes_.size()) bytes_.resize(off + i + 1);
      bytes_[off + i] = in[i];
    }
  }

  uint64_t blocks() const { return bytes_.size() / BlockCache::kBlock + 2; }

  std::unique_ptr<rt::File> file_;
  std::vector<uint8_t> bytes_;
  BlockCache cache_;
};

TEST_F(BlockCacheTest, ForwardRunsAcrossTheCachesEndAndBack) {
  for (uint64_t no = 0; no < blocks(); ++no) expectBlock(no, "forward");
  for (uint64_t no = blocks(); no-- > 0;) expectBlock(no, "backward");
  // A run that starts a few places before the cache's end.
  const uint64_t nearEnd = BlockCache::kBlocks * 2 - 3;
  expectBlock(nearEnd - 1, "before the run");
  for (uint64_t no = nearEnd; no < nearEnd + 2 * BlockCache::kReadAhead; ++no)
    expectBlock(no, "across the end");
}

TEST_F(BlockCacheTest, WritesReachTheCachedBlocksTheyCover) {
  for (uint64_t no = 0; no < 40; ++no) expectBlock(no, "first read");
  // Across a block boundary, inside the run just read, and past the file's
  // end (the cached zeros there).
  write(BlockCache::kBlock * 3 - 5, std::vector<uint8_t>(10, 0xab));
  write(BlockCache::kBlock * 20 + 7, std::vector<uint8_t>(BlockCache::kBlock, 0xcd));
  const uint64_t end = bytes_.size();
  expectBlock(end / BlockCache::kBlock + 1, "past the end");
  write(end + BlockCache::kBlock, std::vector<uint8_t>(3, 0xef));
  for (uint64_t no = 0; no < 40; ++no) expectBlock(no, "after the writes");
  expectBlock(end / BlockCache::kBlock + 1, "past the old end, after the write");
  // Far jumps, each then continued as a run.
  for (uint64_t start : {uint64_t{1500}, uint64_t{7}, uint64_t{2047}, uint64_t{1023}})
    for (uint64_t no = start; no < start + 3 * BlockCache::kReadAhead && no < blocks(); ++no)
      expectBlock(no, "jump to " + std::to_string(start));
}

}  // namespace
