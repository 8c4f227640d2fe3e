// A seam for the tests of the help window.
#pragma once

namespace rt {

// Forgets the help file read so far: the next showHelp looks for it again
// (the program names its help file once).
void forgetHelpFile();

}  // namespace rt
