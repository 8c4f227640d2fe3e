// The files a command writes, whatever the user names: export -o FILE and
// the printer's file never write over one of the program's own files; a
// device or pipe is written into, a link followed, a regular file replaced
// whole, keeping its mode. Run as the program itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testkit/files.h"
#include "testkit/program.h"

namespace {

using testkit::fileBytes;
using testkit::Outcome;
using testkit::writeFileBytes;
namespace fs = std::filesystem;

constexpr const char* kCsv = "year,month,amt,bud,cuft\n92,1,0.00,0.00,1.00\n";

mode_t modeOf(const fs::path& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t umaskNow() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Whether a directory holds a file that export was writing.
bool holdsPart(const fs::path& dir) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".partial-") != std::string::npos) return true;
  return false;
}

// A data directory of gas and water bills, which the unprivileged user may
// use too (a case that names a system file runs as that user, so that a
// fault cannot replace it).
class OutputFilesTest : public testkit::ProgramTest {
 protected:
  void SetUp() override {
    writeFileBytes(root_ / "gas.csv", "year,month,cuft\n92,1,1\n");
    writeFileBytes(root_ / "water.csv", "year,month,wamt,samt,tamt,cuft\n91,4,20,15.5,9.75,45\n");
    ASSERT_EQ(exec({"import", "gas", (root_ / "gas.csv").string()}).status, 0);
    ASSERT_EQ(exec({"import", "water", (root_ / "water.csv").string()}).status, 0);
    for (const fs::directory_entry& e : fs::directory_iterator(data_))
      fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::group_write |
                                    fs::perms::others_read | fs::perms::others_write);
    fs::permissions(data_, fs::perms::all);
    fs::copy(data_, pristine_);
  }
  // The data directory as SetUp left it, for the next case of a table.
  void restoreData() {
    fs::remove_all(data_);
    fs::copy(pristine_, data_);
    fs::permissions(data_, fs::perms::all);
  }

  fs::path pristine_ = root_ / "pristine";
};

// Each FILE: made, exported to, then what became of it and of the bill
// files.
TEST_F(OutputFilesTest, WhatEachKindOfFileGets) {
  struct Case {
    const char* what;
    // Makes the target in root or data; returns what -o names.
    std::function<std::string(const fs::path& root, const fs::path& data)> make;
    int status;
    std::string err;  // all of standard error
    std::function<void(const fs::path& root, const Outcome&)> check = nullptr;
    bool unprivileged = false;
  };
  auto refused = [](const std::string& what) {
    return "housetallybook: refusing to write over " + what + "\n";
  };
  int reader = -1;  // the named pipe's reader
  const Case kCases[] = {
      // The program's own files, under any name: refused, nothing changed.
      {"a bill file", [](auto, auto) { return "GAS.DAT"; }, 1, refused("GAS.DAT, a bill file")},
      {"another utility's, by its full path", [](auto, auto data) { return data / "WATER.DAT"; }, 1,
       refused("WATER.DAT, a bill file")},
      {"a key file", [](auto, auto) { return "GAS.K01"; }, 1, refused("GAS.K01, a key file")},
      {"the last key file", [](auto, auto) { return "./CABLE.K03"; }, 1,
       refused("CABLE.K03, a key file")},
      {"a bill file not there yet", [](auto, auto) { return "CABLE.DAT"; }, 1,
       refused("CABLE.DAT, a bill file")},
      {"a link to a bill file",
       [](auto root, auto data) {
         fs::create_symlink(data / "WATER.DAT", root / "water-link");
         return root / "water-link";
       },
       1, refused("WATER.DAT, a bill file")},
      {"another name of a bill file",
       [](auto root, auto data) {
         fs::create_hard_link(data / "WATER.DAT", root / "water-hard");
         return root / "water-hard";
       },
       1, refused("WATER.DAT, a bill file")},
      {"a link to a bill file not there yet",
       [](auto root, auto data) {
         fs::create_symlink(data / "ELEC.DAT", root / "elec-link");
         return root / "elec-link";
       },
       1, refused("ELEC.DAT, a bill file")},
      {"the damaged file repair kept",
       [](auto, auto data) {
         fs::copy_file(data / "GAS.DAT", data / "GAS.DAT.damaged");
         return "GAS.DAT.damaged";
       },
       1, refused("GAS.DAT.damaged, a damaged bill file kept by repair")},
      {"a temporary file of a create", [](auto, auto) { return "GAS.K02.tmp"; }, 1,
       refused("GAS.K02.tmp, a temporary file of the bill files")},
      {"a temporary file of a repair", [](auto, auto) { return "GAS.DAT.repairing"; }, 1,
       refused("GAS.DAT.repairing, a temporary file of the bill files")},
      // Directories: refused.
      {"a directory",
       [](auto root, auto) {
         fs::create_directory(root / "adir");
         return root / "adir";
       },
       1, "@: Is a directory\n", [](auto root, auto) { EXPECT_TRUE(fs::is_empty(root / "adir")); }},
      {"a directory that cannot be written",
       [](auto, auto data) {
         fs::create_directory(data / "locked");
         fs::permissions(data / "locked", fs::perms::all & ~fs::perms::owner_write &
                                              ~fs::perms::group_write & ~fs::perms::others_write);
         return "locked/out.csv";
       },
       1, "@: cannot write in its directory: Permission denied\n", [](auto, auto) {}, true},
      // Links followed: the target replaced, the link kept.
      {"a link",
       [](auto root, auto) {
         writeFileBytes(root / "real.csv", "old\n");
         fs::create_symlink("real.csv", root / "link.csv");
         return root / "link.csv";
       },
       0, "",
       [](auto root, auto) {
         EXPECT_EQ(fileBytes(root / "real.csv"), kCsv);
         std::error_code notALink;
         EXPECT_EQ(fs::read_symlink(root / "link.csv", notALink), "real.csv");
       }},
      {"a link to a new file, which gets the mode of a new file",
       [](auto root, auto) {
         fs::create_symlink("made.csv", root / "new-link");
         return root / "new-link";
       },
       0, "",
       [](auto root, auto) {
         EXPECT_EQ(fileBytes(root / "made.csv"), kCsv);
         EXPECT_EQ(modeOf(root / "made.csv"), 0666 & ~umaskNow());
         EXPECT_TRUE(fs::is_symlink(root / "new-link"));
       }},
      // Regular files: replaced whole, keeping their mode; nothing else.
      {"a file only its owner may read",
       [](auto root, auto) {
         writeFileBytes(root / "private.csv", "old\n");
         fs::permissions(root / "private.csv", fs::perms::owner_read | fs::perms::owner_write);
         return root / "private.csv";
       },
       0, "",
       [](auto root, auto) {
         EXPECT_EQ(fileBytes(root / "private.csv"), kCsv);
         EXPECT_EQ(modeOf(root / "private.csv"), 0600u);
       }},
      {"a file with one named FILE.partial beside it",
       [](auto root, auto) {
         writeFileBytes(root / "out.csv", "old\n");
         writeFileBytes(root / "out.csv.partial", "mine\n");
         return root / "out.csv";
       },
       0, "",
       [](auto root, auto) {
         EXPECT_EQ(fileBytes(root / "out.csv"), kCsv);
         EXPECT_EQ(fileBytes(root / "out.csv.partial"), "mine\n");
       }},
      // Devices and pipes: written into, never replaced.
      {"a named pipe with a reader",
       [&reader](auto root, auto) {
         EXPECT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
         // Open before the writer: the CSV waits in the pipe for the check.
         reader = ::open((root / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         EXPECT_GE(reader, 0);
         return root / "fifo";
       },
       0, "",
       [&reader](auto root, auto) {
         char buf[4096];
         const ssize_t n = ::read(reader, buf, sizeof buf);
         EXPECT_EQ(std::string(buf, n > 0 ? n : 0), kCsv);
         ::close(reader);
         EXPECT_TRUE(fs::is_fifo(root / "fifo"));
       }},
      {"/dev/null", [](auto, auto) { return "/dev/null"; }, 0, "",
       [](auto, auto) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }, true},
      {"standard output by its name", [](auto, auto) { return "/dev/stdout"; }, 0, "",
       [](auto, const Outcome& o) { EXPECT_EQ(o.out, kCsv); }, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    restoreData();
    const std::string target = c.make(root_, data_);
    const auto before = testkit::fileContents(data_);
    Outcome o = exec({"export", "gas", "-o", target}, c.unprivileged);
    EXPECT_EQ(o.status, c.status);
    std::string err = c.err;
    if (err[0] == '@') err = "housetallybook: " + target + err.substr(1);
    EXPECT_EQ(o.err, err);
    if (c.check) c.check(root_, o);
    EXPECT_TRUE(testkit::fileContents(data_) == before) << "a file of the bills was changed";
    EXPECT_FALSE(holdsPart(root_) || holdsPart(data_)) << "a part was left";
    EXPECT_EQ(exec({"check"}).status, 0);
  }
}

// A printer that names one of the program's own files is refused as any
// printer failure is: the reason on standard error, status 1, nothing
// appended.
TEST_F(OutputFilesTest, ThePrinterIsNeverABillFile) {
  fs::create_symlink(data_ / "GAS.K01", root_ / "printer-link");
  struct Case {
    std::string printer;
    const char* refused;
  } cases[] = {
      {"GAS.DAT", "GAS.DAT, a bill file"},
      {(data_ / "WATER.DAT").string(), "WATER.DAT, a bill file"},
      {(root_ / "printer-link").string(), "GAS.K01, a key file"},
      {"GAS.DAT.damaged.2", "GAS.DAT.damaged.2, a damaged bill file kept by repair"},
  };
  ASSERT_EQ(exec({"summary", "92"}).status, 0);  // all five files made
  const auto before = testkit::fileContents(data_);
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"report", "gas", "92", "--print"},
          std::vector<std::string>{"summary", "92", "--print"}}) {
      SCOPED_TRACE(c.printer + ": " + args[0]);
      env_ = {{"HOUSETALLYBOOK_PRINTER", c.printer}};
      Outcome o = exec(args);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err,
                "housetallybook: PRINTER: refusing to write over " + std::string(c.refused) + "\n");
      EXPECT_TRUE(testkit::fileContents(data_) == before) << "a file of the bills was changed";
    }
  }
  // An ordinary file is still appended to.
  env_ = {{"HOUSETALLYBOOK_PRINTER", (root_ / "printer.txt").string()}};
  writeFileBytes(root_ / "printer.txt", "earlier\n");
  ASSERT_EQ(exec({"report", "gas", "92", "--print"}).status, 0);
  EXPECT_EQ(fileBytes(root_ / "printer.txt").rfind("earlier\n", 0), 0u);
  EXPECT_GT(fileBytes(root_ / "printer.txt").size(), 8u);
}

}  // namespace
