// Bills in and out: the program's import and export commands against SQLite
// doing the same work in one run. The commands run as the program itself,
// in a child process, the way a script runs them; SQLite is given the rows
// already parsed, in process.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kImported = 100000;
constexpr int kReps = 3;

int g_targets = 0, g_missed = 0;

void target(const std::string& label, double value, double limit, const char* unit) {
  ++g_targets;
  g_missed += printTarget(label, value, limit, unit) ? 0 : 1;
}

// "12.50", "-3.10": hundredths as export writes them.
void appendCents(std::string* out, int64_t cents) {
  if (cents < 0) {
    out->push_back('-');
    cents = -cents;
  }
  *out += std::to_string(cents / 100);
  out->push_back('.');
  out->push_back(static_cast<char>('0' + cents / 10 % 10));
  out->push_back(static_cast<char>('0' + cents % 10));
}

void appendRow(std::string* out, int year, int month, int64_t amt, int64_t bud, int64_t cuft) {
  char ym[16];
  std::snprintf(ym, sizeof ym, "%02d,%d,", year, month);
  *out += ym;
  appendCents(out, amt);
  out->push_back(',');
  appendCents(out, bud);
  out->push_back(',');
  appendCents(out, cuft);
  out->push_back('\n');
}

const char* kHeader = "year,month,amt,bud,cuft\n";

std::string csvOf(const std::vector<Bill>& bills) {
  std::string csv = kHeader;
  for (const Bill& b : bills) appendRow(&csv, b.year, b.month, b.amt, b.bud, b.cuft);
  return csv;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A copy of a directory, made durable, so that each run starts alike.
void copyDir(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to);
  syncTree(to);
}

// SQLite: the rows inserted in one transaction into a table with its three
// indexes.
class SqlImport : public SqlGas {
 public:
  using SqlGas::SqlGas;
  double insertAll(const std::vector<Bill>& bills) {
    const double t0 = now();
    fill(bills);  // BEGIN, the inserts, COMMIT (and the checkpoint)
    return now() - t0;
  }
  // The bills in (year, month) order, written as export writes them.
  double exportTo(const std::string& path, std::string* plan) {
    const char* sql = "SELECT year, month, amt, bud, cuft FROM gas ORDER BY year, month";
    *plan = this->plan(sql);
    const double t0 = now();
    sqlite3_stmt* st = prepare(sql);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) die("cannot write " + path);
    std::string text = kHeader;
    while (sqlite3_step(st) == SQLITE_ROW) {
      appendRow(&text, sqlite3_column_int(st, 0), sqlite3_column_int(st, 1),
                sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3),
                sqlite3_column_int64(st, 4));
      if (text.size() >= (1u << 20)) {
        std::fwrite(text.data(), 1, text.size(), out);
        text.clear();
      }
    }
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    sqlite3_finalize(st);
    return now() - t0;
  }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// In a memory child, forked before anything was loaded: the import the
// order names ("DIR\nCSV"), its peak as the reply. The program's child
// starts from this small process's peak, whatever the parent holds.
std::string measureImport(const std::string& order) {
  const size_t nl = order.find('\n');
  return std::to_string(
      runProgram(order.substr(0, nl), {"import", "gas", order.substr(nl + 1)}).peakKib);
}

ForkedProbe g_memory[2];
bool g_started = false;

}  // namespace

void startTransferMemory() {
  for (ForkedProbe& p : g_memory) p.start(measureImport);
  g_started = true;
}

int benchTransfer(const Scratch& scratch, size_t bigN) {
  if (!g_started) die("startTransferMemory() must run before anything is loaded");
  std::printf(
      "\nImport and export (the program's commands in a child process; SQLite in process)\n");
  Rng rng(0x7472616e73666572ull);
  std::vector<Bill> rows = makeBills(kImported, rng);
  const std::string csv = scratch.path() + "/import.csv";
  writeText(csv, csvOf(rows));
  std::vector<Bill> bigBills = makeBills(bigN, rng);
  std::stable_sort(bigBills.begin(), bigBills.end(), [](const Bill& a, const Bill& b) {
    return std::make_pair(a.year, a.month) < std::make_pair(b.year, b.month);
  });

  // The files of bigN bills, once, for each run to copy.
  const std::string bigDir = scratch.subdir("transfer-big");
  writeGasFile(bigDir, bigBills);
  const std::string bigDb = scratch.path() + "/transfer-big.db";
  {
    SqlImport db(bigDb);
    db.fill(bigBills);
    db.createIndexes();
    db.checkpoint();
  }

  const std::string bigName = commas(bigN) + " bills";
  struct Into {
    std::string name;
    bool big;
  };
  for (const Into& into : {Into{"an empty file", false}, Into{"a file of " + bigName, true}}) {
    std::vector<double> keyed, sql;
    for (int r = 0; r < kReps; ++r) {
      const std::string dir = scratch.path() + "/import-run";
      if (into.big) {
        copyDir(bigDir, dir);
      } else {
        fs::remove_all(dir);
        fs::create_directories(dir);
      }
      keyed.push_back(runProgram(dir, {"import", "gas", csv}).seconds);
      const std::string db = scratch.path() + "/import-run.db";
      if (into.big) {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db + suffix);
        fs::copy_file(bigDb, db);
        SqlImport s(db, /*keep=*/true);
        sql.push_back(s.insertAll(rows));
      } else {
        SqlImport s(db);
        s.createIndexes();
        sql.push_back(s.insertAll(rows));
      }
    }
    const double a = median(keyed), b = median(sql);
    figure("import " + commas(kImported) + " into " + into.name + ", housetallybook", a * 1e3,
           "ms");
    figure("  SQLite, one transaction, three indexes", b * 1e3, "ms");
    target("  import / SQLite, into " + into.name, a / b, 0.25, "x");
  }

  // Peak memory against the CSV's size: an import of twice the rows, the
  // second half each a cent apart from one of the first (the same bills
  // again would be refused).
  {
    std::vector<Bill> twice = rows;
    for (Bill b : rows) {
      b.amt = b.amt % 99999 + 1;
      twice.push_back(b);
    }
    const std::string csv2 = scratch.path() + "/import2.csv";
    writeText(csv2, csvOf(twice));
    long peak[2];
    for (int i = 0; i < 2; ++i) {
      const std::string dir = scratch.path() + "/import-mem";
      fs::remove_all(dir);
      fs::create_directories(dir);
      std::string reply;
      if (!g_memory[i].ask(dir + "\n" + (i ? csv2 : csv), &reply)) die("the memory child failed");
      peak[i] = std::atol(reply.c_str());
    }
    const double csvBytes = static_cast<double>(fs::file_size(csv)) / kImported;
    const double perRow = (peak[1] - peak[0]) * 1024.0 / kImported;
    figure("peak memory, import of " + commas(kImported), mib(peak[0]), "MiB");
    figure("  of " + commas(2 * kImported), mib(peak[1]), "MiB");
    figure("  more per row (the CSV has " + fmt("%.1f", csvBytes) + " bytes a row)", perRow,
           "bytes");
    // What a row holds while the import runs: its five values and its line
    // (checked before anything is stored, its place in the rows' order
    // too, for the bills already there), its three key entries. The CSV's
    // text itself is read a block at a time.
    target("  import's memory per row, values and key entries", perRow, 128, " bytes");
  }

  // Export of the big file against SQLite's SELECT in (year, month) order.
  {
    std::vector<double> keyed, sql;
    const std::string ours = scratch.path() + "/export.csv", theirs = scratch.path() + "/sql.csv";
    std::string plan;
    for (int r = 0; r < kReps; ++r) {
      keyed.push_back(runProgram(bigDir, {"export", "gas", "-o", ours}).seconds);
      SqlImport s(bigDb, true);
      sql.push_back(s.exportTo(theirs, &plan));
    }
    if (slurp(ours) != slurp(theirs)) die("export and SQLite's CSV differ");
    info("SQLite: " + plan);
    const double a = median(keyed), b = median(sql);
    figure("export " + bigName + " as CSV, housetallybook", a * 1e3, "ms");
    figure("  SQLite, SELECT in (year, month) order, same CSV", b * 1e3, "ms");
    target("  export / SQLite, " + bigName, a / b, 0.25, "x");
  }
  std::printf("  %d targets, %d missed\n", g_targets, g_missed);
  return g_missed;
}

}  // namespace bench
