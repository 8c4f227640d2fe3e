// The procedures of the program's shell. Every procedure is run by name,
// takes nothing and returns nothing; they share only the record buffers and
// the global variables (records/records.h).
#pragma once

namespace proc {

void UTIL();
void G_OPENFILES();
void MAIN();
void INPUT();
void REPORTS();
void INFO();

}  // namespace proc
