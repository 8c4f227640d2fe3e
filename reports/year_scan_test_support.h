// A seam for the tests of the year's reading.
#pragma once

namespace proc {

// Scans read the whole file from its start, skipping the bills of other
// years, as an unkeyed reading would. The bills they give are the same.
void setWholeFileScans(bool on);

}  // namespace proc
