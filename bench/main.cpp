// htb_bench: the keyed file manager against SQLite on the same bills.
//
//   htb_bench                         every figure, at 1,000 and 1,000,000 bills
//   htb_bench --big N                 the same with N bills instead of 1,000,000
//   htb_bench --adds-only N           a new GAS.DAT, one ADD, then N more (for strace)
//   htb_bench --sqlite-inserts-only N likewise for an SQLite table (for strace)
//   htb_bench --screen-only           only the screen manager's figures
//   htb_bench --bills-only            only the gas list's figures (its two files built)
//   htb_bench --reports-only          only the yearly reports' figures (their files built)
//   htb_bench --transfer-only         only import and export against SQLite
//   htb_bench --trend-only            only the figures over the years against SQLite
//   htb_bench --chart-only            only the charts against SQLite
//   htb_bench --store-only            only the year pass, NEXT steps, OPEN and durable ADD
//   htb_bench --keys-only             only the keys in a pty (the gas files built)
//   htb_bench --echo-floor            the pty's floor: echoes each byte (raw mode) until q
//
// Figures are printed, never judged by the exit status: a target missed is
// marked MISS and the run goes on.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "runtime/store/keyed_file.h"

using namespace bench;

namespace bench {
// The screen manager's section (bench/screen.cpp); the number of its
// targets missed.
int benchScreen();
// The gas list's section (bench/bills.cpp), on the GAS.DAT files in the two
// directories; the number of its targets missed.
int benchBills(const std::string& smallDir, const std::string& bigDir);
// The reports' section (bench/reports.cpp), over five files of 1,000 and of
// `bigN` bills; the number of its targets missed. startReportsMemory() forks
// its memory children and must run before anything big is loaded.
void startReportsMemory();
int benchReports(const Scratch& scratch, size_t bigN);
// Import and export (bench/transfer.cpp) against SQLite; the number of its
// targets missed.
// startTransferMemory() forks its memory children, before anything is loaded.
void startTransferMemory();
int benchTransfer(const Scratch& scratch, size_t bigN);
// The figures over the years (bench/trend.cpp): trend against SQLite's
// GROUP BY; the number of its targets missed. startTrendMemory() forks its
// memory child, before anything is loaded.
void startTrendMemory();
int benchTrend(const Scratch& scratch, size_t bigN);
// The charts (bench/chart.cpp) against SQLite's GROUP BY; the number of its
// targets missed. startChartMemory() forks its memory child, before
// anything is loaded.
void startChartMemory();
int benchChart(const Scratch& scratch, size_t bigN);
// The keys in a pty (bench/keys.cpp): the real program over the GAS.DAT in
// each directory against the pty's floor; the number of its targets missed.
// echoFloor() is the floor's program.
int benchKeys(const std::string& smallDir, const std::string& smallName, const std::string& bigDir,
              const std::string& bigName);
int echoFloor();
}  // namespace bench

namespace {

constexpr uint64_t kSeed = 0x4854425f42454e43ull;
constexpr size_t kSmall = 1000;
constexpr int kSteps = 10000;
constexpr int kAddsPerRound = 100;
constexpr int kAddRounds = 5;
constexpr int kAddRuns = 3;  // the durable ADD section, each run judged on its own

Scratch* g_scratch = nullptr;  // removed on a fatal file error too

// ---- report ----------------------------------------------------------------

void section(const std::string& title) { std::printf("\n%s\n", title.c_str()); }

// A figure with a target: value must be at most `limit` (below it when
// `strict`).
void target(const std::string& label, double value, double limit, const char* unit,
            bool strict = false) {
  bool pass = strict ? value < limit : value <= limit;
  char v[32], t[48];
  std::snprintf(v, sizeof v, "%.2f%s", value, unit);
  std::snprintf(t, sizeof t, "%s %.2f%s", strict ? "<" : "<=", limit, unit);
  printVerdict(label, v, t, pass);
}

// ---- peak memory, in a child forked before anything is loaded -------------

// What a session of the program does with a large file, in the memory
// child: open it, a year report's pass, paging through the list, a few
// bills added. The order is the directory and the seed, a line each.
std::string measureSession(const std::string& order) {
  size_t nl = order.find('\n');
  std::string dir = order.substr(0, nl);
  Rng rng(std::strtoull(order.c_str() + nl + 1, nullptr, 10));
  long base = statusKib("VmRSS");
  {
    GasFile gas;
    openGas(gas, dir);
    yearPass(gas, static_cast<int>(rng.between(1, 99)));
    nextSteps(gas, static_cast<int>(rng.between(1, 99)), static_cast<int>(rng.between(1, 12)),
              kSteps);
    for (int i = 0; i < 5; ++i) {
      loadBuffer(gas, makeBill(rng));
      gas.add();
      if (rt::errorCode() != 0) die("ADD in the memory child failed");
    }
    gas.close();
  }
  return memoryReply(base);
}

// ---- the sizes -----------------------------------------------------------

struct Size {
  size_t n = 0;
  std::string name;       // "1,000 bills"
  bool shuffled = false;  // bills stored in random order, not as they are entered
  std::vector<Bill> bills;
  std::string dir;  // GAS.DAT and its key files
  std::unique_ptr<SqlGas> sql;
  std::string sqlPath;
  int64_t yearSums[100] = {};  // expected, from the bills
};

uint64_t dirBytes(const std::string& dir, const std::string& ext) {
  uint64_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension().string().compare(0, ext.size(), ext) == 0) n += e.file_size();
  return n;
}

void prepare(Size& s, const Scratch& scratch) {
  Rng rng(kSeed + s.n + (s.shuffled ? 1 : 0));
  s.bills = makeBills(s.n, rng);
  // A household enters its bills month by month: stored in date order, as
  // the program's files are. A shuffled file shows what scattered bills cost.
  if (!s.shuffled)
    std::stable_sort(s.bills.begin(), s.bills.end(), [](const Bill& a, const Bill& b) {
      return std::make_pair(a.year, a.month) < std::make_pair(b.year, b.month);
    });
  for (const Bill& b : s.bills) s.yearSums[b.year] += b.amt;
  std::string tag = std::to_string(s.n) + (s.shuffled ? "-shuffled" : "");
  s.dir = scratch.subdir("gas-" + tag);
  s.sqlPath = scratch.path() + "/gas-" + tag + ".db";
  double t = writeGasFile(s.dir, s.bills);
  info(fmt("%s: GAS.DAT written by ADD, syncs off, in %.2f s: data %.1f MB, keys %.1f MB",
           s.name.c_str(), t, dirBytes(s.dir, ".DAT") / 1e6, dirBytes(s.dir, ".K") / 1e6));
}

// BUILD against CREATE INDEX.
void benchBuild(Size& s) {
  const int reps = s.n <= 10000 ? 9 : 3;
  std::vector<double> keyed, sql;
  for (int r = 0; r < reps; ++r) {
    {
      GasFile gas;
      gas.setLocation(rt::Env::posix(), s.dir);
      double t0 = now();
      gas.build();
      keyed.push_back(now() - t0);
      if (rt::errorCode() != 0 || gas.records() != s.n) die("BUILD of " + s.dir + " failed");
      gas.close();
    }
    s.sql.reset();
    s.sql = std::make_unique<SqlGas>(s.sqlPath);
    s.sql->fill(s.bills);
    sql.push_back(s.sql->createIndexes());
  }
  section(fmt("BUILD of the three keys, %s (median of %d)", s.name.c_str(), reps));
  figure("keyed file BUILD", median(keyed) * 1e3, "ms");
  figure("SQLite CREATE INDEX x3 + COMMIT", median(sql) * 1e3, "ms");
  target("BUILD / SQLite, " + s.name, median(keyed) / median(sql), 0.5, "x");
}

// A year's pass in GAS:DATE order against SELECT sum(amt).
void benchYearPass(Size& s) {
  std::string plan = s.sql->prepareYearSum();
  std::vector<int> years;
  int reps;
  if (s.n <= 10000) {
    for (int y = 1; y <= 99; ++y) years.push_back(y);
    reps = 20;
  } else {
    Rng rng(kSeed ^ 0x5a5a);
    for (int i = 0; i < 20; ++i) years.push_back(static_cast<int>(rng.between(1, 99)));
    reps = 3;
  }
  GasFile gas;
  openGas(gas, s.dir);
  yearPass(gas, years[0]);  // warm both caches alike
  yearRun(gas, years[0]);
  s.sql->yearSum(years[0]);
  std::vector<double> keyed, run, sql;
  int mismatches = 0;
  std::string firstMismatch;
  for (int r = 0; r < reps; ++r) {
    for (int y : years) {
      double t0 = now();
      int64_t a = yearPass(gas, y);
      double t1 = now();
      int64_t c = yearRun(gas, y);
      double t2 = now();
      int64_t b = s.sql->yearSum(y);
      double t3 = now();
      keyed.push_back(t1 - t0);
      run.push_back(t2 - t1);
      sql.push_back(t3 - t2);
      if (a != b || c != b || a != s.yearSums[y]) {
        if (!mismatches++)
          firstMismatch = fmt("year %d: keyed %lld and %lld, SQLite %lld, bills %lld", y,
                              static_cast<long long>(a), static_cast<long long>(c),
                              static_cast<long long>(b), static_cast<long long>(s.yearSums[y]));
      }
    }
  }
  gas.close();
  section(fmt("Year pass summing GAS:AMT, %s (%zu years x %d, mean per pass)", s.name.c_str(),
              years.size(), reps));
  info("SQLite: " + plan);
  figure("keyed file SET(DATE, DATE) + nextWhile", mean(run) * 1e6, "us",
         fmt("(~%s bills a year; the reports' reading)", commas(s.n / 99).c_str()));
  figure("keyed file SET(DATE, DATE) + EOF/NEXT loop", mean(keyed) * 1e6, "us",
         fmt("(%.2fx SQLite; no target)", mean(keyed) / mean(sql)));
  figure("SQLite SELECT sum(amt) ... WHERE year = ?", mean(sql) * 1e6, "us");
  info(mismatches ? fmt("sums: %d DIFFER, first %s", mismatches, firstMismatch.c_str())
                  : "sums: keyed file, SQLite and the generated bills agree on every pass");
  target("year pass keyed / SQLite, " + s.name, mean(run) / mean(sql), 0.5, "x");
}

// NEXT steps and OPEN, the two sizes interleaved so that drift of the
// machine falls on both alike.
void benchStepsAndOpen(Size& small, Size& big, Size& scattered) {
  Size* sizes[3] = {&small, &big, &scattered};
  const int rounds = 9;
  std::vector<double> step[3];
  int wraps[3] = {0, 0, 0};
  {
    GasFile files[3];
    for (int i = 0; i < 3; ++i) openGas(files[i], sizes[i]->dir);
    Rng rng(kSeed ^ 0xa5a5);
    for (int r = 0; r <= rounds; ++r) {
      for (int i = 0; i < 3; ++i) {
        int y = static_cast<int>(rng.between(1, 99)), m = static_cast<int>(rng.between(1, 12));
        double t0 = now();
        int w = nextSteps(files[i], y, m, kSteps);
        double t = now() - t0;
        if (r == 0) continue;  // the first round only warms up
        step[i].push_back(t / kSteps);
        wraps[i] += w;
      }
    }
    for (auto& f : files) f.close();
  }
  const int opens = 2000;
  std::vector<double> open[2];
  for (int r = 0; r < opens; ++r) {
    for (int i = 0; i < 2; ++i) {
      GasFile gas;
      gas.setLocation(rt::Env::posix(), sizes[i]->dir);
      double t0 = now();
      gas.open();
      double t = now() - t0;
      if (rt::errorCode() != 0) die("OPEN of " + sizes[i]->dir + " failed");
      benchmark::DoNotOptimize(gas.isOpen());
      gas.close();
      open[i].push_back(t);
    }
  }
  section(
      fmt("NEXT steps (%s after a SET(DATE, DATE) at a random month, eof() tested before "
          "each; median of %d)",
          commas(kSteps).c_str(), rounds));
  for (int i = 0; i < 3; ++i)
    figure("one step, " + sizes[i]->name, median(step[i]) * 1e9, "ns",
           fmt("(%d wraps to SET(DATE) in all)", wraps[i]));
  target("step " + big.name + " / " + small.name, median(step[1]) / median(step[0]), 1.2, "x");
  figure("step " + scattered.name + " / " + small.name, median(step[2]) / median(step[0]), "x",
         "(no target: every step reads a far-off bill)");
  section(fmt("OPEN (median of %s)", commas(opens).c_str()));
  for (int i = 0; i < 2; ++i) figure("open(), " + sizes[i]->name, median(open[i]) * 1e6, "us");
  target("OPEN " + big.name + " / " + small.name, median(open[1]) / median(open[0]), 1.2, "x");
}

// Durable stores one by one, against SQLite and the disk, in rounds that
// take turns so that changes in the disk's speed fall on all three alike.
void benchDurableAdds(Size& s, const Scratch& scratch, int run) {
  Rng rng(kSeed ^ s.n ^ 0xadd ^ static_cast<uint64_t>(run) << 32);
  GasFile gas;
  openGas(gas, s.dir);
  s.sql->checkpoint();
  DiskProbe probe(scratch.path() + "/probe-" + std::to_string(s.n));
  // The first store of a session advances the generation (one more sync):
  // not part of the steady cost.
  Bill first = makeBill(rng);
  double t0 = now();
  loadBuffer(gas, first);
  gas.add();
  double firstAdd = now() - t0;
  s.sql->insert(first);
  probe.writeAndSync();
  std::vector<double> disk, keyed, sql;
  for (int r = 0; r < kAddRounds; ++r) {
    std::vector<Bill> bills = makeBills(kAddsPerRound, rng);
    for (int i = 0; i < kAddsPerRound; ++i) {
      double a = now();
      probe.writeAndSync();
      disk.push_back(now() - a);
    }
    for (const Bill& b : bills) {
      loadBuffer(gas, b);
      double a = now();
      gas.add();
      keyed.push_back(now() - a);
      if (rt::errorCode() != 0) die("durable ADD failed");
    }
    for (const Bill& b : bills) {
      double a = now();
      s.sql->insert(b);
      sql.push_back(now() - a);
    }
  }
  const uint64_t rows = s.n + static_cast<uint64_t>(run) * (1 + kAddRounds * kAddsPerRound);
  if (gas.records() != rows || static_cast<uint64_t>(s.sql->rows()) != rows)
    die("the stores disagree on the number of bills after the ADDs");
  t0 = now();
  gas.close();
  double closeTime = now() - t0;
  section(fmt("Durable ADD, one by one, %s, run %d of %d (%d rounds of %d, the three in turn)",
              s.name.c_str(), run, kAddRuns, kAddRounds, kAddsPerRound));
  figure("disk: 32-byte pwrite + fdatasync", mean(disk) * 1e6, "us",
         fmt("(median %.0f)", median(disk) * 1e6));
  figure("keyed file ADD", mean(keyed) * 1e6, "us", fmt("(median %.0f)", median(keyed) * 1e6));
  figure("SQLite INSERT, own transaction, WAL, sync FULL", mean(sql) * 1e6, "us",
         fmt("(median %.0f)", median(sql) * 1e6));
  figure("first ADD of the session (one more sync)", firstAdd * 1e6, "us");
  figure("CLOSE after the ADDs", closeTime * 1e3, "ms");
  figure("SQLite INSERT / disk", mean(sql) / mean(disk), "x");
  figure("ADD / SQLite INSERT", mean(keyed) / mean(sql), "x");
  target(fmt("ADD / disk, %s, run %d", s.name.c_str(), run), mean(keyed) / mean(disk), 1.1, "x");
}

// ---- small modes, for counting syncs under strace -------------------------

int addsOnly(int n) {
  Scratch scratch;
  std::string dir = scratch.subdir("gas");
  Rng rng(kSeed);
  GasFile gas;
  gas.setLocation(rt::Env::posix(), dir);
  gas.create();
  if (rt::errorCode() != 0) die("CREATE failed");
  for (int i = 0; i <= n; ++i) {
    loadBuffer(gas, makeBill(rng));
    gas.add();
    if (rt::errorCode() != 0) die("ADD failed");
  }
  gas.close();
  std::printf("1 + %d ADDs to a new GAS.DAT\n", n);
  return 0;
}

// The scratch directory is removed on a fatal file error too, and must be
// on a disk: syncs on a memory file system cost nothing.
void guard(Scratch& scratch) {
  g_scratch = &scratch;
  rt::setBeforeFatalReport([] {
    if (g_scratch) g_scratch->remove();
  });
  if (scratch.inMemory())
    die(scratch.path() + " is on " + scratch.fsType() +
        ", where syncs cost nothing; set TMPDIR to a directory on a disk");
}

// A size of `n` bills, named as the figures name it.
Size sized(size_t n, bool shuffled = false) {
  Size s;
  s.n = n;
  s.shuffled = shuffled;
  s.name = commas(n) + (shuffled ? " bills in random order" : " bills");
  return s;
}

int reportsOnly(size_t bigN) {
  startReportsMemory();
  Scratch scratch;
  guard(scratch);
  std::printf("scratch directory %s (%s); SQLite %s\n", scratch.path().c_str(),
              scratch.fsType().c_str(), sqlite3_libversion());
  benchReports(scratch, bigN);
  g_scratch = nullptr;
  return 0;
}

// The year pass, the NEXT steps and OPEN, and durable ADD in its runs.
void benchStore(Size& small, Size& big, Size& scattered, const Scratch& scratch) {
  benchYearPass(small);
  benchYearPass(big);
  benchStepsAndOpen(small, big, scattered);
  for (int run = 1; run <= kAddRuns; ++run) {
    benchDurableAdds(small, scratch, run);
    benchDurableAdds(big, scratch, run);
  }
}

// Every section's verdicts, in the order they were printed.
void printTargets(double started) {
  section("Targets");
  int missed = 0;
  for (const Verdict& v : verdicts()) {
    const std::string what = v.what.substr(std::min(v.what.find_first_not_of(' '), v.what.size()));
    std::printf("  %-50s %12s      %-12s %s\n", what.c_str(), v.value.c_str(), v.target.c_str(),
                v.pass ? "PASS" : "MISS");
    missed += v.pass ? 0 : 1;
  }
  std::printf("  %zu targets, %d missed; %.0f s\n", verdicts().size(), missed, now() - started);
}

// The year pass, NEXT steps, OPEN and durable ADD alone, with their targets.
int storeOnly(size_t bigN) {
  const double started = now();
  Scratch scratch;
  guard(scratch);
  std::printf("scratch directory %s (%s)\n", scratch.path().c_str(), scratch.fsType().c_str());
  Size small = sized(kSmall), big = sized(bigN), scattered = sized(bigN, true);
  section("Preparing");
  for (Size* s : {&small, &big, &scattered}) prepare(*s, scratch);
  for (Size* s : {&small, &big}) {
    s->sql = std::make_unique<SqlGas>(s->sqlPath);
    s->sql->fill(s->bills);
    s->sql->createIndexes();
  }
  benchStore(small, big, scattered, scratch);
  printTargets(started);
  g_scratch = nullptr;
  return 0;
}

int sqliteInsertsOnly(int n) {
  Scratch scratch;
  Rng rng(kSeed);
  SqlGas sql(scratch.path() + "/gas.db");
  sql.createIndexes();
  for (int i = 0; i <= n; ++i) sql.insert(makeBill(rng));
  std::printf("1 + %d INSERTs into a new SQLite table\n", n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  size_t bigN = 1000000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--adds-only" && hasValue) return addsOnly(std::atoi(argv[i + 1]));
    if (a == "--sqlite-inserts-only" && hasValue) return sqliteInsertsOnly(std::atoi(argv[i + 1]));
    if (a == "--screen-only") {
      benchScreen();
      return 0;
    }
    if (a == "--echo-floor") return echoFloor();
    if (a == "--bills-only" || a == "--keys-only") {
      Scratch scratch;
      Size small = sized(kSmall), big = sized(bigN);
      section("Preparing");
      prepare(small, scratch);
      prepare(big, scratch);
      if (a == "--keys-only") {
        benchKeys(small.dir, small.name, big.dir, big.name);
      } else {
        benchBills(small.dir, big.dir);
      }
      return 0;
    }
    if (a == "--reports-only") return reportsOnly(bigN);
    if (a == "--store-only") return storeOnly(bigN);
    if (a == "--transfer-only") {
      startTransferMemory();
      Scratch scratch;
      benchTransfer(scratch, bigN);
      return 0;
    }
    if (a == "--trend-only") {
      startTrendMemory();
      Scratch scratch;
      benchTrend(scratch, bigN);
      return 0;
    }
    if (a == "--chart-only") {
      startChartMemory();
      Scratch scratch;
      benchChart(scratch, bigN);
      return 0;
    }
    if (a == "--big" && hasValue) {
      bigN = std::strtoull(argv[++i], nullptr, 10);
      continue;
    }
    std::fprintf(stderr,
                 "usage: htb_bench [--big N | --adds-only N | --sqlite-inserts-only N | "
                 "--screen-only | --bills-only | --reports-only | --transfer-only | --trend-only | "
                 "--chart-only | --store-only | --keys-only]\n");
    return 2;
  }
  if (bigN <= kSmall) die("--big must be more than " + std::to_string(kSmall));

  ForkedProbe memory;
  memory.start(measureSession);
  startReportsMemory();
  startTransferMemory();
  startTrendMemory();
  startChartMemory();
  double started = now();

  Scratch scratch;
  guard(scratch);

  std::printf("Housetallybook benchmarks: the keyed file manager against SQLite %s\n",
              sqlite3_libversion());
  std::printf("scratch directory %s (%s); seed %#llx\n", scratch.path().c_str(),
              scratch.fsType().c_str(), static_cast<unsigned long long>(kSeed));
  std::printf(
      "bills: years 1-99, months 1-12, random amounts, cubic feet and budget; stored in date\n"
      "order as they are entered (one extra file in random order, for the NEXT steps)\n");

  Size small = sized(kSmall), big = sized(bigN), scattered = sized(bigN, true);

  section("Preparing");
  prepare(small, scratch);
  prepare(big, scratch);
  prepare(scattered, scratch);

  benchBuild(small);
  benchBuild(big);
  benchStore(small, big, scattered, scratch);

  // The parent's copies go before the child measures, to leave it the page
  // cache and the memory.
  for (Size* s : {&small, &big, &scattered}) {
    s->sql.reset();
    std::vector<Bill>().swap(s->bills);
  }
  long maxrss = 0, hwm = 0, base = 0;
  section(fmt("Peak memory, %s (child process: OPEN, year pass, %s NEXTs, 5 ADDs)",
              big.name.c_str(), commas(kSteps).c_str()));
  std::string reply;
  if (memory.ask(big.dir + "\n" + std::to_string(kSeed ^ 0x3e3) + "\n", &reply) &&
      parseMemoryReply(reply, &maxrss, &hwm, &base)) {
    figure("process before OPEN (VmRSS)", mib(base), "MiB");
    figure("ru_maxrss", mib(maxrss), "MiB");
    figure("VmHWM", mib(hwm), "MiB");
    // The child is forked from this program, so its pages before OPEN are
    // this program's (they grow with the benchmarks' own code): what the
    // session itself takes is the peak less those. Unchanged or lower: 1.78
    // MiB (4.47 peak, 2.69 before OPEN) when it was set.
    figure("peak memory (the larger), " + big.name, mib(std::max(maxrss, hwm)), "MiB");
    target("the session's own: peak - before OPEN, " + big.name, mib(std::max(maxrss, hwm) - base),
           1.85, " MiB");
  } else {
    info("the child failed: no figure");
  }
  benchScreen();
  benchBills(small.dir, big.dir);
  benchKeys(small.dir, small.name, big.dir, big.name);
  benchReports(scratch, bigN);
  benchTransfer(scratch, bigN);
  benchTrend(scratch, bigN);
  benchChart(scratch, bigN);

  printTargets(started);
  g_scratch = nullptr;
  return 0;
}
