// The program's command line: its usage errors, its help, and the output
// of every command when standard output cannot take it.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "records/program_test_support.h"
#include "testkit/files.h"

namespace {

namespace fs = std::filesystem;
using testkit::Outcome;

class ProgramMainTest : public filetest::ProgramFilesTest {};

// Bad usage of the program's own arguments: a line saying what was wrong and
// one saying where to look, status 2, nothing written on standard output
// and no file made.
TEST_F(ProgramMainTest, BadUsageSaysWhatWasWrong) {
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } kCases[] = {
      {{"bogus"}, "unknown command 'bogus'"},
      {{""}, "unknown command ''"},
      {{"-"}, "unknown command '-'"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-C"}, "option '-C' needs a directory"},
      {{"-C", ".", "-C"}, "option '-C' needs a directory"},
      {{"-C", ".", "bogus"}, "unknown command 'bogus'"},
      {{"--version", "extra"}, "unexpected argument 'extra'"},
      {{"--help", "extra"}, "unexpected argument 'extra'"},
      {{"-h", "check"}, "unexpected argument 'check'"},
      {{"--replay"}, "option '--replay' needs a file"},
      {{"--replay", "keys.txt", "more"}, "unexpected argument 'more'"},
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const std::string& a : c.args) line += "'" + a + "' ";
    SCOPED_TRACE(line);
    Outcome o = exec(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "housetallybook: " + std::string(c.reason) +
                         "\nRun 'housetallybook --help' for the commands.\n");
    EXPECT_TRUE(files().empty()) << "a file was made";
  }
}

// -h is --help, for the program and for each command.
TEST_F(ProgramMainTest, ShortHelpIsHelp) {
  for (const std::vector<std::string>& prefix :
       {std::vector<std::string>{}, {"export"}, {"import"}, {"summary"}, {"check"}}) {
    std::vector<std::string> shortForm = prefix, longForm = prefix;
    shortForm.push_back("-h");
    longForm.push_back("--help");
    SCOPED_TRACE(prefix.empty() ? "the program" : prefix[0]);
    const Outcome a = exec(shortForm), b = exec(longForm);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.out.rfind("usage: housetallybook", 0), 0u) << a.out;
  }
}

// The usage's second column starts at one place on every line of it, from
// the first to the --version line.
TEST_F(ProgramMainTest, HelpKeepsItsColumns) {
  const Outcome o = exec({"--help"});
  ASSERT_EQ(o.status, 0);
  std::vector<std::string> lines;
  for (size_t at = 0; at < o.out.size();) {
    const size_t end = o.out.find('\n', at);
    lines.push_back(o.out.substr(at, end - at));
    at = end + 1;
  }
  size_t column = 0, usageLines = 0;
  for (const std::string& line : lines) {
    if (line.rfind("usage: ", 0) != 0 && line.rfind("       ", 0) != 0) break;
    ++usageLines;
    // The second column follows the last run of two blanks or more.
    const size_t gap = line.rfind("  ");
    ASSERT_NE(gap, std::string::npos) << line;
    const size_t text = gap + 2;
    if (column == 0) column = text;
    EXPECT_EQ(text, column) << line;
  }
  EXPECT_GE(usageLines, 12u);
  EXPECT_NE(lines.at(usageLines - 1).find("--version"), std::string::npos);
}

// Output that standard output does not take (a full disk, a pipe whose
// reader has gone) is said on standard error and ends the command with
// status 1, whatever the command; what it did otherwise stands.
TEST_F(ProgramMainTest, OutputThatCannotBeWrittenIsAnError) {
  firstRun();
  testkit::writeFileBytes(root_ / "in.csv", "year,month,amt,cuft\n92,1,10,5\n");
  const std::string in = (root_ / "in.csv").string();
  const std::vector<std::vector<std::string>> kCommands = {
      {"--help"},
      {"-h"},
      {"--version"},
      {"export", "--help"},
      {"check"},
      {"repair"},
      {"export", "water"},
      {"report", "water", "91"},
      {"summary", "91"},
      {"summary", "91", "--json"},
      {"import", "gas", in, "--dry-run"},
      {"-C", ".", "check"},
  };
  const struct {
    const char* what;
    bool pipe;  // else /dev/full
    const char* reason;
  } kOutputs[] = {
      {"a full disk", false, "No space left on device"},
      {"a closed pipe", true, "Broken pipe"},
  };
  for (const auto& out : kOutputs) {
    for (const std::vector<std::string>& args : kCommands) {
      std::string line = out.what;
      for (const std::string& a : args) line += " " + a;
      SCOPED_TRACE(line);
      int fds[2] = {-1, -1};
      if (out.pipe) {
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ::close(fds[0]);
        outFd_ = fds[1];
      } else {
        outFd_ = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(outFd_, 0);
      }
      const auto before = testkit::fileContents(data_);
      Outcome o = exec(args);
      ::close(outFd_);
      outFd_ = -1;
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.err, "housetallybook: standard output: " + std::string(out.reason) + "\n");
      EXPECT_TRUE(testkit::fileContents(data_) == before) << "a file was changed";
    }
  }
}

}  // namespace
