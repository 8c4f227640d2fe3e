// The commands that only read (export, report, summary, trend, chart, check,
// a dry run of import) create and change no file, whatever state the key files are in;
// and what is not a regular file where a bill file belongs is named, never
// opened, by every command and by the program's start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "records/file_test_support.h"
#include "testkit/files.h"
#include "testkit/program.h"

namespace {

using ::testing::HasSubstr;
using testkit::Outcome;
namespace fs = std::filesystem;

const std::vector<std::vector<std::string>> kReadingCommands = {
    {"export", "gas"},
    {"export", "elec"},
    {"export", "gas", "--year", "92"},
    {"report", "gas", "92"},
    {"report", "water", "92"},
    {"summary", "92"},
    {"summary", "92", "--json"},
    {"trend", "gas"},
    {"trend", "all", "--json"},
    {"check"},
    {"import", "gas", "--dry-run", "$CSV"},
    {"chart", "gas", "--color=always"},
    {"chart", "gas", "92", "--vs", "91", "--of", "use"},
    {"chart", "gas", "92", "--svg", "-"},
};

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

class ReadingCommandsTest : public testkit::ProgramTest {
 protected:
  ReadingCommandsTest() { deadline_ = 10; }

  // Runs the program with `args` in `dir` (-C); $CSV names a file of one
  // gas bill.
  Outcome in(const fs::path& dir, std::vector<std::string> args) {
    testkit::writeFileBytes(root_ / "bill.csv", "year,month,cuft\n94,1,1\n");
    for (std::string& a : args)
      if (a == "$CSV") a = (root_ / "bill.csv").string();
    args.insert(args.begin(), {"-C", dir.string()});
    return exec(args);
  }
  // The program started in `dir` and left at once, as a user would.
  Outcome startIn(const fs::path& dir) {
    testkit::writeFileBytes(root_ / "esc.txt", "<Esc>");
    return in(dir, {"--replay", (root_ / "esc.txt").string()});
  }
  // Imports CSV text into the data directory.
  void import(const std::string& utility, const std::string& csv) {
    testkit::writeFileBytes(root_ / "in.csv", csv);
    Outcome o = exec({"import", utility, (root_ / "in.csv").string()});
    ASSERT_EQ(o.status, 0) << o.err;
  }
  // Copies every file of the data directory into a new directory `dir`.
  void copyData(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const fs::directory_entry& e : fs::directory_iterator(data_))
      fs::copy_file(e.path(), dir / e.path().filename());
  }
};

// A directory holding only GAS.DAT and its key files, in each state the key
// files can be found in: every reading command leaves every file as it was
// (names, modes, sizes, times and bytes, and the directory's own time), and
// writes what a directory the program has started in gives.
TEST_F(ReadingCommandsTest, ReadingCommandsCreateRebuildAndChangeNothing) {
  import("gas", "year,month,amt,cuft\n91,11,10.50,5\n92,1,20,6\n92,2,30.25,7\n");
  const fs::path oldKeys = root_ / "old";
  copyData(oldKeys);
  import("gas", "year,month,amt,bud,cuft\n92,3,40,1,8\n92,1,-5,0,9\n93,1,1,1,1\n");
  ASSERT_EQ(testkit::fileNames(data_),
            (std::set<std::string>{"GAS.DAT", "GAS.K01", "GAS.K02", "GAS.K03"}));

  // What the commands write once the program has started on these bills.
  const fs::path started = root_ / "started";
  copyData(started);
  ASSERT_EQ(startIn(started).status, 0);
  std::vector<Outcome> want;
  for (const auto& args : kReadingCommands) {
    want.push_back(in(started, args));
    ASSERT_EQ(want.back().status, 0) << joined(args) << ": " << want.back().err;
  }
  ASSERT_THAT(want[0].out, HasSubstr("92,1,-5.00,0.00,9.00\n"));

  struct State {
    const char* name;
    std::function<void(const fs::path& dir)> make;
    int checkStatus;
  };
  const State kStates[] = {
      {"GAS.DAT and its key files", [](const fs::path&) {}, 0},
      {"the key files removed",
       [](const fs::path& dir) {
         for (const char* k : {"GAS.K01", "GAS.K02", "GAS.K03"}) fs::remove(dir / k);
       },
       0},
      {"one key file removed", [](const fs::path& dir) { fs::remove(dir / "GAS.K02"); }, 0},
      {"key files of an older state of GAS.DAT",
       [&](const fs::path& dir) {
         for (const char* k : {"GAS.K01", "GAS.K02", "GAS.K03"})
           fs::copy_file(oldKeys / k, dir / k, fs::copy_options::overwrite_existing);
       },
       0},
      {"a key file's header damaged",
       [](const fs::path& dir) {
         filetest::flipByte((dir / "GAS.K03").string(), rt::KeyFileHeader::kSignature.at);
       },
       1},
  };
  const fs::path dir = root_ / "reading";
  for (const State& state : kStates) {
    SCOPED_TRACE(state.name);
    copyData(dir);
    state.make(dir);
    const testkit::DirectoryState before = testkit::directoryState(dir);
    for (size_t i = 0; i < kReadingCommands.size(); ++i) {
      const std::vector<std::string>& args = kReadingCommands[i];
      SCOPED_TRACE(joined(args));
      Outcome o = in(dir, args);
      if (args[0] == "check") {
        EXPECT_EQ(o.status, state.checkStatus) << o.out;
      } else {
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, want[i].out);
        EXPECT_EQ(o.err, "");
      }
      EXPECT_EQ(testkit::directoryState(dir), before);
    }
  }
}

// A crash cut a change short: the copy it was writing is half there. The
// reading commands read the bill as it was before that change, without
// undoing it on disk; check calls it no damage; the next start undoes it.
TEST_F(ReadingCommandsTest, ChangeACrashCutShortIsReadAsBeforeAndLeftOnDisk) {
  import("gas", "year,month,amt,cuft\n91,11,10.50,5\n92,1,20,6\n");
  const Outcome before = in(data_, {"export", "gas"});
  ASSERT_EQ(before.status, 0);
  ASSERT_EQ(filetest::inChild([&] {
              GasFile g;
              g.setLocation(rt::Env::posix(), data_.string());
              g.open();
              g.get(1);
              g.AMT = rt::Decimal::fromUnits(7700, 2);
              g.put();
              ::_exit(rt::errorCode());  // a crash: nothing closed
              return 1;
            }),
            0);
  GasFile decl;
  const filetest::SlotLayout layout = filetest::slotLayout(decl);
  const std::string dat = (data_ / "GAS.DAT").string();
  filetest::flipByte(dat, filetest::gasRecordByte(1, filetest::newestCopy(dat, layout, 1), 4));

  const testkit::DirectoryState state = testkit::directoryState(data_);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "gas"},
                                               {"report", "gas", "91"},
                                               {"trend", "gas", "--csv"},
                                               {"check"}}) {
    SCOPED_TRACE(joined(args));
    Outcome o = in(data_, args);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    if (args[0] == "export") {
      EXPECT_EQ(o.out, before.out);
    } else if (args[0] == "report") {
      EXPECT_THAT(o.out, HasSubstr("10.50"));
    } else if (args[0] == "trend") {
      EXPECT_THAT(o.out, HasSubstr("\n91,1,10.50,"));
    } else {
      EXPECT_THAT(o.out, HasSubstr("GAS.DAT: record 1: a change that a crash cut short: the next "
                                   "start undoes it; no damage"));
    }
    EXPECT_EQ(testkit::directoryState(data_), state);
  }
  ASSERT_EQ(startIn(data_).status, 0);
  EXPECT_EQ(in(data_, {"check"}).out, "All bill files are sound.\n");
  EXPECT_EQ(in(data_, {"export", "gas"}).out, before.out);
}

// A directory without a single bill file is not one of the program's: check
// refuses it as the other commands do, so that a mistyped -C never passes.
// Nor does repair, which would otherwise call it sound.
TEST_F(ReadingCommandsTest, CheckRefusesADirectoryWithoutBillFiles) {
  for (const bool named : {false, true})
    for (const char* command : {"check", "repair"}) {
      SCOPED_TRACE(std::string(command) + (named ? " -C DIR" : " in the current directory"));
      Outcome o = named ? in(data_, {command}) : exec({command});
      EXPECT_EQ(o.status, 1);
      testkit::expectWritten(o, "", "housetallybook: no bill files in this directory\n");
      EXPECT_TRUE(fs::is_empty(data_));
    }
}

// Where a bill file belongs, a pipe, a device, a directory, a link to one
// or to nothing: check, repair, the start and each command that reads say
// the same of it (what it is, and what to do), none opens it (a pipe opened
// to read waits for a writer for ever), writes through it or makes a file
// where a link to nothing points, and all end in failure. Doing what they
// say mends it.
TEST_F(ReadingCommandsTest, WhatIsNoRegularFileIsNamedNotOpened) {
  ASSERT_EQ(run("<Esc>").status, 0);
  import("gas", "year,month,amt,cuft\n92,1,20,6\n");
  const fs::path gone = root_ / "gone";  // what the links to nothing point to
  struct Kind {
    const char* file;
    std::function<void(const fs::path& at)> make;
    const char* what;
  };
  const auto fifo = [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  const Kind kKinds[] = {
      {"GAS.DAT", fifo, "a named pipe, not a regular file"},
      {"GAS.K02", fifo, "a named pipe, not a regular file"},
      {"WATER.DAT", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "a link to a character device, not a regular file"},
      {"GAS.DAT", [](const fs::path& at) { fs::create_symlink("/dev/null", at); },
       "a link to a character device, not a regular file"},
      {"GAS.K01", [](const fs::path& at) { fs::create_symlink("/dev/null", at); },
       "a link to a character device, not a regular file"},
      {"GAS.K02", [&](const fs::path& at) { fs::create_symlink(gone / "GAS.K02", at); },
       "a link to a file that does not exist"},
      {"GAS.DAT", [&](const fs::path& at) { fs::create_symlink(gone / "GAS.DAT", at); },
       "a link to a file that does not exist"},
      {"CABLE.K01", [](const fs::path& at) { fs::create_directory(at); },
       "a directory, not a regular file"},
      {"GAS.DAT", [](const fs::path& at) { fs::create_directory(at); },
       "a directory, not a regular file"},
      {"GAS.K03",
       [&](const fs::path& at) {
         ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
         fs::create_symlink(root_ / "pipe", at);
       },
       "a link to a named pipe, not a regular file"},
  };
  const fs::path dir = root_ / "odd";
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(std::string(k.file) + ": " + k.what);
    copyData(dir);
    fs::remove(root_ / "pipe");
    fs::remove(dir / k.file);
    k.make(dir / k.file);
    const std::string file = k.file;
    const bool dataFile = file.ends_with(".DAT");
    // What to do, after its first word ("move", "Move" starting a line).
    const std::string todo =
        file + " out of the way" +
        (dataFile ? " and put the bill file back in its place; without one, the next start "
                    "creates " +
                        file + " empty"
                  : ": the next start rebuilds it from " + file.substr(0, file.find('.')) + ".DAT");
    const std::string fatal = "ERROR IN OPEN: " + file + ": " +
                              (dataFile ? "36 INVALID DATA FILE" : "38 INVALID KEY FILE") + " (" +
                              k.what + ")\nMove " + todo + ".\n";
    const testkit::DirectoryState before = testkit::directoryState(dir);

    Outcome check = in(dir, {"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.out, HasSubstr(file + ": " + k.what + "; move " + todo + "\n"));
    EXPECT_THAT(check.out, HasSubstr("1 problem found; 'housetallybook repair' cannot mend it.\n"));
    Outcome repair = in(dir, {"repair"});
    EXPECT_EQ(repair.status, 1);
    EXPECT_THAT(repair.out,
                HasSubstr(file + ": " + k.what + "; left as it is; move " + todo + "\n"));
    EXPECT_THAT(repair.out, HasSubstr("Some bill files are still damaged.\n"));
    EXPECT_EQ(testkit::directoryState(dir), before);

    const std::string utility = k.file[0] == 'G' ? "gas" : k.file[0] == 'W' ? "water" : "cable";
    const std::vector<std::vector<std::string>> opening = {
        {"export", utility}, {"report", utility, "92"}, {"summary", "92"}};
    for (const auto& args : opening) {
      SCOPED_TRACE(joined(args));
      Outcome o = in(dir, args);
      EXPECT_EQ(o.status, 255);
      testkit::expectWritten(o, "", fatal);
      EXPECT_EQ(testkit::directoryState(dir), before);
    }
    Outcome start = startIn(dir);
    EXPECT_EQ(start.status, 255);
    EXPECT_EQ(start.err, fatal);
    EXPECT_EQ(testkit::directoryState(dir), before);
    EXPECT_FALSE(fs::exists(gone));

    // As the advice says: the thing moved away, and the bill file put back.
    fs::rename(dir / k.file, root_ / "moved");
    fs::remove_all(root_ / "moved");
    if (dataFile) fs::copy_file(data_ / k.file, dir / k.file);
    EXPECT_EQ(startIn(dir).status, 0);
    EXPECT_EQ(in(dir, {"check"}).out, "All bill files are sound.\n");
    EXPECT_EQ(in(dir, {"export", "gas"}).out, "year,month,amt,bud,cuft\n92,1,20.00,0.00,6.00\n");
  }
}

}  // namespace
