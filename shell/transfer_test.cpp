// Bills in and out: export and import as CSV, and the reports and the
// summary from the command line, run as the program itself.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "records/file_test_support.h"
#include "runtime/store/directory_lock.h"
#include "runtime/store/env.h"
#include "shell/commands.h"
#include "shell/registry.h"
#include "testkit/files.h"
#include "testkit/program.h"
#include "testkit/store/fault_env.h"

namespace {

using testkit::Outcome;
using Snap = testkit::Snapshot;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::string times(int n, const std::string& key) {
  std::string out;
  for (int i = 0; i < n; ++i) out += key;
  return out;
}

// A utility's form and list as a user meets them, and three bills typed
// into the form: values at each format's limit, negative values, the
// smallest; with the CSV export makes of them.
struct Utility {
  const char* name;
  int item;                                     // its place in the utility menu, from 0
  int listCol, listWidth;                       // the list field, rows 9 to 20
  std::vector<std::vector<std::string>> typed;  // per bill: year, month, then each value
  const char* csv;
};

const Utility kUtilities[] = {
    {"gas",
     0,
     21,
     39,
     {{"91", "1", "999.99", "999.99", "999.99"},
      {"91", "2", "-12.34", "-0.05", "-1.5"},
      {"92", "12", "0.01", "0", "0.01"}},
     "year,month,amt,bud,cuft\n"
     "91,1,999.99,999.99,999.99\n"
     "91,2,-12.34,-0.05,-1.50\n"
     "92,12,0.01,0.00,0.01\n"},
    {"elec",
     1,
     21,
     39,
     {{"91", "1", "999.99", "9999.9", "99.99"},
      {"91", "2", "-12.34", "-650.5", "-0.01"},
      {"92", "12", "0.01", "0.1", "0"}},
     "year,month,amt,kw,load\n"
     "91,1,999.99,9999.9,99.99\n"
     "91,2,-12.34,-650.5,-0.01\n"
     "92,12,0.01,0.1,0.00\n"},
    {"phone",
     2,
     6,
     69,
     {{"91", "1", "999.99", "999.99", "999.99", "999.99", "999.99", "999.99"},
      {"91", "2", "-25", "-3.4", "0", "-18.25", "-0.01", "-101"},
      {"92", "12", "0.01", "0", "0", "0", "0", "0"}},
     "year,month,amtl1,l1ldin,l1ldout,amtl2,l2ldin,l2ldout\n"
     "91,1,999.99,999.99,999.99,999.99,999.99,999.99\n"
     "91,2,-25.00,-3.40,0.00,-18.25,-0.01,-101.00\n"
     "92,12,0.01,0.00,0.00,0.00,0.00,0.00\n"},
    {"water",
     3,
     19,
     42,
     {{"91", "1", "999.99", "999.99", "999.99", "99"},
      {"91", "2", "-20", "-15.5", "-9.75", "-45"},
      {"92", "12", "0.01", "0", "0", "1"}},
     "year,month,wamt,samt,tamt,cuft\n"
     "91,1,999.99,999.99,999.99,99\n"
     "91,2,-20.00,-15.50,-9.75,-45\n"
     "92,12,0.01,0.00,0.00,1\n"},
    {"cable",
     4,
     20,
     41,
     {{"91", "1", "999.99", "999.99", "999.99"},
      {"91", "2", "-29.95", "-10", "-0.01"},
      {"92", "12", "0.01", "0", "0"}},
     "year,month,bamt,pamt1,pamt2\n"
     "91,1,999.99,999.99,999.99\n"
     "91,2,-29.95,-10.00,-0.01\n"
     "92,12,0.01,0.00,0.00\n"},
};

void PrintTo(const Utility& u, std::ostream* os) { *os << u.name; }

// From the main menu into the utility's list.
std::string openList(const Utility& u) { return "<Enter>" + times(u.item, "<Down>") + "<Enter>"; }

// A bill typed into the form from its year: each value completed by Enter,
// or by the minus key that makes it negative; then Enter at the prompt.
std::string typeBill(const std::vector<std::string>& values) {
  std::string keys;
  for (const std::string& v : values) keys += v[0] == '-' ? v.substr(1) + "-" : v + "<Enter>";
  return keys + "<Enter>";
}

// The twelve list rows of a snapshot.
std::vector<std::string> listRows(const Snap& s, const Utility& u) {
  std::vector<std::string> rows;
  for (int r = 9; r <= 20; ++r) rows.push_back(s.text(r, u.listCol, u.listWidth));
  return rows;
}

class TransferTest : public testkit::ProgramTest {
 protected:
  // Runs the program in another directory (-C), with `input` on standard input.
  Outcome in(const fs::path& dir, std::vector<std::string> args,
             const fs::path& input = "/dev/null") {
    args.insert(args.begin(), {"-C", dir.string()});
    return exec(args, false, input);
  }
  // Imports CSV text into the data directory.
  Outcome import(const std::string& utility, const std::string& csv,
                 std::vector<std::string> more = {}) {
    const fs::path file = root_ / "in.csv";
    testkit::writeFileBytes(file, csv);
    std::vector<std::string> args{"import", utility, file.string()};
    args.insert(args.end(), more.begin(), more.end());
    return exec(args);
  }
  // The bills of a utility in a directory, counted by their export; none
  // when there is no bill file.
  int storedBills(const fs::path& dir, const std::string& utility) {
    Outcome o = in(dir, {"export", utility});
    if (o.status != 0) return 0;
    return static_cast<int>(std::count(o.out.begin(), o.out.end(), '\n')) - 1;
  }
};

class EveryUtility : public TransferTest, public ::testing::WithParamInterface<Utility> {};
INSTANTIATE_TEST_SUITE_P(Utilities, EveryUtility, ::testing::ValuesIn(kUtilities),
                         [](const auto& info) { return std::string(info.param.name); });

// Bills typed into the forms, exported, imported into an empty directory
// and exported again: the same bytes; and the list shows the imported bills
// as it showed the typed ones.
TEST_P(EveryUtility, ExportImportExportRoundTrip) {
  const Utility& u = GetParam();
  std::string keys = openList(u);  // an empty list opens the add form
  for (size_t b = 0; b < u.typed.size(); ++b) keys += (b ? "<Ins>" : "") + typeBill(u.typed[b]);
  Outcome typed = run(keys + "<dump><Esc><Esc><Esc>");
  ASSERT_EQ(typed.status, 0) << typed.err;
  ASSERT_GE(typed.snaps.size(), 1u);

  Outcome first = exec({"export", u.name});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, u.csv);
  EXPECT_EQ(first.err, "");

  const fs::path other = root_ / "other";
  fs::create_directories(other);
  const fs::path csv = root_ / "bills.csv";
  testkit::writeFileBytes(csv, first.out);
  Outcome imported = in(other, {"import", u.name, csv.string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_THAT(imported.out, HasSubstr("3 bills added to "));

  Outcome again = in(other, {"export", u.name, "-o", (root_ / "again.csv").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(testkit::fileBytes(root_ / "again.csv"), first.out);

  const fs::path script = root_ / "list.txt";
  testkit::writeFileBytes(script, openList(u) + "<dump><Esc><Esc><Esc>");
  Outcome shown = in(other, {"--replay", script.string()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::vector<Snap> snaps = testkit::parseSnapshots(shown.out);
  ASSERT_GE(snaps.size(), 1u);
  EXPECT_EQ(listRows(snaps[0], u), listRows(typed.snaps[0], u));
}

// Each refusal of an import: its line on standard error, status 1, and
// every file of the directory as it was.
TEST_F(TransferTest, ImportRefusalsLeaveTheFilesUnchanged) {
  ASSERT_EQ(import("water", "year,month,wamt,cuft\n92,3,10,1\n").status, 0);
  ASSERT_EQ(import("gas", "year,month,amt,cuft\n92,3,10,1\n").status, 0);
  struct Case {
    const char* utility;
    const char* csv;
    const char* problem;  // the line on standard error, after the file's name
  };
  const Case kCases[] = {
      {"gas", "year,month,cuft\n92,13,1\n", ":2: month: not a month from 1 to 12"},
      {"cable", "year,month,bamt\n92,0,1\n", ":2: month: not a month from 1 to 12"},
      {"gas", "year,month,cuft\n92,1,0\n", ":2: cuft: required: may not be zero"},
      {"gas", "month,cuft\n1,1\n", ":2: year: required: may not be zero"},
      {"gas", "year,month,cuft\n-92,1,1\n", ":2: year: a year is never negative"},
      {"gas", "year,month,amt,cuft\n92,1,1000.00,1\n",
       ":2: amt: more digits than the form takes: at most 3 digits before the point"},
      {"elec", "year,month,load\n92,1,100\n",
       ":2: load: more digits than the form takes: at most 2 digits before the point"},
      {"water", "year,month,cuft\n92,1,100\n",
       ":2: cuft: more digits than the form takes: at most 2 digits before the point"},
      {"gas", "year,month,amt,cuft\n92,1,1.234,1\n", ":2: amt: more than 2 decimal places"},
      {"gas", "year,month,amt,cuft\n92,1,$1;00,1\n", ":2: amt: '$1;00' is not a number"},
      {"water", "year,month,cuft\n93,1,1\n93,2,1\n93,1,1\n",
       ":4: month: a bill of this year and month is on line 2"},
      {"water", "year,month,cuft\n92,3,1\n",
       ":2: month: a bill of this year and month is already stored"},
      {"gas", "year,month,cost\n92,1,1\n",
       ":1: cost: no such column; the columns are year, month, amt, bud, cuft"},
      {"gas", "year,month,year\n92,1,92\n", ":1: year: the column is given twice"},
      {"gas", "year,month,cuft\n92,1\n", ":2: 2 fields where the header has 3"},
      {"gas", "year,month,cuft\n92,1,\"1\n", ":2: a quoted field is not closed"},
      {"gas", "year,month,cuft\n92,1,1\"2\"\n", ":2: a quote inside a field that is not in quotes"},
      {"gas", "", ":1: no header row"},
      // A good row before a bad one is not stored either.
      {"gas", "year,month,cuft\n92,1,1\n92,2,1\n92,14,1\n", ":4: month: not a month from 1 to 12"},
  };
  const auto before = testkit::fileContents(data_);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.utility) + ": " + c.csv);
    Outcome o = import(c.utility, c.csv);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_THAT(o.err, HasSubstr((root_ / "in.csv").string() + c.problem + "\n"));
    EXPECT_TRUE(testkit::fileContents(data_) == before) << "a file was changed";
  }
}

// What an import takes: any column order, missing columns as zero, a
// byte-order mark, CRLF line ends, quoted fields and values as the program
// shows them.
TEST_F(TransferTest, ImportTakesWhatSpreadsheetsWrite) {
  Outcome o = import("gas",
                     "\xEF\xBB\xBF"
                     "CuFt,\"amt\",Year,month\r\n"
                     "\"999.99\",\"$999.99\",92,\"2\"\r\n"
                     "12.5, -$3.10 ,92,1\r\n"
                     "\r\n"
                     "1,\"-$1.00\",91,12\r\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "3 bills added to GAS.DAT\n");
  Outcome out = exec({"export", "gas"});
  EXPECT_EQ(out.out,
            "year,month,amt,bud,cuft\n"
            "91,12,-1.00,0.00,1.00\n"
            "92,1,-3.10,0.00,12.50\n"
            "92,2,999.99,0.00,999.99\n");
  // --dry-run checks and stores nothing; --year exports one year.
  const auto before = testkit::fileContents(data_);
  o = import("gas", "year,month,cuft\n93,1,1\n", {"--dry-run"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1 bill would be added to GAS.DAT\n");
  EXPECT_TRUE(testkit::fileContents(data_) == before) << "a file was changed";
  out = exec({"export", "--year", "92", "gas"});
  EXPECT_EQ(out.out, "year,month,amt,bud,cuft\n92,1,-3.10,0.00,12.50\n92,2,999.99,0.00,999.99\n");
}

// An import killed at any instant leaves all of its bills or none, and the
// bills stored before it as they were.
TEST_F(TransferTest, ImportKilledAnywhereLeavesAllOrNone) {
  ASSERT_EQ(import("gas", "year,month,amt,cuft\n1,1,1.11,1\n1,2,2.22,2\n").status, 0);
  const std::string base = exec({"export", "gas"}).out;
  const fs::path saved = root_ / "saved";
  fs::copy(data_, saved);
  const int kRows = 60000;
  std::string csv = "year,month,amt,bud,cuft\n";
  for (int i = 0; i < kRows; ++i)
    csv += std::to_string(10 + i % 90) + "," + std::to_string(1 + i % 12) + "," +
           std::to_string(i % 1000) + ".25,1.00," + std::to_string(i / 1000) + ".50\n";
  const fs::path big = root_ / "big.csv";
  testkit::writeFileBytes(big, csv);

  // How long a whole import takes, to kill within it.
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(exec({"import", "gas", big.string()}).status, 0);
  const auto whole = std::chrono::steady_clock::now() - t0;
  const std::string all = exec({"export", "gas"}).out;

  std::mt19937 rng(1222);
  int none = 0, every = 0, unfinished = 0;
  const int rounds = 30;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(data_);
    fs::copy(saved, data_);
    const auto wait =
        std::chrono::duration_cast<std::chrono::microseconds>(whole) * (rng() % 1000) / 900;
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(data_.c_str()) != 0) ::_exit(100);
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      const char* program = testkit::programUnderTest();
      ::execl(program, program, "import", "gas", big.c_str(), static_cast<char*>(nullptr));
      ::_exit(102);
    }
    std::this_thread::sleep_for(wait);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Before anything opens the file, check finds an unfinished import no
    // damage; the next open undoes it.
    Outcome checked = exec({"check"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    unfinished += checked.out.find("an import did not finish") != std::string::npos;
    Outcome after = exec({"export", "gas"});
    ASSERT_EQ(after.status, 0) << after.err;
    if (after.out == base) {
      ++none;
    } else {
      ASSERT_EQ(after.out, all) << "part of the import was stored";
      ++every;
    }
    // The export read it leaving the file as it was; the next start undoes
    // an unfinished import for good.
    ASSERT_EQ(run("<Esc>").status, 0);
    EXPECT_EQ(exec({"export", "gas"}).out, after.out);
    Outcome sound = exec({"check"});
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.out.find("GAS."), std::string::npos) << sound.out;
  }
  std::printf("import killed %d times: %d left nothing (%d in the middle), %d everything\n", rounds,
              none, unfinished, every);
  EXPECT_GT(unfinished, 0);
}

// The import command run here, in a child, on the disk of `env` in `dir`.
Outcome importOn(const fs::path& dir, const fs::path& csv, int failAt, bool andAfter,
                 const fs::path& scratch) {
  const fs::path out = scratch / "child.out", err = scratch / "child.err";
  std::fflush(stdout);  // what the test wrote is not the child's to write again
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(dir.c_str()) != 0)
      ::_exit(100);
    // The write or sync (of a file or of the directory) numbered `failAt`
    // fails with EIO; with `andAfter`, every one after it too, as a disk
    // that has gone bad.
    using Fault = testkit::FaultEnv;
    Fault disk;
    disk.failNth(Fault::kWrite | Fault::kSync | Fault::kSyncDir, failAt, EIO, andAfter);
    proc::utilityNamed("gas")->list.file.setLocation(&disk, ".");
    std::string utility = "gas", file = csv.string();
    char* argv[] = {utility.data(), file.data()};
    const int status = cmd::importBills(2, argv);
    std::fflush(stdout);
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome o;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = testkit::fileBytes(out);
  o.err = testkit::fileBytes(err);
  return o;
}

// A disk failing at each write or sync of an import in turn: the import
// says whether its bills were stored, and that is what the files hold
// afterwards. Until the state that makes them durable is synced, nothing
// is (status 255); after it, all of them, and their key files are rebuilt
// at the next start (status 3); a disk gone bad while that state was
// written may leave either, and the import says it does not know.
TEST_F(TransferTest, ImportOnAFailingDiskSaysWhatItStored) {
  std::string csv = "year,month,amt,cuft\n";
  for (int i = 0; i < 300; ++i)
    csv += std::to_string(10 + i / 12) + "," + std::to_string(1 + i % 12) + ",1,1\n";
  const fs::path file = root_ / "bills.csv";
  testkit::writeFileBytes(file, csv);
  const std::string stored =
      "housetallybook: 300 bills added to GAS.DAT; its key files could not "
      "be written (90 DISK ERROR): the next start rebuilds them\n";
  struct Start {
    const char* name;
    std::string bills;  // imported first, when not empty
    int count;
  };
  const Start starts[] = {{"into a new file", "", 0},
                          {"into a file of bills", "year,month,cuft\n1,1,1\n1,2,1\n", 2}};
  for (const Start& start : starts) {
    for (const bool andAfter : {false, true}) {
      SCOPED_TRACE(std::string(start.name) + (andAfter ? ", every step after failing too" : ""));
      int none = 0, all = 0, unknown = 0;
      for (int n = 1;; ++n) {
        SCOPED_TRACE("step " + std::to_string(n));
        ASSERT_LT(n, 1000) << "the import never ended";
        const fs::path dir = root_ / "failing";
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (!start.bills.empty()) {
          testkit::writeFileBytes(root_ / "first.csv", start.bills);
          ASSERT_EQ(in(dir, {"import", "gas", (root_ / "first.csv").string()}).status, 0);
        }
        const Outcome o = importOn(dir, file, n, andAfter, root_);
        const int after = storedBills(dir, "gas");
        if (o.status == 0) {
          EXPECT_EQ(o.out, "300 bills added to GAS.DAT\n");
          EXPECT_EQ(after, start.count + 300);
          break;
        }
        EXPECT_EQ(o.out, "");
        if (o.status == 3) {
          ++all;
          EXPECT_THAT(o.err, HasSubstr(stored));
          EXPECT_EQ(after, start.count + 300);
        } else if (o.err.find("is not known") != std::string::npos) {
          ++unknown;
          EXPECT_EQ(o.status, 255);
          EXPECT_TRUE(after == start.count || after == start.count + 300) << after;
        } else {
          ++none;
          EXPECT_EQ(o.status, 255);
          EXPECT_THAT(o.err, HasSubstr("housetallybook: nothing was added to GAS.DAT\n"));
          EXPECT_EQ(after, start.count);
        }
        EXPECT_THAT(o.err, HasSubstr(": 90 DISK ERROR (Input/output error)\n"));
        const Outcome check = in(dir, {"check"});
        if (fs::exists(dir / "GAS.DAT")) {
          EXPECT_EQ(check.status, 0) << "damage left: " << check.out;
        } else {
          EXPECT_THAT(check.err, HasSubstr("no bill files in this directory"));
        }
      }
      std::printf("%s%s: %d steps failed nothing, %d all, %d unknown\n", start.name,
                  andAfter ? " (and after)" : "", none, all, unknown);
      EXPECT_GT(none, 0);
      EXPECT_GT(all, 0);
      EXPECT_EQ(unknown > 0, andAfter);
    }
  }
}

// The same bills imported again, or twice in one file: refused by default
// with nothing stored, left out and counted with --skip-existing, stored as
// the form would with --allow-duplicates; --dry-run says what the import
// would. Water keeps its one bill a month.
TEST_F(TransferTest, ImportOfBillsAlreadyThere) {
  const std::string gas = "year,month,amt,cuft\n92,1,10,1\n92,2,11,1\n92,3,12,1\n";
  const std::string water = "year,month,wamt,cuft\n92,3,10,1\n";
  // Many bills beside a few rows: the rows' years and months are looked up
  // through the key, not in a pass over every bill.
  std::string many = gas;
  for (int i = 0; i < 60; ++i)
    many += std::to_string(80 + i % 15) + "," + std::to_string(i % 12 + 1) + ",2" +
            std::to_string(i) + ",1\n";
  struct Case {
    const char* name;
    const char* utility;
    std::string stored;  // imported before, when not empty
    std::string csv;
    std::vector<std::string> options;
    int status;
    std::string out;
    std::string err;  // each line after the file's name, in order
    int bills;        // stored afterwards
  };
  const Case kCases[] = {
      {"the same file again",
       "gas",
       gas,
       gas,
       {},
       1,
       "",
       ":2: this bill is already stored\n:3: this bill is already stored\n"
       ":4: this bill is already stored\n",
       3},
      {"the same file again, checked",
       "gas",
       gas,
       gas,
       {"--dry-run"},
       1,
       "",
       ":2: this bill is already stored\n:3: this bill is already stored\n"
       ":4: this bill is already stored\n",
       3},
      {"the same values in other columns and spelling",
       "gas",
       gas,
       "cuft,Month,amt,year\n1.00,1,$10.00,92\n",
       {},
       1,
       "",
       ":2: this bill is already stored\n",
       3},
      {"a cent apart is another bill",
       "gas",
       gas,
       "year,month,amt,cuft\n92,1,10.01,1\n",
       {},
       0,
       "1 bill added to GAS.DAT\n",
       "",
       4},
      {"twice in one file, nothing stored yet",
       "gas",
       "",
       "year,month,amt,cuft\n92,1,10,1\n92,5,1,1\n92,1,10,1\n92,1,10,1\n",
       {},
       1,
       "",
       ":4: the same bill as line 2\n:5: the same bill as line 2\n",
       0},
      {"among the other problems, in line order",
       "cable",
       "year,month,bamt\n92,1,10\n",
       "year,month,bamt\n92,13,1\n92,1,10\n92,2,0\n92,2,0\n",
       {},
       1,
       "",
       ":2: month: not a month from 1 to 12\n:3: this bill is already stored\n"
       ":5: the same bill as line 4\n",
       1},
      {"electric bills",
       "elec",
       "year,month,amt,kw\n91,5,42.5,650.5\n",
       "year,month,amt,kw\n91,5,42.50,650.5\n",
       {},
       1,
       "",
       ":2: this bill is already stored\n",
       1},
      {"phone bills",
       "phone",
       "year,month,amtl1\n91,3,25\n",
       "year,month,amtl1\n91,3,25\n",
       {},
       1,
       "",
       ":2: this bill is already stored\n",
       1},
      {"phone bills twice in one file: more columns than one number holds",
       "phone",
       "",
       "year,month,amtl1,l1ldin,l1ldout,amtl2\n91,3,999.99,999.99,999.99,999.99\n"
       "91,3,1,1,1,1\n91,3,999.99,999.99,999.99,999.99\n",
       {},
       1,
       "",
       ":4: the same bill as line 2\n",
       0},
      {"left out and counted",
       "gas",
       gas,
       gas + "92,4,13,1\n92,4,13,1\n92,5,1,1\n",
       {"--skip-existing"},
       0,
       "2 bills added to GAS.DAT, 3 already stored and 1 repeating an earlier line left out\n",
       "",
       5},
      {"among many stored bills",
       "gas",
       many,
       "year,month,amt,cuft\n92,2,11,1\n92,2,11.01,1\n80,1,20,1\n",
       {},
       1,
       "",
       ":2: this bill is already stored\n:4: this bill is already stored\n",
       63},
      {"among many stored bills, left out",
       "gas",
       many,
       "year,month,amt,cuft\n92,2,11,1\n92,2,11.01,1\n92,2,11,1\n",
       {"--skip-existing"},
       0,
       "1 bill added to GAS.DAT, 2 already stored left out\n",
       "",
       64},
      {"left out: one of each",
       "gas",
       gas,
       "year,month,amt,cuft\n92,1,10,1\n92,6,1,1\n",
       {"--skip-existing"},
       0,
       "1 bill added to GAS.DAT, 1 already stored left out\n",
       "",
       4},
      {"left out, checked",
       "gas",
       gas,
       gas + "92,4,13,1\n",
       {"--skip-existing", "--dry-run"},
       0,
       "1 bill would be added to GAS.DAT, 3 already stored left out\n",
       "",
       3},
      {"every row left out",
       "gas",
       gas,
       gas,
       {"--skip-existing"},
       0,
       "0 bills added to GAS.DAT, 3 already stored left out\n",
       "",
       3},
      {"stored again as the form would",
       "gas",
       gas,
       gas,
       {"--allow-duplicates"},
       0,
       "3 bills added to GAS.DAT\n",
       "",
       6},
      {"twice in one file, allowed",
       "gas",
       "",
       "year,month,amt,cuft\n92,1,10,1\n92,1,10,1\n",
       {"--allow-duplicates"},
       0,
       "2 bills added to GAS.DAT\n",
       "",
       2},
      {"water: one bill a month",
       "water",
       water,
       water,
       {},
       1,
       "",
       ":2: month: a bill of this year and month is already stored\n",
       1},
      {"water: one bill a month, even allowed",
       "water",
       water,
       water,
       {"--allow-duplicates"},
       1,
       "",
       ":2: month: a bill of this year and month is already stored\n",
       1},
      {"water: within the file",
       "water",
       "",
       "year,month,wamt,cuft\n93,1,1,1\n93,1,1,1\n",
       {},
       1,
       "",
       ":3: month: a bill of this year and month is on line 2\n",
       0},
      {"water: left out, and another of the month refused",
       "water",
       water,
       water + "92,3,11,1\n",
       {"--skip-existing"},
       1,
       "",
       ":3: month: a bill of this year and month is already stored\n",
       1},
      {"water: left out",
       "water",
       water,
       water + "92,4,11,1\n",
       {"--skip-existing"},
       0,
       "1 bill added to WATER.DAT, 1 already stored left out\n",
       "",
       2},
  };
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root_ / ("case" + std::to_string(++number));
    fs::create_directories(dir);
    const fs::path before = root_ / "before.csv", file = root_ / "in.csv";
    if (!c.stored.empty()) {
      testkit::writeFileBytes(before, c.stored);
      ASSERT_EQ(in(dir, {"import", c.utility, before.string()}).status, 0);
    }
    const auto files = testkit::fileContents(dir);
    testkit::writeFileBytes(file, c.csv);
    std::vector<std::string> args{"import", c.utility, file.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Outcome o = in(dir, args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
    std::string err;
    for (size_t from = 0; from < c.err.size();) {
      const size_t to = c.err.find('\n', from) + 1;
      err += file.string() + c.err.substr(from, to - from);
      from = to;
    }
    EXPECT_EQ(o.err, err);
    if (c.status != 0 || c.out.find("would be") != std::string::npos) {
      EXPECT_TRUE(testkit::fileContents(dir) == files) << "a file was changed";
    }
    EXPECT_EQ(storedBills(dir, c.utility), c.bills);
  }
}

// The reports and the summary from the command line: the bytes the printer
// receives from the menus, and the summary's figures as on its window.
TEST_F(TransferTest, ReportAndSummaryAreWhatThePrinterGets) {
  ASSERT_EQ(import("gas",
                   "year,month,amt,bud,cuft\n91,1,45.67,40,12.5\n91,2,-3.10,40,1\n"
                   "92,1,9,9,9\n")
                .status,
            0);
  ASSERT_EQ(import("phone", "year,month,amtl1,l2ldout\n91,3,25,101\n").status, 0);
  ASSERT_EQ(import("water", "year,month,wamt,samt,tamt,cuft\n91,4,20,15.5,9.75,45\n").status, 0);
  ASSERT_EQ(import("elec", "year,month,amt,kw\n91,5,42.5,650.5\n").status, 0);
  ASSERT_EQ(import("cable", "year,month,bamt,pamt2\n91,6,29.95,10\n91,7,29.95,0\n").status, 0);
  const fs::path printer = root_ / "printer.txt";
  env_.push_back({"HOUSETALLYBOOK_PRINTER", printer.string()});
  struct Case {
    const char* utility;
    int reportsItem;  // its place in the reports menu
  };
  for (const Case& c :
       {Case{"phone", 0}, Case{"water", 1}, Case{"gas", 2}, Case{"elec", 3}, Case{"cable", 4}}) {
    SCOPED_TRACE(c.utility);
    fs::remove(printer);
    // A report swallows the keys typed while it prints: the dump waits for it.
    Outcome menus = run("<Down><Enter>" + times(c.reportsItem, "<Down>") +
                        "<Enter>91<Enter><dump><Esc><Esc><Esc>");
    ASSERT_EQ(menus.status, 0) << menus.err;
    const std::string printed = testkit::fileBytes(printer);
    ASSERT_FALSE(printed.empty());
    Outcome cli = exec({"report", c.utility, "91"});
    EXPECT_EQ(cli.status, 0) << cli.err;
    EXPECT_EQ(cli.out, printed);
    // --print: the same bytes to the printer.
    fs::remove(printer);
    Outcome sent = exec({"report", "--print", c.utility, "91"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, "");
    EXPECT_EQ(testkit::fileBytes(printer), printed);
  }

  const std::string summaryKeys = "<Down><Enter>" + times(5, "<Down>") + "<Enter>91<Enter>";
  fs::remove(printer);
  ASSERT_EQ(run(summaryKeys + "<Right><Enter><dump><Esc><Esc>").status, 0);
  Outcome summary = exec({"summary", "91"});
  EXPECT_EQ(summary.status, 0) << summary.err;
  EXPECT_EQ(summary.out, testkit::fileBytes(printer));

  // The figures of the window, as JSON decimals.
  Outcome window = run(summaryKeys + "<Enter><dump>x<Esc><Esc>");
  ASSERT_GE(window.snaps.size(), 1u);
  const Snap& s = window.snaps[0];
  auto plain = [](std::string shown) {
    std::string out;
    for (char ch : shown)
      if (ch != ' ' && ch != '$' && ch != ',') out += ch;
    return out;
  };
  auto figures = [&](int row, int c1, int n1, int c2, int n2, int c3, int n3) {
    return "{\"yearly\": \"" + plain(s.text(row, c1, n1)) + "\", \"monthly\": \"" +
           plain(s.text(row, c2, n2)) + "\", \"daily\": \"" + plain(s.text(row, c3, n3)) + "\"}";
  };
  std::string want = "{\n  \"year\": \"91\",\n";
  const char* names[] = {"phone", "water", "gas", "elec", "cable"};
  for (int u = 0; u < 5; ++u)
    want += "  \"" + std::string(names[u]) + "\": " + figures(11 + u, 31, 8, 43, 7, 54, 6) + ",\n";
  want += "  \"total\": " + figures(17, 31, 8, 42, 8, 54, 6) + "\n}\n";
  Outcome json = exec({"summary", "91", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, want);
  // The window shows the gas bills' negative amount without its sign, so the
  // figures checked above hold no negative total; the gas total is the sum.
  EXPECT_THAT(json.out, HasSubstr("\"gas\": {\"yearly\": \"42.57\""));
}

// The printed lines as the README and the manual page describe them: a CR
// before each line's text, LF or CR LF after it, and no CR that would print
// over text; so with the CRs and FFs dropped they are plain lines.
TEST_F(TransferTest, PrintedLinesAreAsDescribed) {
  ASSERT_EQ(import("gas", "year,month,amt,bud,cuft\n91,1,45.67,40,12.5\n").status, 0);
  ASSERT_EQ(import("phone", "year,month,amtl1,l2ldout\n91,3,25,101\n").status, 0);
  ASSERT_EQ(import("water", "year,month,wamt,cuft\n91,4,20,45\n").status, 0);
  ASSERT_EQ(import("elec", "year,month,amt,kw\n91,5,42.5,650.5\n").status, 0);
  ASSERT_EQ(import("cable", "year,month,bamt\n91,6,29.95\n").status, 0);
  const std::vector<std::vector<std::string>> kPrinted = {
      {"report", "gas", "91"},   {"report", "elec", "91"},  {"report", "phone", "91"},
      {"report", "water", "91"}, {"report", "cable", "91"}, {"summary", "91"},
  };
  for (const std::vector<std::string>& args : kPrinted) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Outcome o = exec(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string& b = o.out;
    int lines = 0;
    for (size_t at = 0; (at = b.find_first_not_of("\r\n\f ", at)) != std::string::npos;) {
      const size_t start = b.find_last_of("\r\n\f", at), end = b.find_first_of("\r\n\f", at);
      ASSERT_NE(start, std::string::npos) << "text before any control byte";
      EXPECT_EQ(b[start], '\r') << "line " << lines << " has no CR before it";
      ASSERT_NE(end, std::string::npos) << "text after the last control byte";
      const bool ended = b[end] == '\n' || (b.compare(end, 2, "\r\n") == 0);
      EXPECT_TRUE(ended) << "line " << lines << " is not ended by LF or CR LF";
      ++lines;
      at = end;
    }
    EXPECT_GT(lines, 5);
  }
}

// A bill that cannot be read ends a command as it ends the program: the
// fatal report, status 255, the file named by -o as it was, and no part of
// the output left.
TEST_F(TransferTest, ADamagedFileIsAFatalError) {
  ASSERT_EQ(import("gas", "year,month,cuft\n92,1,1\n92,2,2\n").status, 0);
  filetest::flipByte((data_ / "GAS.DAT").string(),
                     filetest::gasRecordByte(1, 0, 2));  // inside the first bill
  const std::string report =
      "ERROR IN NEXT: GAS.DAT: 36 INVALID DATA FILE\n"
      "Run 'housetallybook repair' here to recover the bills that can be read.\n";
  const fs::path csv = root_ / "out.csv";
  testkit::writeFileBytes(csv, "an earlier export\n");
  const std::vector<std::vector<std::string>> commands = {
      {"export", "gas", "-o", csv.string()}, {"report", "gas", "92"}, {"summary", "92", "--json"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    Outcome o = exec(args);
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, report);
  }
  EXPECT_EQ(testkit::fileBytes(csv), "an earlier export\n");
  for (const std::string& name : testkit::fileNames(root_))
    EXPECT_EQ(name.find("out.csv."), std::string::npos) << name << " was left";
}

// -C DIR changes to DIR first: the names after it are taken from there. The
// round trip into a new directory as the README gives it: the CSV on
// standard input, opened here.
TEST_F(TransferTest, NamesAfterDashCAreTakenFromItsDirectory) {
  ASSERT_EQ(import("gas", "year,month,amt,cuft\n92,1,45.67,12.5\n").status, 0);
  fs::create_directories(root_ / "new");
  ASSERT_EQ(exec({"export", "gas", "-o", "gas.csv"}).status, 0);
  const std::string csv = testkit::fileBytes(data_ / "gas.csv");
  ASSERT_NE(csv, "");

  Outcome named = exec({"-C", "../new", "import", "gas", "gas.csv"});
  EXPECT_EQ(named.status, 1);
  EXPECT_THAT(named.err, HasSubstr("gas.csv: No such file or directory"));
  EXPECT_FALSE(fs::exists(root_ / "new" / "GAS.DAT"));

  Outcome piped = exec({"-C", "../new", "import", "gas", "-"}, false, data_ / "gas.csv");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, "1 bill added to GAS.DAT\n");
  EXPECT_EQ(exec({"-C", "../new", "export", "gas", "-o", "back.csv"}).status, 0);
  EXPECT_EQ(testkit::fileBytes(root_ / "new" / "back.csv"), csv);
  EXPECT_FALSE(fs::exists(data_ / "back.csv"));
}

// A printer that is a bar and no command cannot be started: --print says so
// on standard error with status 1, however quickly a shell would have ended.
TEST_F(TransferTest, APrinterWithoutACommandFailsThePrint) {
  ASSERT_EQ(import("gas", "year,month,cuft\n92,1,1\n").status, 0);
  for (const char* printer : {"|", "|   "}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"report", "gas", "92", "--print"},
          std::vector<std::string>{"summary", "92", "--print"}}) {
      SCOPED_TRACE(std::string("'") + printer + "' " + args[0]);
      env_ = {{"HOUSETALLYBOOK_PRINTER", printer}};
      Outcome o = exec(args);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "housetallybook: PRINTER: cannot be started: no command follows '|'\n");
    }
  }
}

// The commands' usage, the directory they work in, and the lock they share
// with the program.
TEST_F(TransferTest, UsageDirectoryAndLock) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  };
  const Case kCases[] = {
      {{"export", "--help"},
       0,
       "usage: housetallybook export UTILITY [--year YY] [-o FILE]\n\n",
       ""},
      {{"import", "--help"},
       0,
       "usage: housetallybook import UTILITY FILE [--dry-run]\n"
       "                             [--skip-existing | --allow-duplicates]\n\n",
       ""},
      {{"report", "--help"}, 0, "usage: housetallybook report UTILITY YEAR [--print]\n\n", ""},
      {{"summary", "--help"}, 0, "usage: housetallybook summary YEAR [--json] [--print]\n\n", ""},
      {{"--help"}, 0, "housetallybook [-C DIR] import", ""},
      {{"export"}, 2, "", "usage: housetallybook export"},
      {{"export", "oil"}, 2, "", "no utility 'oil': gas, elec, phone, water, cable"},
      {{"export", "gas", "--year", "1850"}, 2, "", "the year is two digits (92) or four"},
      {{"export", "gas", "--colour"}, 2, "", "unknown option '--colour'"},
      {{"import", "gas"}, 2, "", "usage: housetallybook import"},
      {{"import", "gas", "in.csv", "--skip-existing", "--allow-duplicates"},
       2,
       "",
       "--skip-existing and --allow-duplicates exclude each other"},
      {{"report", "gas", "0"}, 2, "", "a report's year is 1 to 99, not '0'"},
      {{"summary", "91", "92"}, 2, "", "unexpected argument '92'"},
      {{"summary", "--year"}, 2, "", "unknown option '--year'"},
      // Not a directory of bills: nothing is created.
      {{"export", "gas"}, 1, "", "housetallybook: no bill files in this directory\n"},
      {{"summary", "91"}, 1, "", "housetallybook: no bill files in this directory\n"},
      {{"import", "gas", "nowhere.csv"}, 1, "", "housetallybook: nowhere.csv: No such file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Outcome o = exec(c.args);
    EXPECT_EQ(o.status, c.status);
    testkit::expectWritten(o, c.out, c.err);
    EXPECT_TRUE(fs::is_empty(data_)) << "nothing created";
  }

  // -C: the data directory named; one that is not there is status 1.
  ASSERT_EQ(import("gas", "year,month,cuft\n92,1,1\n").status, 0);
  Outcome there = exec({"-C", data_.string(), "export", "gas"});
  EXPECT_EQ(there.out, "year,month,amt,bud,cuft\n92,1,0.00,0.00,1.00\n");
  Outcome nowhere = exec({"-C", (root_ / "none").string(), "export", "gas"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_THAT(nowhere.err, HasSubstr("cannot change to"));

  // While another copy holds the directory, every command refuses and
  // touches nothing.
  const auto before = testkit::fileContents(data_);
  rt::DirectoryLock lock;
  ASSERT_EQ(lock.acquire(rt::Env::posix(), data_.string()), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"export", "gas"},
      {"import", "gas", (root_ / "in.csv").string()},
      {"report", "gas", "92"},
      {"summary", "92"},
      {"trend", "gas"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    Outcome o = exec(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "housetallybook: another copy of the program is using this directory\n");
  }
  EXPECT_TRUE(testkit::fileContents(data_) == before) << "a file was changed";
}

}  // namespace
