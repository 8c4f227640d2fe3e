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
      nos_.assign(kBlocks, kNone);
      bytes_.resize(size_t{kBlocks} * kBlock);
    }
    const size_t at = no % kBlocks;
    if (nos_[at] == no) return bytes(at);
    // A run is read straight into its places, up to the end of the cache
    // (its places wrap there).
    const size_t run = no == nextMiss_ ? std::min<size_t>(kReadAhead, kBlocks - at) : 1;
    std::fill_n(nos_.begin() + at, run, kNone);  // until the read is whole
    size_t got = 0;
    if (int err = file.read(bytes(at), run * kBlock, no * kBlock, &got))
      fatalError(kDiskError, err, name);
    std::memset(bytes(at) + got, 0, run * kBlock - got);  // past the end of the file
    for (size_t i = 0; i < run; ++i) nos_[at + i] = no + i;
    nextMiss_ = no + run;
    return bytes(at);
  }

  // Whether the bytes [off, off + n) stand in cached blocks (n at most a block).
  bool holds(uint64_t off, size_t n) const {
    if (nos_.empty()) return false;
    const uint64_t first = off / kBlock, last = (off + n - 1) / kBlock;
    return nos_[first % kBlocks] == first && nos_[last % kBlocks] == last;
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
      std::memcpy(bytes(at) + (from - no * kBlock), in + (from - off), to - from);
    }
  }

 private:
  static constexpr uint64_t kNone = ~uint64_t{0};
  uint8_t* bytes(size_t at) { return bytes_.data() + at * kBlock; }

  std::vector<uint64_t> nos_;   // the block held at each place, kNone for none
  std::vector<uint8_t> bytes_;  // the places' bytes, one after another
  uint64_t nextMiss_ = kNone;
};

}  // namespace rt
