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
    if (nos_.empty()) {
      nos_.assign(kBlocks, ~uint64_t{0});
      bytes_.resize(size_t{kBlocks} * kBlock);
    }
    const size_t at = no % kBlocks;
    uint8_t* b = bytes_.data() + at * kBlock;
    if (nos_[at] == no) return b;
    // A run is read straight into its blocks: it never wraps past the
    // last one.
    const uint32_t run =
        no == nextMiss_ ? static_cast<uint32_t>(std::min<size_t>(kReadAhead, kBlocks - at)) : 1;
    const size_t want = size_t{run} * kBlock;
    size_t got = 0;
    if (int err = file.read(b, want, no * kBlock, &got)) {
      for (uint32_t i = 0; i < run; ++i) nos_[at + i] = ~uint64_t{0};
      fatalError(kDiskError, err, name);
    }
    std::memset(b + got, 0, want - got);  // past the end of the file
    for (uint32_t i = 0; i < run; ++i) nos_[at + i] = no + i;
    nextMiss_ = no + run;
    return b;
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
    if (nos_.empty()) return;
    for (uint64_t no = off / kBlock; no * kBlock < off + n; ++no) {
      const size_t at = no % kBlocks;
      if (nos_[at] != no) continue;
      uint64_t from = std::max(off, no * kBlock), to = std::min(off + n, (no + 1) * kBlock);
      std::memcpy(bytes_.data() + at * kBlock + (from - no * kBlock), in + (from - off), to - from);
    }
  }

 private:
  // Block `nos_[i]` (~0: none) is held at bytes_[i * kBlock]; block no
  // stands at no % kBlocks.
  std::vector<uint64_t> nos_;
  std::vector<uint8_t> bytes_;
  uint64_t nextMiss_ = ~uint64_t{0};
};

}  // namespace rt
