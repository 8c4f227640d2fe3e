// The program's subcommands: what it does when started with one, instead of
// the screens. Each works on the bill files of the current directory and
// returns the exit status.
#pragma once

namespace cmd {

// check: reads every bill file and key file, changing nothing, and prints a
// line for each problem. 0 all sound, 1 something damaged, 2 bad usage.
int check(int argc, char** argv);
// repair: a new data file of the readable bills for each damaged one (the
// old kept beside it), and the key files rebuilt. 0 when all is sound
// afterwards.
int repair(int argc, char** argv);

}  // namespace cmd
