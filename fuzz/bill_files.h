// The program's five bill files as the fuzz targets use them: a record
// buffer of each declaration, made afresh.
#pragma once

#include <memory>

#include "runtime/store/keyed_file.h"

namespace fuzz {

inline constexpr int kBillKinds = 5;  // gas, electric, phone, water, cable

// A new record buffer of bill file `which` (0..4, in the order of
// records.h's kBillFiles), not open.
std::unique_ptr<rt::KeyedFile> makeBillFile(int which);
const rt::FileDecl& billDecl(int which);

}  // namespace fuzz
