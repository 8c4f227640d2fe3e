// The figures over the years: the program's `trend gas` over a file of
// 1,000,000 bills, run as a script runs it (a child process, its table
// written), against SQLite adding up the same rows by year (GROUP BY year,
// through its index on the year) in process; the figures of both checked
// against each other; and the peak memory of the run.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace bench {
namespace {

constexpr int kReps = 5;

int g_targets = 0, g_missed = 0;

void target(const std::string& label, double value, double limit, const char* unit) {
  ++g_targets;
  g_missed += printTarget(label, value, limit, unit) ? 0 : 1;
}

// A year's sums, in hundredths: what the trend adds up for its figures.
struct YearSums {
  int64_t bills = 0, amt = 0, cuft = 0, bud = 0;
  bool operator==(const YearSums&) const = default;
};
using Years = std::map<int, YearSums>;

class SqlTrend : public SqlGas {
 public:
  using SqlGas::SqlGas;
  // The query's seconds, its rows into *out (by year; the month too when
  // `byMonth`, as year * 100 + month) and its plan.
  double groupBy(bool byMonth, Years* out, std::string* planText) {
    const char* sql =
        byMonth ? "SELECT year * 100 + month, count(*), sum(amt), sum(cuft), sum(bud) FROM gas "
                  "GROUP BY year, month"
                : "SELECT year, count(*), sum(amt), sum(cuft), sum(bud) FROM gas GROUP BY year";
    *planText = plan(sql);
    out->clear();
    const double t0 = now();
    sqlite3_stmt* st = prepare(sql);
    while (sqlite3_step(st) == SQLITE_ROW)
      (*out)[sqlite3_column_int(st, 0)] = {sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                                           sqlite3_column_int64(st, 3),
                                           sqlite3_column_int64(st, 4)};
    sqlite3_finalize(st);
    return now() - t0;
  }
};

// "12.34" as 1234; the trend's money and gas use have two places.
int64_t hundredths(const std::string& s) {
  std::string digits;
  for (char c : s)
    if (c != '.') digits += c;
  return std::strtoll(digits.c_str(), nullptr, 10);
}

// The sums of each year as `trend gas --csv` gives them.
Years trendYears(const std::string& csvPath) {
  std::ifstream in(csvPath);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  {
    std::istringstream h(line);
    for (std::string f; std::getline(h, f, ',');) header.push_back(f);
  }
  auto at = [&](const char* name) {
    return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const size_t year = at("year"), bills = at("bills"), cost = at("cost"), use = at("use"),
               budget = at("budget");
  if (budget >= header.size()) die("trend gas --csv: not the columns expected: " + line);
  Years out;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream r(line);
    for (std::string v; std::getline(r, v, ',');) f.push_back(v);
    if (f.size() < header.size() - 1) die("trend gas --csv: a short row: " + line);
    out[std::atoi(f[year].c_str())] = {std::atoll(f[bills].c_str()), hundredths(f[cost]),
                                       hundredths(f[use]), hundredths(f[budget])};
  }
  return out;
}

// In the memory child, forked before anything was loaded: the trend of the
// directory the order names, its peak as the reply.
std::string measureTrend(const std::string& dir) {
  return std::to_string(runProgram(dir, {"trend", "gas"}).peakKib);
}

ForkedProbe g_memory;
bool g_started = false;

}  // namespace

void startTrendMemory() {
  g_memory.start(measureTrend);
  g_started = true;
}

int benchTrend(const Scratch& scratch, size_t bigN) {
  if (!g_started) die("startTrendMemory() must run before anything is loaded");
  std::printf(
      "\nThe figures over the years (trend gas: the program in a child process, its table\n"
      "written; SQLite in process)\n");
  Rng rng(0x7472656e64677261ull);
  std::vector<Bill> bills = makeBills(bigN, rng);
  std::stable_sort(bills.begin(), bills.end(), [](const Bill& a, const Bill& b) {
    return std::make_pair(a.year, a.month) < std::make_pair(b.year, b.month);
  });
  const std::string dir = scratch.subdir("trend");
  writeGasFile(dir, bills);
  const std::string db = scratch.path() + "/trend.db";
  {
    SqlTrend s(db);
    s.fill(bills);
    s.createIndexes();
    s.checkpoint();
  }
  Years want;
  for (const Bill& b : bills) {
    YearSums& y = want[b.year];
    ++y.bills;
    y.amt += b.amt;
    y.cuft += b.cuft;
    y.bud += b.bud;
  }
  std::vector<Bill>().swap(bills);

  const std::string name = commas(bigN) + " bills";
  const std::string csv = scratch.path() + "/trend.csv";
  runProgram(dir, {"trend", "gas", "--csv"}, csv);  // warms the page cache, and is checked
  if (trendYears(csv) != want) die("trend gas --csv and the bills differ");
  std::vector<double> keyed, byYear, byMonth;
  std::string planYear, planMonth;
  {
    SqlTrend s(db, /*keep=*/true);
    Years got;
    s.groupBy(false, &got, &planYear);  // warms its cache
    if (got != want) die("SQLite's GROUP BY year and the bills differ");
    for (int r = 0; r < kReps; ++r) {
      keyed.push_back(runProgram(dir, {"trend", "gas"}).seconds);
      byYear.push_back(s.groupBy(false, &got, &planYear));
      byMonth.push_back(s.groupBy(true, &got, &planMonth));
    }
  }
  info("SQLite: " + planYear);
  info("figures: trend gas, SQLite and the generated bills agree on every year");
  const double a = median(keyed), b = median(byYear);
  figure("trend gas, " + name + ", housetallybook", a * 1e3, "ms",
         fmt("(median of %d, the process's start and its table included)", kReps));
  figure("  SQLite, SELECT count, sums ... GROUP BY year", b * 1e3, "ms");
  figure("  SQLite, the same GROUP BY year, month", median(byMonth) * 1e3, "ms",
         "(no target: what the costliest month needs)");
  target("  trend gas / SQLite GROUP BY year, " + name, a / b, 0.5, "x");

  std::string reply;
  if (!g_memory.ask(dir, &reply)) die("the memory child failed");
  const double peak = mib(std::atol(reply.c_str()));
  target("  peak memory of trend gas, " + name, peak, 16, " MiB");
  std::printf("  %d targets, %d missed\n", g_targets, g_missed);
  return g_missed;
}

}  // namespace bench
