// The five utility yearly reports and the yearly summary's adding-up, over
// bill files of 1,000,000 bills spread over 99 years, against SQLite summing
// the same year in the same rows through its (year, month) index; and the
// peak memory of report runs over those files and over files of 1,000 bills,
// measured in children forked before anything big is loaded.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench.h"
#include "records/records.h"
#include "reports/year_scan.h"
#include "reports/year_summary.h"
#include "runtime/platform/keys.h"
#include "runtime/platform/terminal.h"
#include "runtime/printing/printer.h"
#include "runtime/windows/console.h"
#include "shell/registry.h"

namespace bench {
namespace {

constexpr uint64_t kSeed = 0x5245504f52545321ull;
constexpr size_t kSmallBills = 1000;
constexpr int kYears = 99;
constexpr int kTimedYears = 20;
constexpr int kRounds = 5;
constexpr int kCheckedYears = 3;  // reports printed to a file and read back
constexpr int kMemoryYears = 3;   // years of every report in the memory children
constexpr int kMaxColumns = 6;
constexpr const char* kNullPrinter = "/dev/null";

// ---- the five files --------------------------------------------------------

// How the bills of a utility are made up: the values its report's detail
// line shows, in the order it shows them, each a field of its record by
// the name of its CSV column, which is also the SQLite column.
struct Generated {
  const char* name;
  int32_t lo, hi;  // the values generated, in units of the field
  bool summed;     // the report adds it up
};
struct MadeUp {
  std::string_view label;  // the utility's
  const char* proc;        // its report, as the figures name it
  std::vector<Generated> columns;
};
const MadeUp kMadeUp[] = {
    {"phone",
     "TELE_RPT",
     {{"amtl1", 1, 99999, true},
      {"l1ldin", 0, 99999, true},
      {"l1ldout", 0, 99999, true},
      {"amtl2", 0, 99999, true},
      {"l2ldin", 0, 99999, true},
      {"l2ldout", 0, 99999, true}}},
    // The report shows the cubic feet in two digits.
    {"water",
     "WATER_RPT",
     {{"wamt", 1, 99999, true},
      {"cuft", 0, 99, true},
      {"samt", 0, 99999, true},
      {"tamt", 0, 99999, true}}},
    {"gas",
     "GAS_RPT",
     {{"amt", 1, 99999, true}, {"bud", 1, 99999, true}, {"cuft", 0, 99999, true}}},
    // The report shows the load in two integer digits, and adds it to nothing.
    {"elec",
     "ELECT_RPT",
     {{"amt", 1, 99999, true}, {"kw", 0, 99999, true}, {"load", 0, 9999, false}}},
    {"cable",
     "CABLE_RPT",
     {{"bamt", 1, 99999, true}, {"pamt1", 0, 99999, true}, {"pamt2", 0, 99999, true}}},
};

// A value a report's detail line shows, with the record field it is stored in.
struct Column {
  const char* name;  // the SQLite column
  int places;        // of the field, and of the stored integer
  int32_t lo, hi;    // the values generated, in units
  bool summed;       // the report adds it up
  bool cost;         // it counts in the summary's cost, as the program counts it
  int64_t* units;    // the field's units in the record buffer
};

// A bill: its date and its values in the order of the utility's columns.
struct Row {
  int16_t year, month;
  int32_t v[kMaxColumns];
};

struct Utility {
  std::string name;  // "phone", also the SQLite table
  const char* proc;  // "TELE_RPT"
  rt::KeyedFile* file;
  void (*report)();
  const rt::Key* key;  // the report's order
  D3_0* year;          // the record buffer's year field
  bool oneAMonth;      // the date key refuses a second bill of a month
  int64_t *yearUnits, *monthUnits;
  std::vector<Column> columns;
};

// Into the record buffer.
void load(const Utility& u, const Row& r) {
  *u.yearUnits = r.year;
  *u.monthUnits = r.month;
  for (size_t c = 0; c < u.columns.size(); ++c) *u.columns[c].units = r.v[c];
}

// The program's utilities in the summary's order (phone, water, gas,
// electric, cable), each with its bills as made up here. A utility with no
// bills made up, or a field of its record that no column fills, ends the
// benchmark.
const std::vector<Utility>& utilities() {
  static const std::vector<Utility> all = [] {
    std::vector<Utility> out;
    for (const UtilityRecord* r : proc::kSummaryOrder) {
      const std::string label(r->label);
      const auto made = std::find_if(std::begin(kMadeUp), std::end(kMadeUp),
                                     [&](const MadeUp& m) { return m.label == r->label; });
      if (made == std::end(kMadeUp)) die("no bills are made up for " + label);
      const std::vector<TransferField> fields = transferFields(*r);  // the year, the month first
      const rt::FileDecl& decl = r->file->decl();
      Utility u{label,
                made->proc,
                r->file,
                proc::utilityNamed(r->label)->report,
                r->summaryKey,
                r->year,
                !decl.keys[static_cast<size_t>(r->date->index)].duplicates,
                fields[0].units,
                fields[1].units,
                {}};
      for (const Generated& g : made->columns) {
        const auto f = std::find_if(fields.begin() + 2, fields.end(),
                                    [&](const TransferField& t) { return t.name == g.name; });
        if (f == fields.end()) die(label + " has no field " + g.name);
        u.columns.push_back(
            {g.name, f->decl->places, g.lo, g.hi, g.summed, isCostField(f->decl->name), f->units});
      }
      if (u.columns.size() + 2 != fields.size() || u.columns.size() > kMaxColumns)
        die(label + ": a column for each field of its record but the date, at most " +
            std::to_string(kMaxColumns));
      out.push_back(std::move(u));
    }
    return out;
  }();
  return all;
}
// One of each utility.
constexpr int kFiles = static_cast<int>(kBillFiles.size());

// The bills of one file, in date order as a household enters them. A file
// whose date key takes one bill a month gets distinct (year, month) pairs:
// months 1-12 while n fits in them, else months up to as many as a year
// needs, at most 999 (MONTH holds three digits), every one taken when n asks
// for more than there are.
std::vector<Row> makeRows(const Utility& u, size_t n, Rng& rng) {
  std::vector<std::pair<int, int>> dates;
  if (u.oneAMonth) {
    int months = 12;
    if (n > size_t{kYears} * 12)
      months = static_cast<int>(std::min<size_t>(999, (n + kYears - 1) / kYears));
    for (int y = 1; y <= kYears; ++y)
      for (int m = 1; m <= months; ++m) dates.emplace_back(y, m);
    if (n < dates.size()) {
      for (size_t i = 0; i < n; ++i)
        std::swap(dates[i], dates[static_cast<size_t>(rng.between(
                                static_cast<int64_t>(i), static_cast<int64_t>(dates.size() - 1)))]);
      dates.resize(n);
    }
  } else {
    for (size_t i = 0; i < n; ++i)
      dates.emplace_back(static_cast<int>(rng.between(1, kYears)),
                         static_cast<int>(rng.between(1, 12)));
  }
  std::sort(dates.begin(), dates.end());
  std::vector<Row> rows(dates.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].year = static_cast<int16_t>(dates[i].first);
    rows[i].month = static_cast<int16_t>(dates[i].second);
    for (size_t c = 0; c < kMaxColumns; ++c)
      rows[i].v[c] = c < u.columns.size()
                         ? static_cast<int32_t>(rng.between(u.columns[c].lo, u.columns[c].hi))
                         : 0;
  }
  return rows;
}

void checkFile(const Utility& u, const char* what, const std::string& dir) {
  if (rt::errorCode() != 0)
    die(std::string(what) + " " + dir + " (" + u.name + "): " + std::to_string(rt::errorCode()) +
        " " + std::string(rt::errorText()));
}

void openFiles(const std::string& dir) {
  for (const Utility& u : utilities()) {
    u.file->close();
    u.file->setLocation(rt::Env::posix(), dir);
    u.file->open();
    checkFile(u, "OPEN", dir);
  }
}

void closeFiles() {
  for (const Utility& u : utilities()) u.file->close();
}

// ---- SQLite ----------------------------------------------------------------

// The same bills in five SQLite tables, one row a bill, amounts as integer
// hundredths, each table indexed on (year, month).
class SqlBills : public SqlDb {
 public:
  explicit SqlBills(const std::string& path) : SqlDb(path) {}
  ~SqlBills() {
    for (auto* list : {&report_, &summary_, &check_})
      for (sqlite3_stmt* st : *list) sqlite3_finalize(st);
  }

  void fill(const Utility& u, const std::vector<Row>& rows) {
    std::string create = std::string("CREATE TABLE ") + u.name +
                         "(id INTEGER PRIMARY KEY, year INTEGER NOT NULL, month INTEGER NOT NULL";
    std::string insert = std::string("INSERT INTO ") + u.name + "(year, month";
    std::string params = "?1, ?2";
    for (size_t c = 0; c < u.columns.size(); ++c) {
      create += std::string(", ") + u.columns[c].name + " INTEGER NOT NULL";
      insert += std::string(", ") + u.columns[c].name;
      params += ", ?" + std::to_string(c + 3);
    }
    exec((create + ")").c_str());
    sqlite3_stmt* st = prepare((insert + ") VALUES(" + params + ")").c_str());
    exec("BEGIN");
    for (const Row& r : rows) {
      sqlite3_bind_int(st, 1, r.year);
      sqlite3_bind_int(st, 2, r.month);
      for (size_t c = 0; c < u.columns.size(); ++c)
        sqlite3_bind_int(st, static_cast<int>(c + 3), r.v[c]);
      if (sqlite3_step(st) != SQLITE_DONE) fail("INSERT");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec((std::string("CREATE INDEX ") + u.name + "_date ON " + u.name + "(year, month)").c_str());
    exec("COMMIT");
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }

  // The three queries of each table, each made to go through the (year,
  // month) index; returns the report and summary queries with their EXPLAIN
  // QUERY PLAN, a line each.
  std::string prepareQueries() {
    std::string out;
    for (const Utility& u : utilities()) {
      std::string sums, cost, all = "count(*)";
      for (const Column& c : u.columns) {
        if (c.summed) sums += std::string(sums.empty() ? "" : ", ") + "sum(" + c.name + ")";
        if (c.cost) cost += std::string(cost.empty() ? "" : " + ") + c.name;
        all += std::string(", sum(") + c.name + ")";
      }
      out += indexed(u, "SELECT " + sums, &report_) + "\n";
      out += indexed(u, "SELECT sum(" + cost + ")", &summary_) + "\n";
      indexed(u, "SELECT " + all, &check_);
    }
    out.pop_back();
    return out;
  }

  // The report's sums of year y, in the order of its summed columns.
  int reportSums(int u, int year, int64_t* out) { return run(report_[u], year, out); }
  // The summary's cost of year y, in hundredths.
  int64_t summaryCost(int u, int year) {
    int64_t v = 0;
    run(summary_[u], year, &v);
    return v;
  }
  // The bills of year y and the sums of every column shown.
  void checkSums(int u, int year, int64_t* count, int64_t* sums) {
    int64_t all[kMaxColumns + 1] = {};
    int n = run(check_[u], year, all);
    *count = all[0];
    for (int i = 1; i < n; ++i) sums[i - 1] = all[i];
  }

 private:
  int run(sqlite3_stmt* st, int year, int64_t* out) {
    sqlite3_bind_int(st, 1, year);
    if (sqlite3_step(st) != SQLITE_ROW) fail("SELECT");
    int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) out[i] = sqlite3_column_int64(st, i);
    sqlite3_reset(st);
    return n;
  }

  // `select` FROM the table WHERE year = ?1, through the date index.
  std::string indexed(const Utility& u, const std::string& select,
                      std::vector<sqlite3_stmt*>* into) {
    std::string what;
    into->push_back(prepareForYear(select, u.name, std::string(u.name) + "_date", &what));
    return what;
  }

  std::vector<sqlite3_stmt*> report_, summary_, check_;
};

// ---- a set of five files -------------------------------------------------

struct BillSet {
  size_t n = 0;                 // bills asked for in each file
  std::string name;             // "1,000,000 bills"
  std::string dir;              // the five bill files
  uint64_t bills[kFiles] = {};  // held by each file
  int lastMonth[kFiles] = {};   // the highest month there
  // From the generated bills: per year, the bills and the column sums.
  int64_t count[kFiles][kYears + 1] = {};
  int64_t sums[kFiles][kYears + 1][kMaxColumns] = {};
  std::unique_ptr<SqlBills> sql;
};

void prepare(BillSet& s, const Scratch& scratch) {
  s.dir = scratch.subdir("reports-" + std::to_string(s.n));
  s.sql = std::make_unique<SqlBills>(scratch.path() + "/reports-" + std::to_string(s.n) + ".db");
  double keyed = 0, sql = 0;
  for (int i = 0; i < kFiles; ++i) {
    const Utility& u = utilities()[i];
    Rng rng(kSeed + s.n * 7 + static_cast<uint64_t>(i));
    std::vector<Row> rows = makeRows(u, s.n, rng);
    s.bills[i] = rows.size();
    for (const Row& r : rows) {
      ++s.count[i][r.year];
      s.lastMonth[i] = std::max<int>(s.lastMonth[i], r.month);
      for (size_t c = 0; c < u.columns.size(); ++c) s.sums[i][r.year][c] += r.v[c];
    }
    double t0 = now();
    u.file->close();
    u.file->setLocation(rt::Env::withoutSyncs(), s.dir);
    u.file->create();
    checkFile(u, "CREATE", s.dir);
    for (const Row& r : rows) {
      load(u, r);
      u.file->add();
      checkFile(u, "ADD", s.dir);
    }
    u.file->close();
    double t1 = now();
    s.sql->fill(u, rows);
    keyed += t1 - t0;
    sql += now() - t1;
  }
  double t0 = now();
  syncTree(s.dir);
  keyed += now() - t0;
  std::printf(
      "  %s: the five files written by ADD, syncs off, in %.2f s; SQLite filled in %.2f s\n",
      s.name.c_str(), keyed, sql);
}

// ---- the terminal ----------------------------------------------------------

// The reports look for a typed key between sections: none is ever typed.
// A key asked for (a stop window: the printer failed) ends the benchmark.
class QuietTerminal : public rt::Terminal {
 public:
  void show(const rt::Screen&) override {}
  int readKey(const rt::Screen&) override {
    die("a report asked for a key (did the printer fail?)");
  }
  bool keyWaiting() override { return false; }
  void beep(int, int) override {}
  void finish(const rt::Screen&) override {}
};

void setPrinter(const std::string& target) {
  if (::setenv(rt::kPrinterVariable, target.c_str(), 1) != 0) die("setenv failed");
}

void runReport(const Utility& u, int year) {
  GLO.YEAR = year;
  u.report();
}

// ---- reading a printed report back -----------------------------------------

// A number as the formats print it, without commas: "$12.34", "7", "123.4";
// its units at `places`. False for anything else.
bool parseNumber(const std::string& t, int places, int64_t* out) {
  size_t i = t[0] == '$' ? 1 : 0;
  int64_t whole = 0, frac = 0;
  int fracDigits = -1;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i) {
    if (t[i] == '.' && fracDigits < 0) {
      fracDigits = 0;
    } else if (t[i] >= '0' && t[i] <= '9') {
      if (fracDigits < 0)
        whole = whole * 10 + (t[i] - '0');
      else
        frac = frac * 10 + (t[i] - '0'), ++fracDigits;
    } else {
      return false;
    }
  }
  if (std::max(fracDigits, 0) != places) return false;
  int64_t scale = 1;
  for (int p = 0; p < places; ++p) scale *= 10;
  *out = whole * scale + frac;
  return true;
}

// The detail lines of a printed report: a month (two digits, or asterisks
// when it has more) and then the bill's values. Their count and the sums of
// each column.
void readDetails(const std::string& text, const Utility& u, int64_t* count, int64_t* sums) {
  *count = 0;
  std::fill(sums, sums + kMaxColumns, 0);
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\f'; }, ' ');
    std::istringstream words(line);
    std::vector<std::string> t;
    for (std::string w; words >> w;) t.push_back(w);
    if (t.size() != u.columns.size() + 1) continue;
    const std::string& m = t[0];
    bool month = m == "**" || (m.size() <= 2 && std::all_of(m.begin(), m.end(), [](char c) {
                                 return c >= '0' && c <= '9';
                               }));
    if (!month) continue;
    int64_t v[kMaxColumns];
    bool all = true;
    for (size_t c = 0; c < u.columns.size() && all; ++c)
      all = parseNumber(t[c + 1], u.columns[c].places, &v[c]);
    if (!all) continue;
    ++*count;
    for (size_t c = 0; c < u.columns.size(); ++c) sums[c] += v[c];
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each report of `years` printed to a file and read back: its detail lines
// against SQLite's bills of the year and the generated ones. Returns the
// mismatches; `bytes` gets the printed size of each report, the mean.
int checkReports(BillSet& s, const std::vector<int>& years, const std::string& printFile,
                 double bytes[kFiles], std::string* first) {
  int mismatches = 0;
  setPrinter(printFile);
  for (int i = 0; i < kFiles; ++i) {
    const Utility& u = utilities()[i];
    bytes[i] = 0;
    for (int y : years) {
      std::filesystem::remove(printFile);
      runReport(u, y);
      std::string text = readFile(printFile);
      // A job left open has its last bytes, the page's end, still to come.
      if (!text.ends_with("\f\r")) die(std::string(u.proc) + " left its print job open");
      bytes[i] += static_cast<double>(text.size()) / static_cast<double>(years.size());
      int64_t printed = 0, sums[kMaxColumns], sqlCount = 0, sqlSums[kMaxColumns] = {};
      readDetails(text, u, &printed, sums);
      s.sql->checkSums(i, y, &sqlCount, sqlSums);
      bool same = printed == sqlCount && printed == s.count[i][y];
      for (size_t c = 0; c < u.columns.size(); ++c)
        same = same && sums[c] == sqlSums[c] && sums[c] == s.sums[i][y][c];
      if (!same && !mismatches++)
        *first = fmt("%s %s year %d: %lld bills printed, SQLite %lld, generated %lld", u.proc,
                     s.name.c_str(), y, static_cast<long long>(printed),
                     static_cast<long long>(sqlCount), static_cast<long long>(s.count[i][y]));
    }
  }
  std::filesystem::remove(printFile);
  setPrinter(kNullPrinter);
  return mismatches;
}

// ---- figures ----------------------------------------------------------------

int g_targets = 0, g_missed = 0;

// A figure with a target: at most `limit`.
void target(const std::string& label, double value, double limit, const char* unit) {
  ++g_targets;
  g_missed += printTarget(label, value, limit, unit) ? 0 : 1;
}

// ---- timing ------------------------------------------------------------------

struct Timings {
  std::vector<double> report[kFiles], reportSql[kFiles], scan[kFiles];
  std::vector<double> summary, summarySql;
  int summaryMismatches = 0;
  std::string firstMismatch;
};

// Every report over `years`, each run followed by SQLite's sums of the same
// year; then the summary's adding-up likewise; then the reports' reading
// alone. Each loop goes through the years in turn, so that every run on a
// file follows one on another year there, as the report runs do: none finds
// its year in the caches of the run before. `rounds` rounds after a warm-up.
Timings timeYears(BillSet& s, const std::vector<int>& years, int rounds) {
  Timings t;
  int64_t sink[kMaxColumns];
  for (int r = 0; r <= rounds; ++r) {
    const bool warmUp = r == 0;
    for (int y : years) {
      for (int i = 0; i < kFiles; ++i) {
        double t0 = now();
        runReport(utilities()[i], y);
        double t1 = now();
        s.sql->reportSums(i, y, sink);
        double t2 = now();
        if (warmUp) continue;
        t.report[i].push_back(t1 - t0);
        t.reportSql[i].push_back(t2 - t1);
      }
    }
    for (int y : years) {
      double t0 = now();
      proc::YearSummary sum = proc::addUpYear(rt::Decimal(y));
      double t1 = now();
      int64_t cost[kFiles], grand = 0;
      for (int i = 0; i < kFiles; ++i) grand += cost[i] = s.sql->summaryCost(i, y);
      double t2 = now();
      for (int i = 0; i < kFiles; ++i) {
        const int64_t program = sum.utility[static_cast<size_t>(i)].yearly.unitsAt(2);
        if (program != cost[i] && !t.summaryMismatches++)
          t.firstMismatch =
              fmt("year %d, %s: addUpYear %lld, SQLite %lld", y, utilities()[i].name.c_str(),
                  static_cast<long long>(program), static_cast<long long>(cost[i]));
      }
      if (sum.grand.yearly.unitsAt(2) != grand && !t.summaryMismatches++)
        t.firstMismatch =
            fmt("year %d, grand total: addUpYear %lld, SQLite %lld", y,
                static_cast<long long>(sum.grand.yearly.unitsAt(2)), static_cast<long long>(grand));
      if (warmUp) continue;
      t.summary.push_back(t1 - t0);
      t.summarySql.push_back(t2 - t1);
    }
    for (int y : years) {
      for (int i = 0; i < kFiles; ++i) {
        // The report's reading alone: the same bills, nothing printed.
        double t0 = now();
        proc::YearScan bills(*utilities()[i].key, *utilities()[i].year, rt::Decimal(y));
        bills.forEach([] { return true; });
        if (!warmUp) t.scan[i].push_back(now() - t0);
      }
    }
  }
  return t;
}

// ---- peak memory, in children forked before anything is loaded -------------

// In a child forked at the start of the run: the five reports and the
// summary's adding-up on a few years over the five bill files of a
// directory. The order is the directory, then the years, a line each.
std::string measureReports(const std::string& order) {
  const size_t nl = order.find('\n');
  const std::string dir = order.substr(0, nl);
  long base = statusKib("VmRSS");
  setPrinter(kNullPrinter);
  QuietTerminal terminal;
  rt::Console::install(&terminal);
  openFiles(dir);
  std::istringstream in(order.substr(nl + 1));
  for (int y; in >> y;) {
    for (const Utility& u : utilities()) runReport(u, y);
    proc::addUpYear(rt::Decimal(y));
  }
  closeFiles();
  rt::Console::install(nullptr);
  return memoryReply(base);
}

// Its peak memory: false when it failed.
bool askMemory(ForkedProbe& child, const std::string& dir, const std::vector<int>& years,
               long* maxrssKib, long* hwmKib, long* baseKib) {
  std::string order = dir + "\n", reply;
  for (int y : years) order += std::to_string(y) + " ";
  order += "\n";
  return child.ask(order, &reply) && parseMemoryReply(reply, maxrssKib, hwmKib, baseKib);
}

ForkedProbe g_smallChild, g_bigChild;
bool g_started = false;

uint64_t dirBytes(const std::string& dir) {
  uint64_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.file_size();
  return n;
}

}  // namespace

void startReportsMemory() {
  g_smallChild.start(measureReports);
  g_bigChild.start(measureReports);
  g_started = true;
}

int benchReports(const Scratch& scratch, size_t bigN) {
  if (!g_started) die("startReportsMemory() must run before anything is loaded");
  g_targets = g_missed = 0;
  BillSet small, big;
  small.n = kSmallBills;
  big.n = bigN;
  small.name = commas(small.n) + " bills";
  big.name = commas(big.n) + " bills";

  std::printf("\nReports (the five yearly reports and the summary's adding-up, against SQLite)\n");
  prepare(small, scratch);
  prepare(big, scratch);
  for (BillSet* s : {&small, &big}) {
    std::string held;
    for (int i = 0; i < kFiles; ++i)
      held +=
          fmt("%s%s %s", i ? ", " : "", utilities()[i].name.c_str(), commas(s->bills[i]).c_str());
    info(s->name + ": " + held);
  }
  // The utility whose date key takes one bill a month (water), and another.
  int once = 0, other = 0;
  while (once < kFiles && !utilities()[once].oneAMonth) ++once;
  while (other < kFiles && utilities()[other].oneAMonth) ++other;
  if (once == kFiles || other == kFiles) die("no file takes one bill a month, or every file does");
  const Utility& w = utilities()[once];
  info(
      fmt("bills: years 1-%d, months 1-12, in date order as a household enters them; amounts\n"
          "0.00-999.99 (what a detail line shows). %s's date key takes one bill a year\n"
          "and month, so a %s file holds at most one bill for each month of a year: the\n"
          "large one has months 1-%d (MONTH holds three digits; the report prints months\n"
          "past 99 as **), %s bills, ~%s a year against ~%s in the others.",
          kYears, std::string(w.file->decl().dataName).c_str(), w.name.c_str(), big.lastMonth[once],
          commas(big.bills[once]).c_str(), commas(big.bills[once] / kYears).c_str(),
          commas(big.bills[other] / kYears).c_str()));
  info(
      "printer: HOUSETALLYBOOK_PRINTER=/dev/null, not a regular file, so a job ends without\n"
      "the sync a printer file gets; the reports' keyboard checks see no key typed.");

  QuietTerminal terminal;
  rt::Console::install(&terminal);
  Rng rng(kSeed ^ 0x7e57);
  // Distinct years, so that no run follows one on its own year.
  std::vector<int> years;
  for (int y = 1; y <= kYears; ++y) years.push_back(y);
  for (size_t i = 0; i < kTimedYears; ++i)
    std::swap(years[i],
              years[static_cast<size_t>(rng.between(static_cast<int64_t>(i), kYears - 1))]);
  years.resize(kTimedYears);
  std::vector<int> smallYears;
  for (int y = 1; y <= kYears; ++y) smallYears.push_back(y);
  const std::vector<int> checked(years.begin(), years.begin() + kCheckedYears);

  info("SQLite, each query through its table's (year, month) index:\n" + big.sql->prepareQueries());
  small.sql->prepareQueries();

  // What the reports print, read back, against SQLite and the bills.
  double smallBytes[kFiles], bigBytes[kFiles];
  std::string first;
  const std::string printFile = scratch.path() + "/printed.txt";
  openFiles(small.dir);
  int bad = checkReports(small, checked, printFile, smallBytes, &first);
  openFiles(big.dir);
  bad += checkReports(big, checked, printFile, bigBytes, &first);
  info(bad ? fmt("printed reports: %d DIFFER, first %s", bad, first.c_str())
           : fmt("printed reports (%d years of each, both sizes, printed to a file and read "
                 "back):\n"
                 "every detail line there, with the sums of its columns, as SQLite and the bills",
                 kCheckedYears));

  setPrinter(kNullPrinter);
  Timings t = timeYears(big, years, kRounds);
  openFiles(small.dir);
  Timings ts = timeYears(small, smallYears, 3);
  closeFiles();
  rt::Console::install(nullptr);

  std::printf(
      "\n  Reports over %s: %d random years x %d rounds after a warm-up round, each run\n"
      "  followed by SQLite's sums of the same year; medians\n",
      big.name.c_str(), kTimedYears, kRounds);
  for (int i = 0; i < kFiles; ++i) {
    const Utility& u = utilities()[i];
    const double a = median(t.report[i]), b = median(t.reportSql[i]);
    int summed = 0;
    for (const Column& c : u.columns) summed += c.summed ? 1 : 0;
    std::printf("  %s (%s bills a year, %.0f KB printed a run)\n", u.proc,
                commas(big.bills[i] / kYears).c_str(), bigBytes[i] / 1e3);
    figure("  " + std::string(u.proc) + ", a run", a * 1e3, "ms",
           fmt("(~%.0f ns a bill)", a * 1e9 * kYears / static_cast<double>(big.bills[i])));
    figure("  of which reading the bills (YearScan alone)", median(t.scan[i]) * 1e3, "ms",
           "(no target)");
    figure(fmt("  SQLite sum of %d columns WHERE year = ?", summed), b * 1e3, "ms");
    target("  " + std::string(u.proc) + " / SQLite, " + big.name, a / b, 0.5, "x");
    figure("  the same, " + small.name + " (99 years x 3)",
           median(ts.report[i]) / median(ts.reportSql[i]), "x",
           fmt("(%.1f us / %.1f us; no target)", median(ts.report[i]) * 1e6,
               median(ts.reportSql[i]) * 1e6));
  }
  {
    const double a = median(t.summary), b = median(t.summarySql);
    std::printf("  yearly summary's adding-up (proc::addUpYear, the five files)\n");
    figure("  addUpYear", a * 1e3, "ms");
    figure("  SQLite: five SELECT sum(cost) WHERE year = ?", b * 1e3, "ms");
    info(t.summaryMismatches + ts.summaryMismatches
             ? fmt("  totals: %d DIFFER, first %s", t.summaryMismatches + ts.summaryMismatches,
                   (t.summaryMismatches ? t.firstMismatch : ts.firstMismatch).c_str())
             : "  totals: addUpYear's five yearly totals and grand total equal SQLite's on "
               "every run");
    target("  addUpYear / SQLite, " + big.name, a / b, 0.5, "x");
    figure("  the same, " + small.name + " (99 years x 3)",
           median(ts.summary) / median(ts.summarySql), "x",
           fmt("(%.1f us / %.1f us; no target)", median(ts.summary) * 1e6,
               median(ts.summarySql) * 1e6));
  }

  // The parent's copies go before the children measure.
  small.sql.reset();
  big.sql.reset();
  std::vector<int> memoryYears(years.begin(), years.begin() + kMemoryYears);
  long rss[2][3] = {};
  bool ok[2] = {
      askMemory(g_smallChild, small.dir, memoryYears, &rss[0][0], &rss[0][1], &rss[0][2]),
      askMemory(g_bigChild, big.dir, memoryYears, &rss[1][0], &rss[1][1], &rss[1][2]),
  };
  std::printf(
      "\n  Peak memory (children forked at the start: OPEN of the five files, the five reports\n"
      "  and the adding-up on %d years)\n",
      kMemoryYears);
  if (ok[0] && ok[1]) {
    double peak[2];
    for (int k = 0; k < 2; ++k) {
      const std::string& name = k ? big.name : small.name;
      peak[k] = mib(std::max(rss[k][0], rss[k][1]));
      figure("  " + name + ": before OPEN (VmRSS)", mib(rss[k][2]), "MiB");
      figure("  " + name + ": peak (ru_maxrss, VmHWM, the larger)", peak[k], "MiB",
             fmt("(files %.0f MB)", static_cast<double>(dirBytes(k ? big.dir : small.dir)) / 1e6));
    }
    info(
        "  the program keeps per file a 1 MiB block cache of the data file and up to 64 key\n"
        "  pages of 4 KiB per key file read: the small files fill only a few of the key pages,\n"
        "  so the large run may hold up to 5 x 256 KiB more, whatever the file's size. The\n"
        "  target allows that 1.25 MiB and 0.75 MiB of slack: 2 MiB in all.");
    target("  peak " + big.name + " - peak " + small.name, peak[1] - peak[0], 2.0, " MiB");
    // Unchanged or lower: 9.98 to 10.03 MiB over three runs when it was set.
    target("  peak, " + big.name, peak[1], 10.1, " MiB");
  } else {
    info("  a child failed: no figure");
  }
  std::printf("  %d reports targets, %d missed\n", g_targets, g_missed);
  return g_missed;
}

}  // namespace bench
