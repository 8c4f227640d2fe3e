// The current sequence of an open keyed file: which key it follows, where it
// stands, and the answer to what a NEXT or a PREVIOUS would read, kept until
// the sequence moves or the key changes.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/store/btree.h"

namespace rt {

// Where the current sequence stands: what a NEXT reads, and a PREVIOUS.
enum class SeqMode {
  kNone,         // no SET yet: nothing
  kStart,        // after SET(key): the first; the last
  kSet,          // after SET(key, key[, n]): the first entry >= lo; the last <= hi
  kOn,           // on entry `on`: the one after it; the one before it
  kBeforeFirst,  // skipped back past the first: the first; nothing
  kAfterLast,    // skipped past the last: nothing; the last
};

struct Cursor {
  int key = -1;  // the key followed, 0-based; -1 before the first SET
  SeqMode mode = SeqMode::kNone;
  std::vector<uint8_t> lo, hi, on;
  KeyTree::Pos pos;
  uint64_t posVersion = ~uint64_t{0};
  // eof() and the NEXT after it ask the same question: the answer is kept
  // until the sequence moves or the key changes.
  uint64_t moves = 0;
  struct Answer {
    uint64_t moves = ~uint64_t{0}, version = 0;
    KeyTree::Pos pos;
  } forward, backward;
};

}  // namespace rt
