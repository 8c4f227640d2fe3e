// A private scratch directory for a fuzz target's files, made at the first
// call and removed when the process ends normally.
#pragma once

#include <string>

namespace fuzz {

// In /dev/shm when it can be written (files there cost no disk I/O), else
// in $TMPDIR or /tmp.
const std::string& scratchDir();

}  // namespace fuzz
