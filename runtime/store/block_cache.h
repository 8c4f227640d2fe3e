// The data file's reads go through a small direct-mapped cache of 1 KiB
// blocks, so that reading bills stored near each other costs no system
// call; every write goes to the file and to the cached blocks it covers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/store/env.h"
#include "runtime/store/fatal.h"
#include "runtime/store/file_errors.h"

namespace rt {

class BlockCache {
 public:
  static constexpr uint32_t kBlock = 1024;
  static constexpr size_t kBlocks = 1024;
  // A miss right after the blocks last read starts a run: the blocks that
  // follow are read with it, in one call.
  static constexpr uint32_t kReadAhead = 32;

  // Block `no` of `file` (named `name` in a fatal report); zeros past the
  // file's end. Valid until the next read or write.
  const uint8_t* block(File& file, const std::string& name, uint64_t no) {
    if (blocks_.empty()) blocks_.resize(kBlocks);
    Block& b = blocks_[no % kBlocks];
    if (b.no == no) return b.bytes;
    const uint32_t run = no == nextMiss_ ? kReadAhead : 1;
    runBuf_.resize(size_t{run} * kBlock);
    size_t got = 0;
    if (int err = file.read(runBuf_.data(), runBuf_.size(), no * kBlock, &got))
      fatalError(kDiskError, err, name);
    std::memset(runBuf_.data() + got, 0, runBuf_.size() - got);  // past the end of the file
    for (uint32_t i = 0; i < run; ++i) {
      Block& c = blocks_[(no + i) % kBlocks];
      std::memcpy(c.bytes, runBuf_.data() + size_t{i} * kBlock, kBlock);
      c.no = no + i;
    }
    nextMiss_ = no + run;
    return b.bytes;
  }

  void read(File& file, const std::string& name, uint64_t off, size_t n, uint8_t* out) {
    while (n > 0) {
      uint64_t no = off / kBlock;
      size_t at = off % kBlock, take = std::min<size_t>(n, kBlock - at);
      std::memcpy(out, block(file, name, no) + at, take);
      off += take;
      out += take;
      n -= take;
    }
  }

  // Bytes written to the file at `off`: the cached blocks they cover take
  // them too.
  void wrote(uint64_t off, size_t n, const uint8_t* in) {
    if (blocks_.empty()) return;
    for (uint64_t no = off / kBlock; no * kBlock < off + n; ++no) {
      Block& b = blocks_[no % kBlocks];
      if (b.no != no) continue;
      uint64_t from = std::max(off, no * kBlock), to = std::min(off + n, (no + 1) * kBlock);
      std::memcpy(b.bytes + (from - no * kBlock), in + (from - off), to - from);
    }
  }

 private:
  struct Block {
    uint64_t no = ~uint64_t{0};  // none
    uint8_t bytes[kBlock];
  };
  std::vector<Block> blocks_;
  uint64_t nextMiss_ = ~uint64_t{0};
  std::vector<uint8_t> runBuf_;
};

}  // namespace rt
