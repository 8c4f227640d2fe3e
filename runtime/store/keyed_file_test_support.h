// A seam for the tests of the keyed file's worker thread.
#pragma once

namespace rt {

// Key updates of a store that lately took at least `seconds` run on a
// worker thread while the store syncs (the program's own: 20 microseconds;
// 0: always).
void setKeyHandOver(double seconds);

}  // namespace rt
