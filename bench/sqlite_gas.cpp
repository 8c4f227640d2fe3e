// The SQLite side: the same bills in a table with the same three indexes,
// durable in the usual way for SQLite (WAL, synchronous=FULL).
#include <filesystem>
#include <string>

#include "bench/bench.h"

namespace bench {

namespace {}  // namespace

SqlDb::SqlDb(const std::string& path, bool keep) : path_(path) {
  // A WAL left from an earlier run belongs to the old database, so it has to go along with it.
  // Files that are absent are simply skipped.
  if (!keep)
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    fail("open");
  exec("PRAGMA journal_mode=WAL");
  // Unlike the WAL mode, which the database file remembers, this setting belongs to the connection
  // and has to be made on each open, kept file or not.
  exec("PRAGMA synchronous=FULL");
}

// sqlite3_close refuses while statements are unfinalized. SqlGas's destructor runs before this one
// and finalizes its own first.
SqlDb::~SqlDb() { sqlite3_close(db_); }

void SqlDb::fail(const char* what) {
  die(std::string("SQLite ") + what + " on " + path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "?"));
}

void SqlDb::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The text is copied before sqlite3_free releases it.
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    die(std::string("SQLite: ") + sql + ": " + msg);
  }
}

sqlite3_stmt* SqlDb::prepare(const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) fail(sql);
  return st;
}

std::string SqlDb::plan(const std::string& sql) {
  sqlite3_stmt* st = prepare(("EXPLAIN QUERY PLAN " + sql).c_str());
  // The planner's answer needs no real year. For SQL without a parameter, such as the export's
  // SELECT, the bind fails and its result is ignored.
  sqlite3_bind_int(st, 1, 1);
  std::string out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (!out.empty()) out += "; ";
    out += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
  }
  sqlite3_finalize(st);
  return out;
}

sqlite3_stmt* SqlDb::prepareForYear(const std::string& select, const std::string& table,
                                    const std::string& index, std::string* what) {
  std::string sql = select + " FROM " + table + " WHERE year = ?1";
  std::string p = plan(sql);
  *what = sql + ": " + p;
  // With both gas_yr and gas_date fitting "year = ?1", SQLite may pick the other one. INDEXED BY
  // then forces the choice, and the second plan is checked too.
  if (p.find(index) == std::string::npos) {
    sql = select + " FROM " + table + " INDEXED BY " + index + " WHERE year = ?1";
    p = plan(sql);
    if (p.find(index) == std::string::npos) die("SQLite will not use " + index + ": " + p);
    *what += "\n  so " + sql + ": " + p;
  }
  return prepare(sql.c_str());
}

SqlGas::SqlGas(const std::string& path, bool keep) : SqlDb(path, keep) {
  if (!keep)
    exec(
        "CREATE TABLE gas(id INTEGER PRIMARY KEY, cuft INTEGER NOT NULL, amt INTEGER NOT NULL,"
        " bud INTEGER NOT NULL, year INTEGER NOT NULL, month INTEGER NOT NULL)");
  // With keep set, the table must already exist, or preparing this ends the run.
  insert_ = prepare("INSERT INTO gas(cuft, amt, bud, year, month) VALUES(?1, ?2, ?3, ?4, ?5)");
}

SqlGas::~SqlGas() {
  sqlite3_finalize(insert_);
  sqlite3_finalize(sum_);
}

void SqlGas::insert(const Bill& b) {
  sqlite3_bind_int(insert_, 1, b.cuft);
  sqlite3_bind_int(insert_, 2, b.amt);
  sqlite3_bind_int(insert_, 3, b.bud);
  sqlite3_bind_int(insert_, 4, b.year);
  sqlite3_bind_int(insert_, 5, b.month);
  if (sqlite3_step(insert_) != SQLITE_DONE) fail("INSERT");
  // Without the reset, the next call's binds would be refused.
  sqlite3_reset(insert_);
}

void SqlGas::fill(const std::vector<Bill>& bills) {
  // One transaction means one durable commit for the whole batch instead of one per bill. The
  // checkpoint has to wait until after COMMIT.
  exec("BEGIN");
  for (const Bill& b : bills) insert(b);
  exec("COMMIT");
  checkpoint();
}

double SqlGas::createIndexes() {
  double t0 = now();
  exec(
      "BEGIN;"
      "CREATE INDEX gas_yr ON gas(year);"
      "CREATE INDEX gas_mn ON gas(month);"
      "CREATE INDEX gas_date ON gas(year, month);"
      "COMMIT");
  // The time includes the commit but no checkpoint, which is left to the caller.
  return now() - t0;
}

// Moves the WAL into the database, so that each measurement starts alike.
void SqlGas::checkpoint() { exec("PRAGMA wal_checkpoint(TRUNCATE)"); }

std::string SqlGas::prepareYearSum() {
  std::string what;
  sqlite3_finalize(sum_);
  sum_ = prepareForYear("SELECT sum(amt)", "gas", "gas_date", &what);
  return what;
}

// Needs prepareYearSum() first. A year without bills still yields one row, whose NULL sum reads as
// 0.
int64_t SqlGas::yearSum(int year) {
  sqlite3_bind_int(sum_, 1, year);
  if (sqlite3_step(sum_) != SQLITE_ROW) fail("SELECT sum");
  int64_t s = sqlite3_column_int64(sum_, 0);
  // Ends the read, which would otherwise hold back a truncating checkpoint.
  sqlite3_reset(sum_);
  return s;
}

int64_t SqlGas::rows() {
  sqlite3_stmt* st = prepare("SELECT count(*) FROM gas");
  if (sqlite3_step(st) != SQLITE_ROW) fail("SELECT count");
  int64_t n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

}  // namespace bench
