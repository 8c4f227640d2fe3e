// Salvaging a damaged data file: a new one holding every record that can
// still be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/store/env.h"
#include "runtime/store/keyed_file.h"

namespace rt {

struct SalvageResult {
  uint64_t kept = 0;              // bills written to the new file
  std::vector<uint32_t> lost;     // record numbers of stored bills that could not be read
  uint32_t lostTailFrom = 0;      // and the bills from this record number on, lost
  uint32_t lostTail = 0;          //   with the end of a file cut short: how many
  std::vector<uint32_t> earlier;  // bills whose last change was unreadable: the one before kept
  std::string keptAs;             // the damaged file, kept under this name
  int error = 0;                  // an errno, or -1 for a file of another layout
  std::string errorFile;          // the file that failed; nothing was replaced
};
// Writes a new data file for `decl` holding every record of the old one
// that can still be read, each in its own record number; the slots that
// cannot be read become deleted ones. The old file is kept as NAME.damaged
// (or NAME.damaged.2, ...). The key files must be rebuilt afterwards.
SalvageResult salvageDataFile(const FileDecl& decl, Env* env, const std::string& dir);

}  // namespace rt
