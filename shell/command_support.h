// What the subcommands share: their usage errors and the directory's lock.
#pragma once

#include <string_view>

namespace cmd {

// Writes "housetallybook: ..." and the usage of `command` on standard error;
// returns 2, the status of bad usage.
int usageError(std::string_view what, std::string_view command);
// True when the arguments ask for help: the command's usage and what it
// does have been written on standard output.
bool helpAsked(int argc, char** argv, std::string_view command);
// The usage line of a subcommand.
std::string_view usageOf(std::string_view command);
// Takes the data directory's lock for the rest of the program, as the
// program does at start. 0, or 1 with the reason on standard error when
// another copy is using the directory.
int lockDirectory();

}  // namespace cmd
