// Checking the files of a declaration: every slot, page and key entry read
// and checked against the data, nothing changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/store/env.h"
#include "runtime/store/keyed_file.h"

namespace rt {

// One finding of a check: the file it names and what was found, in a line.
struct Finding {
  std::string file;  // "GAS.DAT", "GAS.K03"
  std::string what;
  bool damage;  // false: nothing lost (a key file the next start rebuilds)
  // What the user can do, for damage that repair leaves as it is; or "".
  std::string advice = {};
};
struct CheckResult {
  std::vector<Finding> findings;
  bool dataMissing = false;  // no data file: the next start creates it
  bool dataDamaged = false;  // a record, slot or the header: repair writes a new file
  bool dataForeign = false;  // another record layout or keys: repair leaves it alone
  bool unreadable = false;   // a file the system would not let us read
  bool keysDamaged = false;  // a key file: repair rebuilds the keys
  bool damaged() const { return dataDamaged || dataForeign || unreadable || keysDamaged; }
};
// "4, 9, 12": record numbers for a line of a report, the first ten of
// `count` (from `first`) and how many more.
inline constexpr size_t kRecordsNamed = 10;
std::string recordNumbers(const std::vector<uint32_t>& first, size_t count);

// Reads the data file of `decl` in `dir` and its key files, changing
// nothing, and checks every slot, page and key entry against the data.
CheckResult checkFiles(const FileDecl& decl, Env* env, const std::string& dir);

}  // namespace rt
