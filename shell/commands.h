// The program's subcommands: what it does when started with one, instead of
// the screens. Each works on the bill files of the current directory, takes
// the arguments after its name and returns the exit status: 0 done, 1 it
// could not be done (said on standard error), 2 bad usage; a fatal file
// error ends the program with 255, as on the screens.
#pragma once

namespace cmd {

// export UTILITY [--year YY] [-o FILE]: the bills as CSV.
int exportBills(int argc, char** argv);
// import UTILITY FILE [--dry-run]: bills from CSV, all or none.
int importBills(int argc, char** argv);
// report UTILITY YEAR [--print]: the utility report's bytes.
int printReport(int argc, char** argv);
// summary YEAR [--json] [--print]: the yearly summary's bytes, or its
// figures as JSON.
int printSummary(int argc, char** argv);
// trend UTILITY|all [--from YY] [--to YY] [--csv | --json]: the figures
// of each year with bills, as a table, CSV or JSON.
int trend(int argc, char** argv);
// check: reads every bill file and key file, changing nothing, and prints a
// line for each problem. 0 all sound, 1 something damaged.
int check(int argc, char** argv);
// repair: a new data file of the readable bills for each damaged one (the
// old kept beside it), and the key files rebuilt. 0 when all is sound
// afterwards.
int repair(int argc, char** argv);
// chart UTILITY [YEAR] [--vs YEAR] [--of cost|use|unit] [--from YY] [--to YY]
// [--svg FILE] [--color=WHEN]: the figures as bars, in the terminal or as SVG.
int chart(int argc, char** argv);

}  // namespace cmd
