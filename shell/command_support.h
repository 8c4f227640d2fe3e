// What the subcommands share: the table of them with their usage, the
// parsing of their arguments, the directory's lock and the opening of the
// bill files.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reports/figures.h"
#include "runtime/store/keyed_file.h"
#include "shell/registry.h"

namespace rt {
class OutFile;
}

namespace cmd {

// A subcommand: the program started with its name does this instead of
// opening its screens. `run` takes the arguments after the name and
// returns the exit status.
struct Command {
  std::string_view name;
  std::string_view usage;  // "usage: housetallybook export UTILITY ..."
  std::string_view brief;  // one line for the program's --help
  std::string_view help;   // what it does, for its own --help
  int (*run)(int argc, char** argv);
};
std::span<const Command> commands();
const Command* commandNamed(std::string_view name);

// The program's usage: every way to start it.
std::string programUsage();

// Writes "housetallybook COMMAND: WHAT" and the command's usage on standard
// error; returns 2, the status of bad usage.
int usageError(std::string_view what, std::string_view command);

// Standard output for what the commands write there (printf, fputs and the
// like on stdout): from here on one stream that keeps the first write that
// failed, with a reader that has gone (a closed pipe) a failure like any
// other rather than a signal that ends the program.
void takeStandardOutput();
// The end of that output: what is still buffered written out, and a write
// that failed on the way said on standard error ("housetallybook: standard
// output: No space left on device"). Returns `status`, or 1 after such a
// failure.
int finishOutput(int status);

// An option of a subcommand: a flag, or one that takes a value (the next
// argument, or after '=' in the same one).
struct Option {
  std::string_view name;  // "--year", "-o"
  bool* flag = nullptr;
  std::string* value = nullptr;
};
// Reads a subcommand's arguments: its options, which may stand before or
// after the others ("--" ends them; "-" alone is an operand), and between
// `least` and `most` operands. Returns -1 when they are well formed, with
// the operands in *operands; otherwise the status to end with: 0 after
// "--help" or "-h" (the command's help written), 2 after bad usage
// (written).
int parseArguments(int argc, char** argv, std::string_view command, std::span<const Option> options,
                   size_t least, size_t most, std::vector<std::string>* operands);

// Takes the data directory's lock for the rest of the program, as the
// program does at start. 0, or 1 with the reason on standard error: another
// copy is using the directory, or what the system refused and what to do.
int lockDirectory();

// 0 when the directory holds one of the five data files; else 1 with "no
// bill files in this directory" on standard error: a directory without
// any is not one of the program's (a -C mistyped).
int requireBillFiles();

// Opens bill files for a command that stores bills, creating a missing
// data file and rebuilding key files as the program does at start. Unless
// `anyDirectory`, a directory without any of the five data files is
// refused (requireBillFiles). 0, or 1 with the reason on standard error.
int openBillFiles(std::span<rt::KeyedFile* const> files, bool anyDirectory);

// Makes the bill files of the current directory, their key files and
// their temporary and damaged copies the program's own files, which no file
// written for the user (an export, the printer's file) may write over.
void protectBillFiles();

// Opens bill files for a command that only reads them: nothing is created,
// rebuilt or changed (KeyedFile::openForReading). A missing data file reads
// as one without bills; a directory without any of the five is refused
// (requireBillFiles). 0, or 1 with the reason on standard error.
int openBillFilesForReading(std::span<rt::KeyedFile* const> files);

// Reads the bills of each utility for a command that only reads them, as
// export does (the directory's lock, openBillFilesForReading), adds them up
// by year and month in one pass over each file (in the order of its list)
// and closes the files. *figures gets one entry per utility, in the same
// order. 0, or 1 with the reason on standard error.
int readFigures(std::span<const proc::Utility* const> utilities,
                std::vector<proc::UtilityFigures>* figures);

// The end of a file a command writes for the user (rt::OutFile), after its
// writes gave `err`: put in its place, or on an error abandoned, with the
// reason on standard error (and whether the file stands written even so).
// 0, or 1.
int finishOutFile(rt::OutFile& out, int err);

// A year as the user writes it, on the command line or in an imported
// row: one or two digits ("92"), or four from 1900 to 2099 ("1992",
// "2005"), of which the program keeps the last two, as the form does.
bool parseYear(std::string_view text, int* year);
// Why `text` is not such a year: the two forms, and the text quoted.
std::string notAYear(std::string_view text);

// Text from the user or from a file as a message shows it, on one line and
// in UTF-8 whatever it holds: a line break as \n, a tab as \t, any other
// control byte, a byte that is not UTF-8 and an invisible mark (a
// byte-order mark, a line separator, a direction mark) as \xHH or \u{HHHH}.
std::string escaped(std::string_view text);
// The same in single quotes: 'a\nb'.
std::string quoted(std::string_view text);

}  // namespace cmd
