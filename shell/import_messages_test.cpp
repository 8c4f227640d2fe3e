// What import says of input it cannot take: one line per problem, in
// plain words, whatever bytes the file holds; and the rows it skips or
// takes as a user would expect (blank rows, four-digit years).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "testkit/files.h"
#include "testkit/program.h"

namespace {

using namespace std::string_literals;
using testkit::Outcome;
namespace fs = std::filesystem;

class ImportMessagesTest : public testkit::ProgramTest {
 protected:
  // Imports CSV bytes from a file into the data directory.
  Outcome import(const std::string& utility, const std::string& csv,
                 std::vector<std::string> more = {}) {
    testkit::writeFileBytes(csvFile_, csv);
    std::vector<std::string> args{"import", utility, csvFile_.string()};
    args.insert(args.end(), more.begin(), more.end());
    return exec(args);
  }
  const fs::path csvFile_ = root_ / "in.csv";
};

// Each problem is one line, "FILE:LINE: column: reason", with any byte of
// the input that would not show as itself escaped, and counts and limits
// said in plain words.
TEST_F(ImportMessagesTest, EachProblemIsOneLineInPlainWords) {
  struct Case {
    const char* utility;
    std::string csv;
    std::string problem;  // all of standard error, after the file's name
  };
  const Case kCases[] = {
      // Bytes of a value or a column's name, escaped.
      {"gas", "year,month,cuft\n92,1,\"3\n.5\"\n", ":2: cuft: '3\\n.5' is not a number"},
      {"gas", "year,month,cuft\n92,1,\"3\r\n\t5\"\n", ":2: cuft: '3\\r\\n\\t5' is not a number"},
      {"gas", "year,month,cuft\n92,1,3\x1b[2J\n", ":2: cuft: '3\\x1b[2J' is not a number"},
      {"gas", "year,month,cuft\n92,1,3\xa0\n", ":2: cuft: '3\\xa0' is not a number"},
      {"gas",
       "year,month,cuft\n92,1,\xef\xbb\xbf"
       "3\n",
       ":2: cuft: '\\u{feff}3' is not a number"},
      {"gas",
       "year,month,cuft\n92,1,3\xe2\x80\xae"
       "5\n",
       ":2: cuft: '3\\u{202e}5' is not a number"},
      {"gas", "year,month,cuft\n92,1,\xc3\xa9t\xc3\xa9\n",
       ":2: cuft: '\xc3\xa9t\xc3\xa9' is not a number"},
      {"gas",
       "year,month,cu\x7f"
       "ft\n92,1,1\n",
       ":1: cu\\x7fft: no such column; the columns are year, month, amt, bud, cuft"},
      {"gas", "year,month,\"cuft\ncuft\"\n92,1,1\n",
       ":1: cuft\\ncuft: no such column; the columns are year, month, amt, bud, cuft"},
      // A file that is not UTF-8 text is said to be so, its bytes never shown.
      {"gas", "\xff\xfey\0e\0a\0r\0,\0m\0o\0n\0t\0h\0\n\0"s,
       ":1: the file is not UTF-8 text; it looks like UTF-16"},
      {"gas", "y\0e\0a\0r\0\r\0\n\0"s, ":1: the file is not UTF-8 text; it looks like UTF-16"},
      {"gas", "\xfe\xff\0y\0e\0a\0r"s, ":1: the file is not UTF-8 text; it looks like UTF-16"},
      {"gas", "year,month,cuft\n92,1,1\0\n"s,
       ":2: the file is not UTF-8 text; it holds a NUL byte"},
      // Counts and limits, in the singular where there is one.
      {"gas", "year,month,cuft\n92\n", ":2: 1 field where the header has 3"},
      {"gas", "year,month,cuft\n92,1\n", ":2: 2 fields where the header has 3"},
      {"elec", "year,month,kw\n92,1,1.25\n", ":2: kw: more than 1 decimal place"},
      {"gas", "year,month,cuft\n92,1,1.255\n", ":2: cuft: more than 2 decimal places"},
      {"gas", "year,month,amt,cuft\n92,1,1234.56,1\n",
       ":2: amt: more digits than the form takes: at most 3 digits before the point"},
      // A column without a name: the row index a data frame writes first.
      {"gas", ",year,month,cuft\n0,92,1,1\n",
       ":1: the first column has no name; was the file written with its row index?"},
      {"gas", "year,,cuft\n92,1,1\n",
       ":1: column 2 has no name; the columns are year, month, amt, bud, cuft"},
      // A year neither of two digits nor of four.
      {"gas", "year,month,cuft\n1850,1,1\n",
       ":2: year: the year is two digits (92) or four from 1900 to 2099 (1992), not '1850'"},
      {"gas", "year,month,cuft\n192,1,1\n",
       ":2: year: the year is two digits (92) or four from 1900 to 2099 (1992), not '192'"},
      {"gas", "year,month,cuft\n\"9\n2\",1,1\n",
       ":2: year: the year is two digits (92) or four from 1900 to 2099 (1992), not '9\\n2'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.csv);
    Outcome o = import(c.utility, c.csv);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, csvFile_.string() + c.problem + "\n");
    EXPECT_TRUE(fs::is_empty(data_)) << "nothing stored";
  }
  // The file's own name too.
  const fs::path named = root_ / "in\n\x01.csv";
  testkit::writeFileBytes(named, "year,month,cuft\n92,13,1\n");
  Outcome o = exec({"import", "gas", named.string()});
  EXPECT_EQ(o.err, root_.string() + "/in\\n\\x01.csv:2: month: not a month from 1 to 12\n");
  o = exec({"import", "gas", "nowhere\n.csv"});
  EXPECT_EQ(o.err, "housetallybook: nowhere\\n.csv: No such file or directory\n");
}

// Rows whose fields are all empty or blank, as spreadsheets write after
// the last row, are skipped as empty lines are; a four-digit year is taken
// as its last two digits. The lines of later problems still count them.
TEST_F(ImportMessagesTest, BlankRowsSkippedAndFourDigitYearsTaken) {
  Outcome o = import("gas",
                     ",,,\n"
                     "year,month,amt,cuft\n"
                     "1992,1,1.00,1\n"
                     ",,,\n"
                     "   \n"
                     "2005,2,2.00,2\n"
                     "\"\",\"\", ,\t\r\n"
                     "05,3,3.00,3\n"
                     ",,,\n,,,\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "3 bills added to GAS.DAT\n");
  EXPECT_EQ(exec({"export", "gas"}).out,
            "year,month,amt,bud,cuft\n"
            "05,2,2.00,0.00,2.00\n"
            "05,3,3.00,0.00,3.00\n"
            "92,1,1.00,0.00,1.00\n");
  o = import("gas", "year,month,cuft\n , , \n,,\n1992,13,1\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, csvFile_.string() + ":4: month: not a month from 1 to 12\n");
}

// A byte-order mark that a pipe gives in two reads, its first byte alone,
// is a mark still: the header after it is read as it is.
TEST_F(ImportMessagesTest, MarkSplitAcrossTwoReadsOfAPipe) {
  const fs::path fifo = root_ / "in.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int out = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(out, 0);
    const std::string parts[] = {"\xEF",
                                 "\xBB\xBF"
                                 "year,month,cuft\n92,1,1\n"};
    for (const std::string& part : parts) {
      EXPECT_EQ(::write(out, part.data(), part.size()), static_cast<ssize_t>(part.size()));
      // The next part only once the program has read this one (or is gone).
      int waiting = 0;
      pollfd p{out, 0, 0};
      while (::ioctl(out, FIONREAD, &waiting) == 0 && waiting > 0 && ::poll(&p, 1, 0) == 0)
        std::this_thread::yield();
    }
    ::close(out);
  });
  deadline_ = 20;
  Outcome o = exec({"import", "gas", "-"}, false, fifo);
  writer.join();
  ::signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1 bill added to GAS.DAT\n");
}

// A standard input that is closed is said to be so, before anything else
// takes its descriptor.
TEST_F(ImportMessagesTest, ClosedStandardInputIsSaidToBeClosed) {
  const fs::path err = root_ / "err.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(e, 2);
    ::close(e);
    ::close(0);
    testkit::becomeProgram(testkit::programUnderTest(), {"import", "gas", "-"}, data_);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(testkit::fileBytes(err),
            "housetallybook: standard input is closed; nothing to import\n");
  EXPECT_TRUE(fs::is_empty(data_)) << "nothing created";
}

}  // namespace
