// Shared pieces of the benchmarks: test bills, timing, a scratch directory
// on the disk, and the two stores compared (the keyed GAS.DAT and an SQLite
// table holding the same rows).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/records.h"
#include "runtime/base/decimal.h"
#include "runtime/store/env.h"
#include "testkit/scratch_dir.h"

namespace bench {

// A gas bill in stored units: cuft, amt and bud in hundredths.
struct Bill {
  int32_t cuft, amt, bud, year, month;
};

// A small fixed-seed generator (splitmix64): the same bills on every run.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next();
  // Uniform in [lo, hi] (the modulo bias is negligible at these ranges).
  int64_t between(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }

 private:
  uint64_t s_;
};

Bill makeBill(Rng& rng);
std::vector<Bill> makeBills(size_t n, Rng& rng);

// Seconds on the steady clock.
double now();
double median(std::vector<double> v);
double mean(const std::vector<double>& v);

// A figure with a target, at most `limit`, printed with PASS or MISS;
// whether it passed.
bool printTarget(const std::string& label, double value, double limit, const char* unit);
// A figure and its target as text, printed with PASS or MISS; kept for the
// list of every section's verdicts at the end of a run.
struct Verdict {
  std::string what;
  std::string value;
  std::string target;
  bool pass;
};
void printVerdict(const std::string& label, const std::string& value, const std::string& limit,
                  bool pass);
// What the indented labels of the verdicts that follow are about ("PgDn,
// 1,000 bills"), for the list at the end.
void verdictContext(const std::string& what);
const std::vector<Verdict>& verdicts();
// A figure of the report, with an optional note after it.
void figure(const std::string& label, double value, const char* unit, const std::string& note = "");
// Lines of text, indented.
void info(const std::string& text);
// 1000000 as "1,000,000".
std::string commas(uint64_t n);
double mib(long kib);

// printf into a string.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a failure of the benchmark itself and ends the run.
[[noreturn]] void die(const std::string& what);

// A directory under $TMPDIR (or /tmp), removed with everything in it: the
// kit's scratch directory, with what the benchmarks ask of its disk.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }
  // A new subdirectory.
  std::string subdir(const std::string& name) const;
  // The file system type, as statfs names it ("ext4", "tmpfs", ...).
  std::string fsType() const;
  bool inMemory() const;  // tmpfs or ramfs: syncs there cost nothing
  void remove();

 private:
  std::optional<testkit::ScratchDir> dir_;
  std::string path_;
};

// fsync of every file in dir, then of dir.
void syncTree(const std::string& dir);

// ---- peak memory -----------------------------------------------------------

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
long statusKib(const char* field);
// ru_maxrss, VmHWM and `baseKib`, as a child's reply: "MAXRSS HWM BASE\n".
std::string memoryReply(long baseKib);
bool parseMemoryReply(const std::string& reply, long* maxrssKib, long* hwmKib, long* baseKib);

// A child forked first thing, while the process holds only its code and
// libraries, that waits to be told what to measure. A child's peak starts
// from what it inherits (and exec does not reset ru_maxrss), so a child
// forked later would count the parent's bills and SQLite caches.
class ForkedProbe {
 public:
  // `measure` runs in the child on the order it is later given; what it
  // returns is the reply.
  using Measure = std::string (*)(const std::string& order);
  void start(Measure measure);
  // Gives the child its order and waits for its reply and its end; false
  // when it failed.
  bool ask(const std::string& order, std::string* reply);
  void finish();
  ~ForkedProbe() { finish(); }

 private:
  int pid_ = -1;
  int to_ = -1, from_ = -1;
};

// ---- the program itself ----------------------------------------------------

// The program run with `args` in `dir` (-C), its standard output into the
// file `out`: its seconds and peak memory (ru_maxrss, KiB; a peak that starts
// from what this process held, so that a child forked first thing measures
// it alone). A failed run ends the benchmarks.
struct Run {
  double seconds;
  long peakKib;
};
Run runProgram(const std::string& dir, const std::vector<std::string>& args,
               const std::string& out = "/dev/null");

// ---- the keyed file -----------------------------------------------------

void loadBuffer(GasFile& gas, const Bill& b);
// A new GAS.DAT in dir holding the bills, added one by one with syncs off
// (rt::Env::withoutSyncs()), closed and made durable. Returns the seconds taken.
double writeGasFile(const std::string& dir, const std::vector<Bill>& bills);
// Opens the file at dir with the real Env; dies on an error.
void openGas(GasFile& gas, const std::string& dir);
// A year's pass: the bills' cost (GAS:AMT) summed over one year in GAS:DATE
// order, in hundredths; as a loop of EOF and NEXT, and as the reports and
// the summary read a year, one nextWhile.
int64_t yearPass(GasFile& gas, int year);
int64_t yearRun(GasFile& gas, int year);
// `steps` NEXTs (each after an eof() test, as a program loop does) from a
// SET(DATE, DATE) at year/month; at the end the sequence starts again from
// SET(DATE). Returns the number of such wraps.
int nextSteps(GasFile& gas, int year, int month, int steps);

// ---- the terminal ---------------------------------------------------------

// What a renderer's output does on the terminal: the cells (row, column,
// 1-based) its glyphs write, each outside the escape sequences at the place
// the cursor moves named (CSI row;col H, or CSI n A, B, C, D from there);
// the rows its scrolls bring in blank (lines deleted, CSI n M, or inserted,
// CSI n L, in the region CSI top;bottom r); and the bytes of those cursor
// moves and scroll sequences.
struct Output {
  std::set<std::pair<int, int>> written;
  std::set<int> broughtIn;
  size_t moveBytes = 0;
};
Output parseOutput(const std::string& out);
std::set<std::pair<int, int>> cellsWritten(const std::string& out);

// ---- SQLite --------------------------------------------------------------

// An SQLite database of the benchmarks: new at `path` (any old one removed),
// durable in the usual way for SQLite (WAL, synchronous=FULL). A failure of
// any of its calls ends the run. Its owner finalizes its statements.
class SqlDb {
 public:
  // `keep`: the database already at `path`, as it is.
  explicit SqlDb(const std::string& path, bool keep = false);
  ~SqlDb();
  SqlDb(const SqlDb&) = delete;
  SqlDb& operator=(const SqlDb&) = delete;

 protected:
  void exec(const char* sql);
  sqlite3_stmt* prepare(const char* sql);
  // EXPLAIN QUERY PLAN of `sql` (its ?1 bound to 1): the details, "; " between.
  std::string plan(const std::string& sql);
  // `select` FROM `table` WHERE year = ?1, prepared so that it goes through
  // the index `index` (INDEXED BY when SQLite would not choose it); *what
  // gets the queries tried and their plans, a line each.
  sqlite3_stmt* prepareForYear(const std::string& select, const std::string& table,
                               const std::string& index, std::string* what);
  [[noreturn]] void fail(const char* what);

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

// The same bills in an SQLite table: one row per bill, amounts as integer
// hundredths, the three indexes of the keyed file.
class SqlGas : public SqlDb {
 public:
  explicit SqlGas(const std::string& path, bool keep = false);
  ~SqlGas();
  SqlGas(const SqlGas&) = delete;
  SqlGas& operator=(const SqlGas&) = delete;

  // All bills in one transaction, into the table without indexes.
  void fill(const std::vector<Bill>& bills);
  // CREATE INDEX on (year), (month) and (year, month) in one transaction;
  // returns the seconds taken, commit included.
  double createIndexes();
  // One bill in its own transaction.
  void insert(const Bill& b);
  // Chooses the query of the year pass so that it goes through the
  // (year, month) index; returns the queries tried and their EXPLAIN QUERY
  // PLAN, a line each.
  std::string prepareYearSum();
  int64_t yearSum(int year);
  void checkpoint();
  int64_t rows();

 private:
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* sum_ = nullptr;
};

// ---- the disk ------------------------------------------------------------

// The disk's own limit for a small durable store: a 32-byte pwrite at a
// fixed offset of an allocated file, then fdatasync.
class DiskProbe {
 public:
  explicit DiskProbe(const std::string& path);
  ~DiskProbe();
  DiskProbe(const DiskProbe&) = delete;
  DiskProbe& operator=(const DiskProbe&) = delete;
  void writeAndSync();

 private:
  int fd_ = -1;
  uint64_t counter_ = 0;
};

}  // namespace bench
