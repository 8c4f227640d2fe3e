// The year of every command that takes one (export --year, report YEAR,
// summary YEAR): two digits, as the program keeps it, or four, of which it
// keeps the last two; anything else refused with both forms named.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "testkit/files.h"
#include "testkit/program.h"

namespace {

using ::testing::HasSubstr;
using testkit::Outcome;

class YearArgumentsTest : public testkit::ProgramTest {
 protected:
  // Gas bills of 1992 and 2005.
  void SetUp() override {
    testkit::writeFileBytes(root_ / "in.csv", "year,month,amt,cuft\n92,1,10.00,1\n05,2,20.00,2\n");
    Outcome o = exec({"import", "gas", (root_ / "in.csv").string()});
    ASSERT_EQ(o.status, 0) << o.err;
  }
};

// A year of four digits does what its last two do; the summary takes 00,
// as its year field on the screen does.
TEST_F(YearArgumentsTest, FourDigitsDoWhatTheLastTwoDo) {
  const std::vector<std::string> kPairs[][2] = {
      {{"export", "gas", "--year", "1992"}, {"export", "gas", "--year", "92"}},
      {{"export", "gas", "--year=2005"}, {"export", "gas", "--year", "05"}},
      {{"report", "gas", "1992"}, {"report", "gas", "92"}},
      {{"report", "gas", "2005"}, {"report", "gas", "5"}},
      {{"summary", "1992"}, {"summary", "92"}},
      {{"summary", "--json", "2005"}, {"summary", "--json", "05"}},
      {{"summary", "2000"}, {"summary", "00"}},
      {{"summary", "1900", "--json"}, {"summary", "0", "--json"}},
      {{"trend", "gas", "--from", "1992", "--to=1999"},
       {"trend", "gas", "--from", "92", "--to", "99"}},
      {{"chart", "gas", "1992", "--vs", "1991"}, {"chart", "gas", "92", "--vs", "91"}},
  };
  for (const auto& [four, two] : kPairs) {
    SCOPED_TRACE(four[0] + " " + four.back());
    Outcome a = exec(four), b = exec(two);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.err, "");
    EXPECT_NE(a.out, "");
    EXPECT_EQ(a.out, b.out);
  }
  EXPECT_EQ(exec({"export", "gas", "--year", "2005"}).out,
            "year,month,amt,bud,cuft\n05,2,20.00,0.00,2.00\n");
  EXPECT_THAT(exec({"summary", "00", "--json"}).out, HasSubstr("\"year\": \"00\""));
}

// Any other year is bad usage, status 2, with the forms a year takes; a
// report's year is not 0, as its year prompt refuses 0.
TEST_F(YearArgumentsTest, OtherYearsAreRefusedNamingBothForms) {
  const std::string forms = "the year is two digits (92) or four from 1900 to 2099 (1992), not ";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case kCases[] = {
      {{"export", "gas", "--year", "1850"}, "export: " + forms + "'1850'"},
      {{"export", "gas", "--year", "2100"}, "export: " + forms + "'2100'"},
      {{"export", "gas", "--year", "192"}, "export: " + forms + "'192'"},
      {{"export", "gas", "--year", "-5"}, "export: " + forms + "'-5'"},
      {{"report", "gas", "19920"}, "report: " + forms + "'19920'"},
      {{"report", "gas", "92a"}, "report: " + forms + "'92a'"},
      {{"report", "gas", "00"}, "report: a report's year is 1 to 99, not '00'"},
      {{"report", "gas", "2000"}, "report: a report's year is 1 to 99, not '2000'"},
      {{"summary", "1899"}, "summary: " + forms + "'1899'"},
      {{"summary", "ninety-two"}, "summary: " + forms + "'ninety-two'"},
      {{"summary", "9\n2"}, "summary: " + forms + "'9\\n2'"},
  };
  const auto before = testkit::fileContents(data_);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    Outcome o = exec(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_THAT(o.err, HasSubstr("housetallybook " + c.message + "\n"));
    EXPECT_TRUE(testkit::fileContents(data_) == before) << "a file was changed";
  }
}

}  // namespace
