/*
 * Common ground for the subcommands: one constant table holds their names, help texts and entry
 * functions, and the lookup, usage and argument code all read it. The functions that lock, open or
 * read bill files, or finish an output file, return 0 to go on or 1 once the reason is on standard
 * error, so a caller can pass the value on as its exit status. parseArguments uses -1 for going
 * on, because 0 there means that help was written. readFigures shows the order of the file work:
 * lock, open, add up, close. Standard output is checked through one shared error variable, filled
 * by the stream takeStandardOutput installs and read by finishOutput at the end.
 */
#include "shell/command_support.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "records/records.h"
#include "runtime/printing/out_file.h"
#include "runtime/store/directory_lock.h"
#include "runtime/store/env.h"
#include "shell/commands.h"

namespace cmd {
namespace {

// The order of the entries is the order programUsage lists them in, and export has to stay first
// because the static_assert below looks at kCommands[0]. A usage text has no final newline, since
// the code that prints it adds one; a help text ends with its own.
constexpr Command kCommands[] = {
    {"export", "usage: housetallybook export UTILITY [--year YY] [-o FILE]",
     "writes a utility's bills as CSV",
     "Writes the bills of UTILITY (gas, elec, phone, water, cable) as CSV on standard\n"
     "output, or into FILE, in year and month order: a header row, then one row per\n"
     "bill, its year, month and the amounts of its list. --year: only that year's.\n"
     "FILE is replaced whole once written (a link's target; a device or pipe is\n"
     "written into); the bill files and their key files are never written over.\n",
     exportBills},
    {"import",
     "usage: housetallybook import UTILITY FILE [--dry-run]\n"
     "                             [--skip-existing | --allow-duplicates]",
     "adds bills from a CSV file",
     "Adds the bills of a CSV file (- for standard input) with the columns export\n"
     "writes, in any order, to the bills of UTILITY. Every row is checked as the\n"
     "entry form would check it, and a row equal in every field to a bill already\n"
     "stored, or to an earlier row, is refused: the same file imported twice. Any\n"
     "problem is reported as FILE:LINE: column: reason and nothing is stored.\n"
     "Otherwise all rows are stored at once: a crash leaves all of them or none.\n"
     "--skip-existing: those rows are left out instead, and counted.\n"
     "--allow-duplicates: they are stored, as the form would store them (water\n"
     "keeps one bill a month). --dry-run: checks only, with the same report.\n"
     "Status 3: the bills were stored but their key files could not be written;\n"
     "the next start rebuilds them.\n",
     importBills},
    {"report", "usage: housetallybook report UTILITY YEAR [--print]",
     "writes a utility's yearly report",
     "Writes the yearly report of UTILITY for YEAR (two digits, 92 for 1992, or\n"
     "four, 1992, of which the last two are kept; not 00) on standard output: the\n"
     "bytes the printer receives from the reports menu.\n"
     "--print: to the printer instead (HOUSETALLYBOOK_PRINTER, or PRN.TXT).\n",
     printReport},
    {"summary", "usage: housetallybook summary YEAR [--json] [--print]",
     "writes the yearly summary",
     "Writes the yearly summary of the five utilities for YEAR (00 to 99, or 1900\n"
     "to 2099) on standard output, as the printer receives it. --json: its figures\n"
     "as a JSON object instead.\n"
     "--print: to the printer instead.\n",
     printSummary},
    {"trend", "usage: housetallybook trend UTILITY|all [--from YY] [--to YY] [--csv | --json]",
     "writes a utility's figures year by year",
     "Writes a row for each year that has bills of UTILITY: the number of bills,\n"
     "their cost, the use (gas and water in cubic feet, elec in kilowatt-hours) and\n"
     "the cost per unit, the cost per day (/365) and per month (/12) as the reports\n"
     "give them, the change of cost and of use from the year before that has bills,\n"
     "in percent, and the month of the highest cost. all: each utility's cost and\n"
     "their total, the yearly summary's figures. --from, --to: only those years.\n"
     "--csv: one header row and a column per figure, with the parts of the cost\n"
     "(gas budget; water, sewer, trash; phone lines and long distance; cable basic\n"
     "and premium). --json: an array of objects, each figure a string or null.\n"
     "A figure that cannot be computed (no use, no year before) is left blank.\n"
     "Status 1: no bills at all.\n",
     trend},
    {"check", "usage: housetallybook check", "checks every bill file and key file here",
     "Reads every bill file and key file of this directory, changing nothing, and\n"
     "prints a line for each problem. Status 0: all sound; 1: something is damaged,\n"
     "or no bill file is here.\n",
     check},
    {"repair", "usage: housetallybook repair", "recovers the bills of damaged files here",
     "Writes a new data file for each damaged one, with every bill that can still be\n"
     "read; keeps the old file as NAME.damaged; rebuilds the key files. Status 0 when\n"
     "every file is sound afterwards.\n",
     repair},
    {"chart",
     "usage: housetallybook chart UTILITY [YEAR] [--vs YEAR] [--of cost|use|unit]\n"
     "                            [--from YY] [--to YY] [--svg FILE]\n"
     "                            [--color=auto|always|never]",
     "draws a utility's figures as bars",
     "Draws the cost of the bills of UTILITY as bars in the terminal: with YEAR, a\n"
     "bar a month, and the year's total (--vs YEAR: that year's bars beside them,\n"
     "its total and the change); without YEAR, a bar a year, from the first year\n"
     "with bills to the last (--from, --to: those years). --of use: the quantity\n"
     "used instead; --of unit: the cost of a unit (gas, elec and water only). A\n"
     "month or a year without bills is an empty place. --svg FILE: an SVG picture\n"
     "for a browser instead (- for standard output), replaced whole once written,\n"
     "as export writes. --color=auto|always|never: bars in colour (auto: when\n"
     "standard output is a terminal and NO_COLOR is not set); without colour the\n"
     "other year is drawn with another character.\n",
     chart},
};

// The export help lists the utilities as the registry does: "(gas, elec,
// phone, water, cable)", in its order.
constexpr bool listsTheUtilities(std::string_view help) {
  // Only the first parenthesis in the text is looked at, so the list has to come before any other
  // parenthesised remark.
  const size_t open = help.find('(');
  if (open == std::string_view::npos) return false;
  std::string_view rest = help.substr(open + 1);
  for (size_t i = 0; i < kUtilityCount; ++i) {
    const std::string_view label = kUtilities[i].label;
    // The last label must be followed by the closing parenthesis, the others by a comma and a
    // space. A name too many in the help therefore fails just as a missing one does. substr
    // shortens its result at the end of the text, so a list that stops early compares unequal.
    const std::string_view after = i + 1 < kUtilityCount ? ", " : ")";
    if (rest.substr(0, label.size()) != label) return false;
    rest.remove_prefix(label.size());
    if (rest.substr(0, after.size()) != after) return false;
    rest.remove_prefix(after.size());
  }
  return true;
}
// A utility added, renamed or moved in the registry stops the build here until the export help
// follows. The list in programUsage is separate text that this does not compare.
static_assert(kCommands[0].name == "export" && listsTheUtilities(kCommands[0].help));

// Writes by length, since a string_view need not end in a null byte, and takes no format, so a
// percent sign in a help text comes out as it is.
void print(std::FILE* to, std::string_view s) { std::fwrite(s.data(), 1, s.size(), to); }

}  // namespace

std::span<const Command> commands() { return kCommands; }

// The match is exact, including case. The pointer leads into the constant table, so it stays valid
// and nobody frees it.
const Command* commandNamed(std::string_view name) {
  for (const Command& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

std::string programUsage() {
  std::string u =
      "usage: housetallybook [-C DIR]                 the bills of DIR (default: here),\n"
      "                                               on this terminal; file names after\n"
      "                                               -C DIR are taken from DIR\n"
      "       housetallybook [-C DIR] --replay FILE   the same on a virtual screen, keys\n"
      "                                               from FILE (- for standard input)\n";
  for (const Command& c : kCommands) {
    std::string line = "       housetallybook [-C DIR] ";
    line += c.name;
    // Descriptions start at column 47, in line with the fixed lines above. The prefix is 31
    // characters, so "export" makes 37 and gets 10 blanks; a name of 16 or more would pass the
    // column but still get one blank.
    line.resize(std::max<size_t>(line.size() + 1, 47), ' ');
    u += line + std::string(c.brief) + "\n";
  }
  u += "       housetallybook [COMMAND] -h, --help     this text, or the command's\n"
       "       housetallybook --version                the program's version\n"
       "UTILITY is one of gas, elec, phone, water, cable; YEAR 92 or 1992.\n"
       "See housetallybook(1).\n";
  return u;
}

int usageError(std::string_view what, std::string_view command) {
  // A name that is not in the table still gets its message, only without a usage text after it.
  const Command* c = commandNamed(command);
  std::fprintf(stderr, "housetallybook %.*s: %.*s\n", static_cast<int>(command.size()),
               command.data(), static_cast<int>(what.size()), what.data());
  if (c) print(stderr, std::string(c->usage) + "\n");
  return 2;
}

namespace {

// The errno of the first write to standard output that failed; 0 while
// none has.
int g_outputError = 0;

// The stream's writes: each whole on descriptor 1, or 0 for an error (as
// the stream wants it). After a failure the rest is dropped: what follows
// a lost part would mislead.
ssize_t writeStandardOutput(void*, const char* bytes, size_t size) {
  // Once an error is stored, the short test keeps later calls from writing at all, so the first
  // cause is the one finishOutput reports.
  if (g_outputError == 0) g_outputError = rt::writeAll(STDOUT_FILENO, {bytes, size});
  return g_outputError == 0 ? static_cast<ssize_t>(size) : 0;
}

}  // namespace

// Call this before the output that is to be checked. With SIGPIPE ignored, writing to a closed
// pipe fails with EPIPE and lands in g_outputError like a full disk would.
void takeStandardOutput() {
  ::signal(SIGPIPE, SIG_IGN);
  std::FILE* stream = ::fopencookie(
      nullptr, "w",
      {.read = nullptr, .write = writeStandardOutput, .seek = nullptr, .close = nullptr});
  if (!stream) return;  // the system's stream stays, unchecked
  // Lines show as they come on a terminal, as with the system's stream.
  if (::isatty(STDOUT_FILENO)) std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
  // Whatever the old stream still buffers has to go out before the swap, or it would appear after
  // later output.
  std::fflush(stdout);
  stdout = stream;
}

int finishOutput(int status) {
  // The flush comes before the test because buffered bytes reach the descriptor only now, and a
  // short output may meet its first error here. Such an error replaces any status passed in, 0 or
  // otherwise.
  std::fflush(stdout);
  if (g_outputError == 0) return status;
  std::fprintf(stderr, "housetallybook: standard output: %s\n", std::strerror(g_outputError));
  return 1;
}

// argv starts after the command's name, hence the loop from 0. Each Option needs either flag or
// value set, as one of them is written through. Values are stored as they are met, so a repeated
// option keeps its last value, and some may already be set when bad usage is returned.
int parseArguments(int argc, char** argv, std::string_view command, std::span<const Option> options,
                   size_t least, size_t most, std::vector<std::string>* operands) {
  operands->clear();
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The empty test stands before arg[0] is read. Because optionsEnded is tested first, a second
    // "--" is an ordinary operand.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      operands->emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Help is answered as soon as it is reached, before operands are counted, so it works without
    // the required ones. A bad option standing earlier still ends with 2.
    if (arg == "--help" || arg == "-h") {
      const Command* c = commandNamed(command);
      if (c) print(stdout, std::string(c->usage) + "\n\n" + std::string(c->help));
      return 0;
    }
    // For "--year=92" eq is 6, the name "--year" and the value "92". Without '=' eq is npos and
    // the name is the whole argument.
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const Option* option = nullptr;
    for (const Option& o : options)
      if (o.name == name) option = &o;
    // A flag given a value, such as "--json=1", is refused with the same message as an unknown
    // option.
    if (!option || (option->flag && eq != std::string_view::npos))
      return usageError("unknown option '" + std::string(arg) + "'", command);
    // A value may be empty after '='. Otherwise the next argument is taken whatever it looks like,
    // even with a leading '-', and ++i keeps it from being read again as an option or operand.
    if (option->flag) {
      *option->flag = true;
    } else if (eq != std::string_view::npos) {
      *option->value = arg.substr(eq + 1);
    } else if (i + 1 < argc) {
      *option->value = argv[++i];
    } else {
      return usageError("option '" + std::string(arg) + "' needs a value", command);
    }
  }
  // Index `most` is the first operand too many: with most 1 and operands gas and x, the message
  // names x.
  if (operands->size() > most)
    return usageError("unexpected argument '" + (*operands)[most] + "'", command);
  if (operands->size() < least) return usageError("missing arguments", command);
  return -1;
}

int lockDirectory() {
  // Allocated once and never deleted, so no destructor gives the lock up while the program is
  // shutting down. The path is ".", so the data directory must already be the current one.
  static rt::DirectoryLock* lock = new rt::DirectoryLock;  // held until the program ends
  if (lock->acquire(rt::Env::posix(), ".") == 0) return 0;
  std::fprintf(stderr, "housetallybook: %s\n", lock->refusal().c_str());
  return 1;
}

int requireBillFiles() {
  // Whatever stands at a data file's name counts, a link to nothing too:
  // the commands then name what it is.
  struct stat st;
  // One file found is enough. The name is copied into a std::string because lstat needs a
  // terminated one.
  for (rt::KeyedFile* f : kBillFiles)
    if (::lstat(std::string(f->decl().dataName).c_str(), &st) == 0) return 0;
  std::fprintf(stderr, "housetallybook: no bill files in this directory\n");
  return 1;
}

namespace {

// The end of opening `f`: 0, or 1 with the error on standard error.
int opened(const rt::KeyedFile& f) {
  // The error code is shared by all files and not kept in `f`, so this must follow directly on the
  // operation it judges.
  if (rt::errorCode() == 0) return 0;
  const std::string name(f.decl().dataName);
  std::fprintf(stderr, "housetallybook: %s: %d %s\n", name.c_str(), rt::errorCode(),
               std::string(rt::errorText()).c_str());
  return 1;
}

}  // namespace

int openBillFiles(std::span<rt::KeyedFile* const> files, bool anyDirectory) {
  if (!anyDirectory) {
    if (int status = requireBillFiles()) return status;
  }
  for (rt::KeyedFile* f : files) {
    // Each step acts on the code the one before it left: a missing file is created, then a key
    // file that needs it is rebuilt, and whatever code remains decides. The second test is no else
    // branch, so it also sees the result of create.
    f->open();
    if (rt::errorCode() == rt::kFileNotFound) f->create();
    if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) f->build();
    if (int status = opened(*f)) return status;
  }
  return 0;
}

int openBillFilesForReading(std::span<rt::KeyedFile* const> files) {
  if (int status = requireBillFiles()) return status;
  for (rt::KeyedFile* f : files) {
    // No create or build follows here, so any nonzero code left by openForReading ends the command
    // with 1.
    f->openForReading();
    if (int status = opened(*f)) return status;
  }
  return 0;
}

void protectBillFiles() {
  rt::protectOwnFiles(".", [](std::string_view name) {
    for (const rt::KeyedFile* f : kBillFiles) {
      // The first file that recognises the name supplies the word for its kind; an empty string
      // means the name belongs to none of them.
      if (std::string kind = rt::ownFileKind(f->decl(), name); !kind.empty()) return kind;
    }
    return std::string();
  });
}

int readFigures(std::span<const proc::Utility* const> utilities,
                std::vector<proc::UtilityFigures>* figures) {
  // Cleared before anything can fail, so a caller never finds entries of an earlier call after
  // status 1.
  figures->clear();
  // The lock comes before the first open, so the files are read only while this program holds the
  // directory.
  if (int status = lockDirectory()) return status;
  std::vector<rt::KeyedFile*> files;
  for (const proc::Utility* u : utilities) files.push_back(u->record.file);
  if (int status = openBillFilesForReading(files)) return status;
  // With the room set aside, entries already added are not moved while the loop adds the rest.
  figures->reserve(utilities.size());
  for (const proc::Utility* u : utilities) {
    figures->emplace_back(*u->record.file);
    figures->back().addUp(*u->record.date);
  }
  // The files are closed only after every utility has been added up, since addUp reads from them.
  for (rt::KeyedFile* f : files) f->close();
  return 0;
}

int finishOutFile(rt::OutFile& out, int err) {
  bool inPlace = false;
  // finish runs only when the writes succeeded; otherwise the write error is what gets reported.
  // inPlace tells a file that stands despite the error from one that does not, yet both give
  // status 1.
  if (err == 0) err = out.finish(&inPlace);
  if (err == 0) return 0;
  out.abandon();
  std::fprintf(stderr, "housetallybook: %s: %s%s\n", out.name().c_str(),
               inPlace ? "written, but its directory could not be synced: " : "",
               std::strerror(err));
  return 1;
}

bool parseYear(std::string_view text, int* year) {
  // "1992" becomes "92" and gives 92, "2005" gives 5, and "7" gives 7. "1892" keeps its four
  // characters and fails the length test below. The century is lost, so 1905 and 2005 are the same
  // year here, and "00" or "2000" gives 0, which a caller not wanting it must refuse itself.
  const bool fourDigits = text.size() == 4 && (text.starts_with("19") || text.starts_with("20"));
  if (fourDigits) text.remove_prefix(2);
  if (text.empty() || text.size() > 2) return false;
  int y = 0;
  for (char c : text) {
    // Testing each character refuses signs and blanks, which a library conversion might accept.
    // *year is written only on success.
    if (c < '0' || c > '9') return false;
    y = y * 10 + (c - '0');
  }
  *year = y;
  return true;
}

std::string notAYear(std::string_view text) {
  return "the year is two digits (92) or four from 1900 to 2099 (1992), not " + quoted(text);
}

namespace {

// The length of the UTF-8 sequence at the start of `s` and its code point;
// 0 when it does not start with one (a stray or overlong byte, a
// surrogate, a sequence cut short).
size_t utf8Sequence(std::string_view s, char32_t* point) {
  // `s` must not be empty, as the first byte is read at once. The cast matters where char is
  // signed: bytes from 0x80 up would otherwise compare as negative.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  size_t n = 0;
  char32_t p = 0, least = 0;
  if (lead < 0x80) return *point = lead, 1;
  // C0 and C1 are left out because they could only start overlong forms, and leads above F4 would
  // exceed the last code point. `least` is the smallest value that needs this many bytes.
  if (lead >= 0xC2 && lead <= 0xDF) n = 2, p = lead & 0x1F, least = 0x80;
  if (lead >= 0xE0 && lead <= 0xEF) n = 3, p = lead & 0x0F, least = 0x800;
  if (lead >= 0xF0 && lead <= 0xF4) n = 4, p = lead & 0x07, least = 0x10000;
  if (n == 0 || s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: C3 A9 starts with p = 3 and ends with 3 << 6 | 0x29 =
    // 0xE9.
    p = p << 6 | (b(i) & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, below its least of 0x800, and is refused as overlong; ED A0 80 is
  // the surrogate D800, and F4 90 80 80 is 0x110000, past the end.
  if (p < least || p > 0x10FFFF || (p >= 0xD800 && p <= 0xDFFF)) return 0;
  *point = p;
  return n;
}

// A character that shows nothing or moves the text around it: C1 controls,
// the byte-order mark, zero-width and direction marks, line separators.
bool invisible(char32_t p) {
  return (p >= 0x80 && p <= 0x9F) || p == 0xFEFF || (p >= 0x200B && p <= 0x200F) ||
         (p >= 0x2028 && p <= 0x202E) || (p >= 0x2066 && p <= 0x2069);
}

}  // namespace

// Meant for display, not for reading back: a backslash or quote in the text is copied unchanged.
// Every pass removes at least one byte, so the loop ends on any input.
std::string escaped(std::string_view text) {
  std::string out;
  char hex[16];
  while (!text.empty()) {
    char32_t point = 0;
    const size_t n = utf8Sequence(text, &point);
    if (n == 0 || point < 0x20 || point == 0x7F) {
      const unsigned char c = static_cast<unsigned char>(text[0]);
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      }
      // Only one byte is dropped, even where the lead promised more, so reading resumes at the
      // next one: byte E9 followed by "a" gives \xe9 and then a plain a.
      text.remove_prefix(1);
      continue;
    }
    if (invisible(point)) {
      std::snprintf(hex, sizeof hex, "\\u{%04x}", static_cast<unsigned>(point));
      out += hex;
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out += escaped(text);
  out += '\'';
  return out;
}

}  // namespace cmd
