// Charts over a file of many bills against SQLite adding up the same rows:
// the yearly chart (`chart gas`, every bill read) against GROUP BY year,
// and a monthly chart (`chart gas YY`, one year's bills) against GROUP BY
// month for that year, both through their indexes. The command runs in
// process, its chart written to /dev/null, as SQLite runs in process; the
// program itself in a child gives the yearly chart's wall time and, in a
// child forked before anything is loaded, its peak memory.
#include "runtime/printing/chart.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "records/records.h"
#include "runtime/store/env.h"
#include "shell/commands.h"

namespace bench {
namespace {

constexpr uint64_t kSeed = 0x4348415254533139ull;
constexpr int kReps = 7;
constexpr int kMonthlyYear = 50;

int g_targets = 0, g_missed = 0;

void target(const std::string& label, double value, double limit, const char* unit) {
  ++g_targets;
  g_missed += printTarget(label, value, limit, unit) ? 0 : 1;
}

// The same bills in SQLite, added up as the charts add them up.
class SqlChart : public SqlGas {
 public:
  using SqlGas::SqlGas;
  // Cost per year in cents, through the (year) index; *plan gets its query
  // plan.
  std::map<int, int64_t> byYear(std::string* plan) {
    const char* sql = "SELECT year, sum(amt) FROM gas GROUP BY year";
    if (plan) *plan = std::string(sql) + ": " + this->plan(sql);
    return grouped(sql, -1);
  }
  // Cost per month of `year`, through the (year, month) index.
  std::map<int, int64_t> byMonth(int year, std::string* plan) {
    const char* sql = "SELECT month, sum(amt) FROM gas WHERE year = ?1 GROUP BY month";
    if (plan) *plan = std::string(sql) + ": " + this->plan(sql);
    return grouped(sql, year);
  }

 private:
  std::map<int, int64_t> grouped(const char* sql, int year) {
    sqlite3_stmt* st = prepare(sql);
    if (year >= 0) sqlite3_bind_int(st, 1, year);
    std::map<int, int64_t> out;
    while (sqlite3_step(st) == SQLITE_ROW)
      out[sqlite3_column_int(st, 0)] = sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    return out;
  }
};

// Runs the command in process in `dir` with the arguments after its name,
// its output on `to` (a descriptor replacing standard output for the call):
// its seconds.
double chartInProcess(const std::string& dir, std::vector<std::string> args, int to) {
  // The bill file where the command looks for it: in the directory it runs
  // in (the other sections leave it elsewhere).
  GAS.setLocation(rt::Env::posix(), ".");
  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int saved = ::dup(1);
  if (here < 0 || saved < 0 || ::chdir(dir.c_str()) != 0) die("cannot enter " + dir);
  std::fflush(stdout);
  ::dup2(to, 1);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const double t0 = now();
  const int status = cmd::chart(static_cast<int>(argv.size()) - 1, argv.data());
  const double t = now() - t0;
  ::dup2(saved, 1);
  ::close(saved);
  if (::fchdir(here) != 0) die("cannot go back from " + dir);
  ::close(here);
  if (status != 0) die("chart failed in process in " + dir);
  return t;
}

// In the memory child: the yearly chart the order names ("DIR"), its peak
// as the reply.
std::string measureChart(const std::string& order) {
  return std::to_string(runProgram(order, {"chart", "gas"}).peakKib);
}

// The figures an SVG's description gives: "91: $370.50;" or "January: 50
// $1,234.56;" by label.
std::map<std::string, std::string> describedFigures(const std::string& svg) {
  std::map<std::string, std::string> out;
  const size_t from = svg.find("<desc"), to = svg.find("</desc>");
  const std::string desc = svg.substr(from, to - from);
  const std::regex figure("([A-Za-z0-9]+):(?: [0-9][0-9])? (-?\\$[0-9,.]+|no bills);");
  for (std::sregex_iterator it(desc.begin(), desc.end(), figure), end; it != end; ++it)
    out[(*it)[1]] = (*it)[2];
  return out;
}

// Cents as the chart writes money: "$1,234.56", "-$3.10".
std::string dollars(int64_t cents) {
  return rt::chartValue(rt::Decimal::fromUnits(cents, 2), 2, true);
}

std::string slurp(const std::string& path) {
  std::string s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

ForkedProbe g_memory;
bool g_started = false;

}  // namespace

void startChartMemory() {
  g_memory.start(measureChart);
  g_started = true;
}

int benchChart(const Scratch& scratch, size_t bigN) {
  if (!g_started) die("startChartMemory() must run before anything is loaded");
  const std::string bigName = commas(bigN) + " bills";
  std::printf("\nCharts over %s (the command in process; SQLite in process)\n", bigName.c_str());
  Rng rng(kSeed);
  std::vector<Bill> bills = makeBills(bigN, rng);
  std::stable_sort(bills.begin(), bills.end(), [](const Bill& a, const Bill& b) {
    return std::make_pair(a.year, a.month) < std::make_pair(b.year, b.month);
  });
  const std::string dir = scratch.subdir("chart-big");
  writeGasFile(dir, bills);
  const std::string dbPath = scratch.path() + "/chart-big.db";
  {
    SqlChart db(dbPath);
    db.fill(bills);
    db.createIndexes();
    db.checkpoint();
  }
  std::vector<Bill>().swap(bills);
  SqlChart db(dbPath, /*keep=*/true);

  // The figures agree: the SVG's description against SQLite's sums.
  const std::string svgPath = scratch.path() + "/chart.svg";
  std::string plan;
  for (const bool yearly : {true, false}) {
    const std::string year = std::to_string(kMonthlyYear);
    std::vector<std::string> args = {"chart", "gas"};
    if (!yearly) args.push_back(year);
    args.insert(args.end(), {"--svg", svgPath});
    runProgram(dir, args);
    const std::map<std::string, std::string> said = describedFigures(slurp(svgPath));
    const std::map<int, int64_t> sums =
        yearly ? db.byYear(nullptr) : db.byMonth(kMonthlyYear, nullptr);
    static const char* kMonths[] = {"January",   "February", "March",    "April",
                                    "May",       "June",     "July",     "August",
                                    "September", "October",  "November", "December"};
    for (const auto& [key, cents] : sums) {
      char label[16];
      std::snprintf(label, sizeof label, "%02d", key);
      const std::string name = yearly ? label : kMonths[key - 1];
      auto it = said.find(name);
      if (it == said.end() || it->second != dollars(cents))
        die("the chart says " + name + ": " + (it == said.end() ? "nothing" : it->second) +
            ", SQLite " + dollars(cents));
    }
  }
  info("the charts' figures agree with SQLite's sums (yearly, and the months of " +
       std::to_string(kMonthlyYear) + ")");

  // The program itself, as a script runs it, and its peak memory; before
  // the command runs in process, which keeps the directory's lock.
  {
    std::vector<double> runs;
    for (int r = 0; r < 3; ++r) runs.push_back(runProgram(dir, {"chart", "gas"}).seconds);
    figure("chart gas as a program, " + bigName, median(runs) * 1e3, "ms");
    std::string reply;
    if (!g_memory.ask(dir, &reply)) die("the memory child failed");
    target("  peak memory, chart gas over " + bigName, mib(std::atol(reply.c_str())), 16, " MiB");
  }
  struct Timed {
    std::string what, sqlWhat;
    std::vector<std::string> args;
    bool yearly;
  };
  const Timed kTimed[] = {
      {"chart gas (a bar a year)", "GROUP BY year", {"chart", "gas"}, true},
      {"chart gas " + std::to_string(kMonthlyYear) + " (a bar a month)",
       "GROUP BY month, one year",
       {"chart", "gas", std::to_string(kMonthlyYear)},
       false},
  };
  // What the program draws, before the command runs in process (which
  // keeps the lock); the runs in process must draw the same.
  std::vector<std::string> drawn;
  const std::string textPath = scratch.path() + "/chart.txt";
  for (const Timed& t : kTimed) {
    runProgram(dir, t.args, textPath);
    drawn.push_back(slurp(textPath));
  }
  const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int text = ::open(textPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  for (size_t i = 0; i < std::size(kTimed); ++i) {
    const Timed& t = kTimed[i];
    if (::ftruncate(text, 0) != 0 || ::lseek(text, 0, SEEK_SET) != 0)
      die("cannot empty " + textPath);
    chartInProcess(dir, {t.args.begin() + 1, t.args.end()}, text);
    if (slurp(textPath) != drawn[i]) die(t.what + " in process draws another chart");
    std::vector<double> ours, sql;
    for (int r = 0; r < kReps; ++r) {
      ours.push_back(chartInProcess(dir, {t.args.begin() + 1, t.args.end()}, devnull));
      const double t0 = now();
      if (t.yearly) {
        db.byYear(r == 0 ? &plan : nullptr);
      } else {
        db.byMonth(kMonthlyYear, r == 0 ? &plan : nullptr);
      }
      sql.push_back(now() - t0);
    }
    info("SQLite: " + plan);
    const double a = median(ours), b = median(sql);
    figure(t.what + ", housetallybook", a * 1e3, "ms");
    figure("  SQLite, " + t.sqlWhat, b * 1e3, "ms");
    target("  " + t.what.substr(0, t.what.find(" (")) + " / SQLite, " + bigName, a / b, 0.5, "x");
  }
  ::close(devnull);
  ::close(text);

  std::printf("  %d targets, %d missed\n", g_targets, g_missed);
  return g_missed;
}

}  // namespace bench
