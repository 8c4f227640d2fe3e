// housetallybook import: bills from CSV in the columns of the utility's
// transfer table, each row checked against the record's declaration, as the
// entry form checks a bill and against the bills already stored, then all
// of them stored as one change, or none.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/base/text.h"
#include "shell/command_support.h"
#include "shell/commands.h"
#include "shell/csv.h"
#include "shell/registry.h"

namespace cmd {
namespace {

std::string notANumber(std::string_view text) { return quoted(text) + " is not a number"; }

// "1 decimal place", "2 fields".
std::string counted(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The spelling export writes, "-3.10": a minus or none, one to nine
// digits, and a point with one to `places` places or none. Any other
// spelling is left to the full parse (false).
bool plainValue(std::string_view s, int places, int64_t* units) {
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  i += negative;
  const size_t from = i;
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
  const size_t whole = i - from;
  if (whole == 0 || whole > 9) return false;
  int seen = 0;
  if (i < s.size()) {
    if (s[i] != '.') return false;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9' && seen < places; ++i, ++seen)
      v = v * 10 + (s[i] - '0');
    if (seen == 0 || i != s.size()) return false;
  }
  for (; seen < places; ++seen) v *= 10;
  *units = negative ? -v : v;
  return true;
}

// A value as export writes it ("-3.10") or the program shows it ("$1,234.56"),
// in units of `places`; empty is zero. False with the reason otherwise.
bool parseValue(std::string_view text, int places, int64_t* units, std::string* why) {
  if (places <= 6 && plainValue(text, places, units)) return true;
  rt::Decimal value;
  switch (rt::parseDecimal(text, {.places = places, .maxDigits = 15, .money = true}, &value)) {
    case rt::NumberError::kNone: *units = value.units(); return true;
    case rt::NumberError::kNotANumber: *why = notANumber(text); break;
    case rt::NumberError::kTooManyDigits: *why = "too many digits"; break;
    case rt::NumberError::kTooManyPlaces:
      *why = places == 0 ? "not a whole number"
                         : "more than " + counted(places, "decimal place", "decimal places");
      break;
  }
  return false;
}

// The year of a row: as on the command line (92, 1992), or as any other
// value, so that the form's rules say what is wrong with one that is empty
// or negative. False with the reason otherwise.
bool parseYearValue(std::string_view text, int64_t* year, std::string* why) {
  const std::string_view s = rt::trimmed(text);
  int y = 0;
  if (parseYear(s, &y)) return *year = y, true;
  if (parseValue(s, 0, year, why) && *year < 100) return true;
  *why = notAYear(s);
  return false;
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

// The rows of an input, as values of the utility's CSV columns.
struct Rows {
  size_t width = 0;            // columns per row
  std::vector<int64_t> units;  // row r's column c at r * width + c
  std::vector<int> lines;      // the line each row began on
  size_t size() const { return lines.size(); }
  const int64_t* row(size_t r) const { return &units[r * width]; }
};

// The column of each name of the header row: an unknown name or one given
// twice is a problem.
std::vector<size_t> headerColumns(std::span<const TransferField> columns,
                                  const std::vector<std::string>& names, int line,
                                  Problems* problems) {
  const size_t n = columns.size();
  std::string known;
  for (size_t c = 0; c < n; ++c) known += (c ? ", " : "") + std::string(columns[c].name);
  std::vector<size_t> columnOf;
  std::vector<bool> given(n);
  for (const std::string& f : names) {
    const std::string name = rt::lowered(rt::trimmed(f));
    size_t c = 0;
    while (c < n && columns[c].name != name) ++c;
    if (c == n && name.empty() && columnOf.empty()) {
      // As a data frame writes its row index, in a column without a name.
      problems->add(line, "",
                    "the first column has no name; was the file written with its row index?");
    } else if (c == n && name.empty()) {
      problems->add(line, "",
                    "column " + std::to_string(columnOf.size() + 1) +
                        " has no name; the columns are " + known);
    } else if (c == n) {
      problems->add(line, escaped(name), "no such column; the columns are " + known);
    } else if (given[c]) {
      problems->add(line, escaped(name), "the column is given twice");
    } else {
      given[c] = true;
    }
    columnOf.push_back(c);
  }
  return columnOf;
}

// Reads the header and the rows; the problems found on the way.
Rows readRows(std::span<const TransferField> columns, int fd, Problems* problems) {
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
  const std::vector<size_t> columnOf = headerColumns(columns, fields, in.line(), problems);
  if (!problems->lines.empty()) {
    problems->header = true;
    return rows;
  }
  std::vector<int64_t> row(columns.size());
  while (in.next(&fields, &error)) {
    if (fields.size() != columnOf.size()) {
      problems->add(in.line(), "",
                    counted(fields.size(), "field", "fields") + " where the header has " +
                        std::to_string(columnOf.size()));
      continue;
    }
    std::fill(row.begin(), row.end(), 0);  // a column not given is zero
    bool parsed = true;
    for (size_t i = 0; i < fields.size(); ++i) {
      const size_t c = columnOf[i];
      std::string why;
      const bool parsedValue = c == 0
                                   ? parseYearValue(fields[i], &row[c], &why)
                                   : parseValue(fields[i], columns[c].decl->places, &row[c], &why);
      if (!parsedValue) {
        problems->add(in.line(), columns[c].name, why);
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

// Puts row r into the record buffer: its columns carry every field.
void fill(const proc::Utility& u, std::span<const TransferField> columns, const Rows& rows,
          size_t r) {
  // A field no column carries is zero.
  if (rows.width < u.record.file->fieldUnits().size()) u.record.file->clear();
  const int64_t* v = rows.row(r);
  for (size_t c = 0; c < rows.width; ++c) *columns[c].units = v[c];
}

// The record's declaration and the form's rules for every row, and a date
// the form keeps unique (the water bills') once only, among the rows and
// against the stored bills.
void checkRows(const proc::Utility& u, std::span<const TransferField> columns, const Rows& rows,
               bool stored, Problems* problems) {
  const proc::BillForm& form = u.form;
  auto nameOf = [&](const int64_t* units) {
    for (const TransferField& c : columns)
      if (c.units == units) return c.name;
    return std::string_view();
  };
  const std::string_view month = columns[1].name;
  std::map<std::pair<int64_t, int64_t>, int> dates;  // (year, month): its line
  for (size_t r = 0; r < rows.size(); ++r) {
    fill(u, columns, rows, r);
    for (const proc::Refusal& x : proc::formRefusals(form))
      problems->add(rows.lines[r], nameOf(x.units), x.reason);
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

// What a row is to the bills already there: new, equal in every field to a
// stored bill, or to an earlier row (the line of the first of them).
constexpr int kNew = 0, kStored = -1;

// The rows in the order of their values (year and month first), equal
// ones in the order of their lines, and whether each stands equal to the
// one before it in that order. Where the ranges of the columns' values fit
// in 64 bits together, as those of every utility's do, each row is sorted
// as one number: its values less the least of each column, one after the
// other, in a radix sort that keeps the order of equal numbers.
struct ValueOrder {
  std::vector<uint32_t> rows;
  std::vector<bool> repeats;  // rows[i] is equal to rows[i - 1]
};
ValueOrder valueOrder(const Rows& rows) {
  const size_t n = rows.size(), width = rows.width;
  ValueOrder out;
  out.rows.resize(n);
  for (size_t r = 0; r < n; ++r) out.rows[r] = static_cast<uint32_t>(r);
  out.repeats.assign(n, false);
  if (n < 2) return out;
  std::vector<int64_t> lo(rows.row(0), rows.row(0) + width), hi = lo;
  for (size_t r = 1; r < n; ++r) {
    const int64_t* v = rows.row(r);
    for (size_t c = 0; c < width; ++c) {
      lo[c] = std::min(lo[c], v[c]);
      hi[c] = std::max(hi[c], v[c]);
    }
  }
  std::vector<int> bits(width);
  int total = 0;
  for (size_t c = 0; c < width; ++c) {
    bits[c] = std::bit_width(static_cast<uint64_t>(hi[c]) - static_cast<uint64_t>(lo[c]));
    total += bits[c];
  }
  if (total > 64) {
    auto less = [&](uint32_t a, uint32_t b) {
      return std::lexicographical_compare(rows.row(a), rows.row(a) + width, rows.row(b),
                                          rows.row(b) + width);
    };
    std::stable_sort(out.rows.begin(), out.rows.end(), less);
    for (size_t i = 1; i < n; ++i)
      out.repeats[i] = std::equal(rows.row(out.rows[i - 1]), rows.row(out.rows[i - 1]) + width,
                                  rows.row(out.rows[i]));
    return out;
  }
  struct Keyed {
    uint64_t key;
    uint32_t row;
  };
  std::vector<Keyed> keyed(n), spare(n);
  uint64_t differ = 0;  // the bits in which some keys differ
  for (size_t r = 0; r < n; ++r) {
    const int64_t* v = rows.row(r);
    uint64_t key = 0;
    for (size_t c = 0; c < width; ++c) {
      if (bits[c] == 0) continue;
      key = bits[c] == 64 ? 0 : key << bits[c];
      key |= static_cast<uint64_t>(v[c]) - static_cast<uint64_t>(lo[c]);
    }
    keyed[r] = {key, static_cast<uint32_t>(r)};
    differ |= key ^ keyed[0].key;
  }
  // Sixteen bits a pass, from the lowest, skipping those all keys share.
  constexpr int kDigit = 16;
  std::vector<uint32_t> counts(size_t{1} << kDigit);
  for (int shift = 0; shift < 64; shift += kDigit) {
    const uint64_t mask = (uint64_t{1} << kDigit) - 1;
    if (((differ >> shift) & mask) == 0) continue;
    std::fill(counts.begin(), counts.end(), 0);
    for (const Keyed& k : keyed) ++counts[(k.key >> shift) & mask];
    uint32_t at = 0;
    for (uint32_t& c : counts) at += std::exchange(c, at);
    for (const Keyed& k : keyed) spare[counts[(k.key >> shift) & mask]++] = k;
    keyed.swap(spare);
  }
  for (size_t i = 0; i < n; ++i) {
    out.rows[i] = keyed[i].row;
    out.repeats[i] = i > 0 && keyed[i].key == keyed[i - 1].key;
  }
  return out;
}

// An import of at least this share of the bills stored reads all of them,
// in record order, in place of those of each year and month it touches
// through the DATE key.
constexpr uint64_t kWholeFileShare = 16;

// For each row: kNew, kStored, or the line of the earlier row it repeats.
// The rows are sorted by their values (year and month first), so that equal
// ones stand together. The stored bills are looked up among them: those of
// each year and month the rows touch, read once through the DATE key, or,
// for an import that is large beside the file, every stored bill, in one
// pass in record order, each found through a table of the rows' values.
std::vector<int> findRepeats(const proc::Utility& u, std::span<const TransferField> columns,
                             const Rows& rows, bool stored) {
  const size_t n = rows.size(), width = rows.width;
  const ValueOrder sorted = valueOrder(rows);
  const std::vector<uint32_t>& order = sorted.rows;
  auto less = [&](const int64_t* a, const int64_t* b) {
    return std::lexicographical_compare(a, a + width, b, b + width);
  };
  auto same = [&](const int64_t* a, const int64_t* b) { return std::equal(a, a + width, b); };
  std::vector<int> what(n, kNew);
  for (size_t i = 1; i < n; ++i) {
    const int first = what[order[i - 1]] > 0 ? what[order[i - 1]] : rows.lines[order[i - 1]];
    if (sorted.repeats[i]) what[order[i]] = first;
  }
  if (!stored || n == 0) return what;

  rt::KeyedFile& file = *u.record.file;
  std::vector<int64_t> bill(width);
  // Every row equal to the bill in the buffer is stored.
  auto markFrom = [&](size_t i) {
    for (; i < n && same(rows.row(order[i]), bill.data()); ++i) what[order[i]] = kStored;
  };
  if (n * kWholeFileShare >= file.records()) {
    // Open addressing over the first row of each run of equal ones: an
    // entry holds the high half of the row's hash beside its place in the
    // order, so that a bill unlike every row is told from them by the table
    // alone.
    size_t size = 16;
    while (size < 2 * n) size *= 2;
    const size_t mask = size - 1;
    const int shift = 64 - std::countr_zero(size);
    std::vector<uint64_t> table(size, 0);  // 0: empty; else (hash >> 32) << 32 | (place + 1)
    auto hashOf = [&](const int64_t* v) {
      uint64_t h = 0;
      for (size_t c = 0; c < width; ++c)
        h = std::rotl((h ^ static_cast<uint64_t>(v[c])) * 0x9e3779b97f4a7c15ull, 23);
      h ^= h >> 31;
      return h * 0xbf58476d1ce4e5b9ull;
    };
    constexpr uint64_t kLow = 0xffffffffull;
    for (size_t i = 0; i < n; ++i) {
      if (sorted.repeats[i]) continue;
      const uint64_t h = hashOf(rows.row(order[i]));
      size_t at = static_cast<size_t>(h >> shift);
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = (h & ~kLow) | (i + 1);
    }
    // The bills a batch at a time: their entries fetched together, as the
    // table is larger than the processor's caches.
    constexpr size_t kBatch = 32;
    std::vector<int64_t> batch(kBatch * width);
    uint64_t hashes[kBatch];
    size_t held = 0;
    auto lookUp = [&] {
      for (size_t b = 0; b < held; ++b) {
        const int64_t* v = &batch[b * width];
        const uint64_t h = hashes[b];
        for (size_t at = static_cast<size_t>(h >> shift); table[at] != 0; at = (at + 1) & mask) {
          if ((table[at] & ~kLow) != (h & ~kLow)) continue;
          const size_t i = static_cast<size_t>(table[at] & kLow) - 1;
          if (same(rows.row(order[i]), v)) {
            std::copy_n(v, width, bill.data());
            markFrom(i);
            break;
          }
        }
      }
      held = 0;
    };
    file.forEachRecordReadAhead([&] {
      int64_t* v = &batch[held * width];
      for (size_t c = 0; c < width; ++c) v[c] = *columns[c].units;
      hashes[held] = hashOf(v);
      __builtin_prefetch(&table[static_cast<size_t>(hashes[held] >> shift)]);
      if (++held == kBatch) lookUp();
    });
    lookUp();
  } else {
    const rt::Key& date = *u.record.date;
    int64_t* const year = columns[0].units;
    int64_t* const month = columns[1].units;
    for (size_t from = 0; from < n;) {
      const int64_t* first = rows.row(order[from]);
      size_t to = from;
      while (to < n && rows.row(order[to])[0] == first[0] && rows.row(order[to])[1] == first[1])
        ++to;
      file.clear();
      *year = first[0];
      *month = first[1];
      file.set(date, date);
      while (!file.eof()) {
        file.next();
        if (*year != first[0] || *month != first[1]) break;
        for (size_t c = 0; c < width; ++c) bill[c] = *columns[c].units;
        auto at =
            std::lower_bound(order.begin() + from, order.begin() + to, bill.data(),
                             [&](uint32_t r, const int64_t* b) { return less(rows.row(r), b); });
        markFrom(static_cast<size_t>(at - order.begin()));
      }
      from = to;
    }
  }
  file.get(0);  // no current record: a check of a unique date counts every bill
  return what;
}

// Leaves out the rows that are not new; counts those stored and repeated.
void leaveOut(Rows* rows, const std::vector<int>& what, size_t* stored, size_t* repeated) {
  size_t kept = 0;
  for (size_t r = 0; r < rows->size(); ++r) {
    if (what[r] != kNew) {
      ++*(what[r] == kStored ? stored : repeated);
      continue;
    }
    std::copy_n(rows->row(r), rows->width, rows->units.begin() + kept * rows->width);
    rows->lines[kept++] = rows->lines[r];
  }
  rows->units.resize(kept * rows->width);
  rows->lines.resize(kept);
}

std::string bills(size_t n) { return std::to_string(n) + (n == 1 ? " bill" : " bills"); }

}  // namespace

int importBills(int argc, char** argv) {
  bool dryRun = false, skipExisting = false, allowDuplicates = false;
  const Option options[] = {{"--dry-run", &dryRun},
                            {"--skip-existing", &skipExisting},
                            {"--allow-duplicates", &allowDuplicates}};
  std::vector<std::string> args;
  if (int status = parseArguments(argc, argv, "import", options, 2, 2, &args); status >= 0)
    return status;
  const proc::Utility* u = proc::utilityNamed(args[0]);
  if (!u) return usageError("no utility '" + args[0] + "': " + proc::utilityLabels(), "import");
  if (skipExisting && allowDuplicates)
    return usageError("--skip-existing and --allow-duplicates exclude each other", "import");
  const bool standardInput = args[1] == "-";
  // Before the lock, whose descriptor would take its place.
  if (standardInput && ::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF) {
    std::fprintf(stderr, "housetallybook: standard input is closed; nothing to import\n");
    return 1;
  }
  if (int status = lockDirectory()) return status;
  const int fd = standardInput ? STDIN_FILENO : ::open(args[1].c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "housetallybook: %s: %s\n", escaped(args[1]).c_str(),
                 std::strerror(errno));
    return 1;
  }
  Problems problems{standardInput ? "standard input" : escaped(args[1]), {}};
  const std::vector<TransferField> columns = transferFields(u->record);
  Rows rows = readRows(columns, fd, &problems);
  if (!standardInput) ::close(fd);
  if (problems.header) return problems.report();

  rt::KeyedFile& file = *u->record.file;
  const std::string dataName(file.decl().dataName);
  // A fatal file error from here on says what it left of the bills: once
  // they are stored, a failure closing their files loses none of them.
  rt::FatalOutcome outcome([&](rt::FatalError& e) {
    switch (file.lastAddAll()) {
      case rt::KeyedFile::Added::kNone:
        e.outcome = "housetallybook: nothing was added to " + dataName;
        break;
      case rt::KeyedFile::Added::kUnknown:
        e.outcome = "housetallybook: whether the " + bills(rows.size()) + " were added to " +
                    dataName +
                    " is not known: the disk did not confirm it; importing the file again "
                    "refuses the bills already stored";
        break;
      case rt::KeyedFile::Added::kAll:
        e.outcome = "housetallybook: " + bills(rows.size()) + " added to " + dataName +
                    "; its key files could not be written (" + std::to_string(e.code) + " " +
                    e.text + "): the next start rebuilds them";
        e.status = 3;
        break;
    }
  });
  // Without a data file there are no bills to check against; it is
  // created only when the rows are stored.
  rt::KeyedFile* const files[] = {&file};
  const bool stored = ::access(dataName.c_str(), F_OK) == 0;
  if (stored) {
    // A dry run only reads: it leaves the files as they are.
    if (int status = dryRun ? openBillFilesForReading(files) : openBillFiles(files, true))
      return status;
  }
  // A row equal to a stored bill or to an earlier row is most likely the
  // same file imported again: refused, left out, or stored as the form
  // would. The water form's one bill a month says so on its own.
  size_t storedLeftOut = 0, repeatedLeftOut = 0;
  if (skipExisting || (!allowDuplicates && !u->form.uniqueDate)) {
    const std::vector<int> what = findRepeats(*u, columns, rows, stored);
    if (skipExisting) {
      leaveOut(&rows, what, &storedLeftOut, &repeatedLeftOut);
    } else {
      for (size_t r = 0; r < rows.size(); ++r) {
        if (what[r] == kStored) problems.add(rows.lines[r], "", "this bill is already stored");
        if (what[r] > 0)
          problems.add(rows.lines[r], "", "the same bill as line " + std::to_string(what[r]));
      }
    }
  }
  // The rows read are checked even when others could not be: every problem
  // is told at once.
  checkRows(*u, columns, rows, stored, &problems);
  if (!problems.lines.empty()) return problems.report();
  const size_t n = rows.size();
  std::string leftOut;
  if (skipExisting) {
    leftOut = ", " + std::to_string(storedLeftOut) + " already stored";
    if (repeatedLeftOut > 0)
      leftOut += " and " + std::to_string(repeatedLeftOut) + " repeating an earlier line";
    leftOut += " left out";
  }
  if (dryRun) {
    std::printf("%s would be added to %s%s\n", bills(n).c_str(), dataName.c_str(), leftOut.c_str());
    return 0;
  }
  if (!stored) {
    if (int status = openBillFiles(files, true)) return status;
  }
  file.addAll(n, [&](size_t r) { fill(*u, columns, rows, r); });
  if (rt::errorCode() != 0) {
    std::fprintf(stderr, "housetallybook: %s: %d %s; nothing was added\n", dataName.c_str(),
                 rt::errorCode(), std::string(rt::errorText()).c_str());
    return 1;
  }
  file.close();
  std::printf("%s added to %s%s\n", bills(n).c_str(), dataName.c_str(), leftOut.c_str());
  return 0;
}

}  // namespace cmd
