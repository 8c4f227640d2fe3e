// housetallybook import: bills from CSV, each row checked as the entry form
// checks a bill, then all of them stored as one change, or none.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bills/utilities.h"
#include "shell/command_support.h"
#include "shell/commands.h"
#include "shell/csv.h"

namespace cmd {
namespace {

std::string_view trimmed(std::string_view s) {
  const size_t from = s.find_first_not_of(" \t");
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

std::string lowered(std::string_view s) {
  std::string out;
  for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string notANumber(std::string_view text) {
  std::string why = "'";
  why.append(text);
  why.append("' is not a number");
  return why;
}

// A value as export writes it ("-3.10") or the program shows it ("$1,234.56"),
// in units of `places`; empty is zero. False with the reason otherwise.
bool parseValue(std::string_view text, int places, int64_t* units, std::string* why) {
  std::string_view s = trimmed(text);
  bool negative = false;
  if (!s.empty() && s[0] == '-') negative = true, s.remove_prefix(1);
  if (!s.empty() && s[0] == '$') s.remove_prefix(1);
  if (!negative && !s.empty() && s[0] == '-') negative = true, s.remove_prefix(1);
  int64_t value = 0;
  int digits = 0, placesSeen = 0;
  int group = -1;  // digits since the last thousands comma; -1 before the first
  bool point = false, extraPlaces = false;
  char last = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      if (!point && group >= 0 && ++group > 3) return *why = notANumber(text), false;
      if (point && placesSeen >= places) {
        extraPlaces |= c != '0';
      } else {
        if (++digits > 15) return *why = "too many digits", false;
        value = value * 10 + (c - '0');
        placesSeen += point;
      }
    } else if (c == ',' && !point && last >= '0' && last <= '9' &&
               (group < 0 ? digits <= 3 : group == 3)) {
      group = 0;  // a thousands comma: three digits follow
    } else if (c == '.' && !point && (group < 0 || group == 3)) {
      point = true;
    } else {
      return *why = notANumber(text), false;
    }
    last = c;
  }
  if ((!point && group >= 0 && group != 3) || (digits == 0 && !s.empty())) {
    return *why = notANumber(text), false;
  }
  if (extraPlaces) {
    *why = places == 0 ? "not a whole number"
                       : "more than " + std::to_string(places) + " decimal places";
    return false;
  }
  for (; placesSeen < places; ++placesSeen) value *= 10;
  *units = negative ? -value : value;
  return true;
}

// The problems found, each "FILE:LINE: column: reason".
struct Problems {
  std::string file;
  std::vector<std::pair<int, std::string>> lines;  // (line, problem)
  bool header = false;                             // the header was refused: no rows were read
  void add(int line, std::string_view column, std::string_view reason) {
    std::string l = file + ":" + std::to_string(line) + ": ";
    if (!column.empty()) l += std::string(column) + ": ";
    lines.push_back({line, l + std::string(reason)});
  }
  // In the order of the lines; the status 1 when there are any.
  int report() {
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& l : lines) std::fprintf(stderr, "%s\n", l.second.c_str());
    return lines.empty() ? 0 : 1;
  }
};

// The rows of an input, as values of the list's columns.
struct Rows {
  size_t width = 0;            // columns per row
  std::vector<int64_t> units;  // row r's column c at r * width + c
  std::vector<int> lines;      // the line each row began on
  size_t size() const { return lines.size(); }
  const int64_t* row(size_t r) const { return &units[r * width]; }
};

// The column of each name of the header row: an unknown name or one given
// twice is a problem.
std::vector<size_t> headerColumns(const proc::Utility& u, const std::vector<std::string>& names,
                                  int line, Problems* problems) {
  const size_t n = u.list.columns.size();
  std::string known;
  for (size_t c = 0; c < n; ++c) known += (c ? ", " : "") + proc::columnName(u, c);
  std::vector<size_t> columnOf;
  std::vector<bool> given(n);
  for (const std::string& f : names) {
    const std::string name = lowered(trimmed(f));
    size_t c = 0;
    while (c < n && proc::columnName(u, c) != name) ++c;
    if (c == n) {
      problems->add(line, name, "no such column; the columns are " + known);
    } else if (given[c]) {
      problems->add(line, name, "the column is given twice");
    } else {
      given[c] = true;
    }
    columnOf.push_back(c);
  }
  return columnOf;
}

// Reads the header and the rows; the problems found on the way.
Rows readRows(const proc::Utility& u, int fd, Problems* problems) {
  const std::span<const proc::Column> columns = u.list.columns;
  Rows rows;
  rows.width = columns.size();
  CsvReader in(fd);
  std::vector<std::string> fields;
  std::string error;
  if (!in.next(&fields, &error)) {
    problems->add(std::max(in.line(), 1), "", error.empty() ? "no header row" : error);
    problems->header = true;
    return rows;
  }
  // Where each field of a row goes: the column of its header's name.
  const std::vector<size_t> columnOf = headerColumns(u, fields, in.line(), problems);
  if (!problems->lines.empty()) {
    problems->header = true;
    return rows;
  }
  std::vector<int64_t> row(columns.size());
  while (in.next(&fields, &error)) {
    if (fields.size() != columnOf.size()) {
      problems->add(in.line(), "",
                    std::to_string(fields.size()) + " fields where the header has " +
                        std::to_string(columnOf.size()));
      continue;
    }
    std::fill(row.begin(), row.end(), 0);  // a column not given is zero
    bool parsed = true;
    for (size_t i = 0; i < fields.size(); ++i) {
      const size_t c = columnOf[i];
      std::string why;
      if (!parseValue(fields[i], columns[c].field.places, &row[c], &why)) {
        problems->add(in.line(), proc::columnName(u, c), why);
        parsed = false;
      }
    }
    if (!parsed) continue;
    rows.units.insert(rows.units.end(), row.begin(), row.end());
    rows.lines.push_back(in.line());
  }
  if (!error.empty()) problems->add(in.line(), "", error);
  return rows;
}

// Puts row r into the record buffer.
void fill(const proc::Utility& u, const Rows& rows, size_t r) {
  u.list.file.clear();
  const int64_t* v = rows.row(r);
  for (size_t c = 0; c < rows.width; ++c) *u.list.columns[c].field.units = v[c];
}

// The form's rules for every row, and a date the form keeps unique (the
// water bills') once only, among the rows and against the stored bills.
void checkRows(const proc::Utility& u, const Rows& rows, bool stored, Problems* problems) {
  const proc::BillForm& form = u.form;
  auto nameOf = [&](const int64_t* units) {
    for (size_t c = 0; c < rows.width; ++c)
      if (u.list.columns[c].field.units == units) return proc::columnName(u, c);
    return std::string();
  };
  const std::string month = proc::columnName(u, 1);
  std::map<std::pair<int64_t, int64_t>, int> dates;  // (year, month): its line
  for (size_t r = 0; r < rows.size(); ++r) {
    fill(u, rows, r);
    for (const proc::Refusal& x : proc::formRefusals(form))
      problems->add(rows.lines[r], nameOf(x.field->units), x.reason);
    if (!form.uniqueDate) continue;
    const std::pair<int64_t, int64_t> date{rows.row(r)[0], rows.row(r)[1]};
    if (auto [at, fresh] = dates.emplace(date, rows.lines[r]); !fresh) {
      problems->add(rows.lines[r], month,
                    "a bill of this year and month is on line " + std::to_string(at->second));
    } else if (stored && form.file.duplicate(*form.uniqueDate)) {
      problems->add(rows.lines[r], month, "a bill of this year and month is already stored");
    }
  }
}

}  // namespace

int importBills(int argc, char** argv) {
  bool dryRun = false;
  const Option options[] = {{"--dry-run", &dryRun}};
  std::vector<std::string> args;
  if (int status = parseArguments(argc, argv, "import", options, 2, 2, &args); status >= 0)
    return status;
  const proc::Utility* u = proc::utilityNamed(args[0]);
  if (!u) return usageError("no utility '" + args[0] + "': " + proc::utilityLabels(), "import");
  if (int status = lockDirectory()) return status;

  const bool standardInput = args[1] == "-";
  const int fd = standardInput ? STDIN_FILENO : ::open(args[1].c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "housetallybook: %s: %s\n", args[1].c_str(), std::strerror(errno));
    return 1;
  }
  Problems problems{standardInput ? "standard input" : args[1], {}};
  const Rows rows = readRows(*u, fd, &problems);
  if (!standardInput) ::close(fd);
  if (problems.header) return problems.report();

  rt::KeyedFile& file = u->list.file;
  const std::string dataName(file.decl().dataName);
  // Without a data file there are no bills to check against; it is
  // created only when the rows are stored.
  rt::KeyedFile* const files[] = {&file};
  const bool stored = ::access(dataName.c_str(), F_OK) == 0;
  if (stored) {
    // A dry run only reads: it leaves the files as they are.
    if (int status = dryRun ? openBillFilesForReading(files) : openBillFiles(files, true))
      return status;
  }
  // The rows read are checked even when others could not be: every problem
  // is told at once.
  checkRows(*u, rows, stored, &problems);
  if (!problems.lines.empty()) return problems.report();
  const size_t n = rows.size();
  const char* bills = n == 1 ? "bill" : "bills";
  if (dryRun) {
    std::printf("%zu %s would be added to %s\n", n, bills, dataName.c_str());
    return 0;
  }
  if (!stored) {
    if (int status = openBillFiles(files, true)) return status;
  }
  file.addAll(n, [&](size_t r) { fill(*u, rows, r); });
  if (rt::errorCode() != 0) {
    std::fprintf(stderr, "housetallybook: %s: %d %s; nothing was added\n", dataName.c_str(),
                 rt::errorCode(), std::string(rt::errorText()).c_str());
    return 1;
  }
  file.close();
  std::printf("%zu %s added to %s\n", n, bills, dataName.c_str());
  return 0;
}

}  // namespace cmd
