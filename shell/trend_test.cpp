// housetallybook trend, run as the program itself: each utility's figures
// against bills worked out by hand, the table, CSV and JSON, the figures
// against the reports and the summary, and its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "records/program_test_support.h"
#include "records/records.h"
#include "runtime/store/directory_lock.h"
#include "runtime/store/env.h"
#include "testkit/files.h"
#include "testkit/program.h"

namespace {

using ::testing::HasSubstr;
using testkit::Outcome;
namespace fs = std::filesystem;

class TrendTest : public testkit::ProgramTest {
 protected:
  TrendTest() { deadline_ = 10; }

  void import(const std::string& utility, const std::string& csv) {
    testkit::writeFileBytes(root_ / "in.csv", csv);
    Outcome o = exec({"import", utility, (root_ / "in.csv").string(), "--allow-duplicates"});
    ASSERT_EQ(o.status, 0) << o.err;
  }
  // The output of a run that must succeed, with nothing on standard error.
  std::string out(const std::vector<std::string>& args) {
    Outcome o = exec(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    return o.out;
  }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}
std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) out.push_back(f);
  if (!line.empty() && line.back() == ',') out.push_back("");
  return out;
}

// Each utility's bills and the figures worked out by hand, as CSV: a year
// of one bill, two bills in one month, a negative bill, a year whose use
// adds up to zero (no cost per unit), the change from the year before.
TEST_F(TrendTest, EachUtilitysFiguresAsWorkedOutByHand) {
  struct Case {
    const char* utility;
    const char* bills;
    const char* figures;
  };
  const Case kCases[] = {
      {"gas",
       "year,month,amt,bud,cuft\n"
       "91,11,10.50,12,5\n"
       "92,1,20,15,6\n92,1,-5,0,3\n92,2,30.25,15,7\n"
       "93,4,1,0,5\n93,5,2,0,-5\n"
       "95,3,60,20,8\n",
       "year,bills,cost,use,cost_per_unit,cost_per_day,cost_per_month,cost_change_percent,"
       "use_change_percent,costliest_month,budget,cost_less_budget\n"
       // 10.50 / 12 = 0.875: half up.
       "91,1,10.50,5.00,2.1000,0.03,0.88,,,11,12.00,-1.50\n"
       // 45.25 / 16 = 2.828125; January is 20 - 5.
       "92,3,45.25,16.00,2.8281,0.12,3.77,331.0,220.0,2,30.00,15.25\n"
       // No gas used in all: no cost per unit.
       "93,2,3.00,0.00,,0.01,0.25,-93.4,-100.0,5,0.00,3.00\n"
       // From a year of no use: no change of use.
       "95,1,60.00,8.00,7.5000,0.16,5.00,1900.0,,3,20.00,40.00\n"},
      {"elec", "year,month,amt,kw,load\n92,3,33.33,100,9\n92,4,66.67,200.5,0\n93,1,-4,10,0\n",
       "year,bills,cost,use,cost_per_unit,cost_per_day,cost_per_month,cost_change_percent,"
       "use_change_percent,costliest_month\n"
       "92,2,100.00,300.5,0.3328,0.27,8.33,,,4\n"
       "93,1,-4.00,10.0,-0.4000,-0.01,-0.33,-104.0,-96.7,1\n"},
      {"water", "year,month,wamt,samt,tamt,cuft\n92,1,10,5,3,7\n92,2,0,0,3,-7\n93,1,10,4,3,6\n",
       "year,bills,cost,use,cost_per_unit,cost_per_day,cost_per_month,cost_change_percent,"
       "use_change_percent,costliest_month,water,sewer,trash\n"
       // Trash is in the cost, not in a unit's: (10 + 4) / 6.
       "92,2,21.00,0,,0.06,1.75,,,1,10.00,5.00,6.00\n"
       "93,1,17.00,6,2.3333,0.05,1.42,-19.0,,1,10.00,4.00,3.00\n"},
      {"phone",
       "year,month,amtl1,l1ldin,l1ldout,amtl2,l2ldin,l2ldout\n"
       "92,1,20,1.50,2.50,10,.25,.75\n"
       "93,2,5,-5,0,0,0,0\n",
       "year,bills,cost,cost_per_day,cost_per_month,cost_change_percent,costliest_month,"
       "line_1,line_2,long_distance_percent\n"
       "92,1,35.00,0.10,2.92,,1,24.00,11.00,14.3\n"
       // A cost of zero: no share of it.
       "93,1,0.00,0.00,0.00,-100.0,2,0.00,0.00,\n"},
      {"cable", "year,month,bamt,pamt1,pamt2\n92,5,30,10,5.55\n92,7,30,10,5.55\n",
       "year,bills,cost,cost_per_day,cost_per_month,cost_change_percent,costliest_month,basic,"
       "premium\n"
       // Two months of the same cost: the first.
       "92,2,91.10,0.25,7.59,,5,60.00,31.10\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.utility);
    import(c.utility, c.bills);
    EXPECT_EQ(out({"trend", c.utility, "--csv"}), c.figures);
  }
}

TEST_F(TrendTest, TableJsonAndTheYearsChosen) {
  import("gas",
         "year,month,amt,bud,cuft\n91,11,10.50,12,5\n92,1,20,15,6\n92,1,-5,0,3\n"
         "92,2,30.25,15,7\n93,4,1,0,5\n93,5,2,0,-5\n95,3,60,20,8\n");
  const std::string table = out({"trend", "gas"});
  EXPECT_EQ(table,
            "gas bills by year, cost in $, use in cubic feet\n"
            "\n"
            "year  bills   cost  cu ft  $/cu ft  $/day  $/month   cost %   use %  top\n"
            "  91      1  10.50   5.00   2.1000   0.03     0.88                   Nov\n"
            "  92      3  45.25  16.00   2.8281   0.12     3.77   +331.0  +220.0  Feb\n"
            "  93      2   3.00   0.00            0.01     0.25    -93.4  -100.0  May\n"
            "  95      1  60.00   8.00   7.5000   0.16     5.00  +1900.0          Mar\n"
            "\n"
            "cost %, use %: change from the year before; top: the costliest month\n");
  // The change of the first year shown is from the year before it, shown
  // or not; null where there is none.
  EXPECT_EQ(out({"trend", "gas", "--json", "--from", "92", "--to", "93"}),
            "[\n"
            "  {\"year\": \"92\", \"bills\": \"3\", \"cost\": \"45.25\", \"use\": \"16.00\", "
            "\"cost_per_unit\": \"2.8281\", \"cost_per_day\": \"0.12\", \"cost_per_month\": "
            "\"3.77\", \"cost_change_percent\": \"331.0\", \"use_change_percent\": \"220.0\", "
            "\"costliest_month\": \"2\", \"budget\": \"30.00\", \"cost_less_budget\": \"15.25\"},\n"
            "  {\"year\": \"93\", \"bills\": \"2\", \"cost\": \"3.00\", \"use\": \"0.00\", "
            "\"cost_per_unit\": null, \"cost_per_day\": \"0.01\", \"cost_per_month\": \"0.25\", "
            "\"cost_change_percent\": \"-93.4\", \"use_change_percent\": \"-100.0\", "
            "\"costliest_month\": \"5\", \"budget\": \"0.00\", \"cost_less_budget\": \"3.00\"}\n"
            "]\n");
  // Years without bills in the range: an empty table, not a failure.
  EXPECT_EQ(out({"trend", "gas", "--from", "96"}),
            "gas bills by year, cost in $, use in cubic feet\n\nno bills from 96 to 99\n");
  EXPECT_EQ(out({"trend", "gas", "--json", "--to", "90"}), "[]\n");
  EXPECT_EQ(lines(out({"trend", "gas", "--csv", "--from", "94", "--to", "95"})).size(), 2u);
  EXPECT_EQ(out({"trend", "all", "--csv", "--from", "92", "--to", "93"}),
            "year,phone,water,gas,elec,cable,total\n"
            "92,0.00,0.00,45.25,0.00,0.00,45.25\n"
            "93,0.00,0.00,3.00,0.00,0.00,3.00\n");
}

// A bill of a year the two digits cannot name (a file written by another
// program) is counted in no year, and said so.
TEST_F(TrendTest, BillsOfAYearOutsideTheTwoDigitsAreLeftOutAndNamed) {
  import("gas", "year,month,amt,cuft\n92,1,10,1\n");
  ASSERT_NO_FATAL_FAILURE(filetest::addGasBillsOutsideTheYears(data_.string()));
  Outcome o = exec({"trend", "gas", "--csv"});
  EXPECT_EQ(o.status, 0);
  EXPECT_THAT(o.out, HasSubstr("\n92,1,10.00,"));
  EXPECT_EQ(lines(o.out).size(), 2u);
  EXPECT_EQ(o.err, "housetallybook: 2 gas bills of a year outside 00 to 99 not counted\n");
}

// Large figures (ten thousand bills a year at the forms' largest amounts)
// still make a table of 80 columns.
TEST_F(TrendTest, TableFitsEightyColumns) {
  std::string csv = "year,month,amt,bud,cuft\n";
  for (int y = 1; y <= 3; ++y)
    for (int i = 0; i < 10000; ++i)
      csv += std::to_string(y) + "," + std::to_string(i % 12 + 1) + "," +
             (y == 2 ? "-999.99" : "999.99") + ",999.99,0.01\n";
  import("gas", csv);
  for (const char* u : {"gas", "all"}) {
    const std::vector<std::string> table = lines(out({"trend", u}));
    ASSERT_GE(table.size(), 6u) << u;
    for (const std::string& l : table) EXPECT_LE(l.size(), 80u) << u << ": " << l;
  }
}

// A utility's entry in the summary's JSON, its yearly figure first:
// "gas": {"yearly": "1.00", "monthly": ... (appended: GCC 12 warns wrongly
// about some chains of +).
std::string summaryOf(const std::string& name, const std::string& yearly,
                      const std::string& monthly = "", const std::string& daily = "") {
  std::string s = "\"";
  s.append(name).append("\": {\"yearly\": \"").append(yearly).append("\"");
  if (!monthly.empty()) {
    s.append(", \"monthly\": \"").append(monthly).append("\", \"daily\": \"");
    s.append(daily).append("\"}");
  }
  return s;
}

// Every year's figures are those of the utility's report and of the yearly
// summary for that year.
TEST_F(TrendTest, FiguresAreTheReportsAndTheSummarys) {
  import("gas", "year,month,amt,bud,cuft\n91,1,100.01,1,1\n91,1,7.77,1,2\n92,3,55.55,1,1\n");
  import("elec", "year,month,amt,kw\n91,2,12.34,1\n93,12,999.99,1\n93,11,0.07,2\n");
  import("phone", "year,month,amtl1,l2ldout\n92,6,1.01,2.02\n93,1,40,0.01\n");
  import("water", "year,month,wamt,samt,tamt,cuft\n91,1,1,2,3,4\n92,1,8.88,0,0.05,1\n");
  import("cable", "year,month,bamt,pamt1,pamt2\n91,4,33.33,0,0.01\n93,4,1,2,3\n");
  const std::vector<std::string> all = lines(out({"trend", "all", "--csv"}));
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], "year,phone,water,gas,elec,cable,total");
  const char* const names[] = {"phone", "water", "gas", "elec", "cable", "total"};
  for (size_t r = 1; r < all.size(); ++r) {
    const std::vector<std::string> row = csvFields(all[r]);
    ASSERT_EQ(row.size(), 7u) << all[r];
    const std::string& year = row[0];
    SCOPED_TRACE(year);
    const std::string summary = out({"summary", year, "--json"});
    for (size_t u = 0; u < 6; ++u) EXPECT_THAT(summary, HasSubstr(summaryOf(names[u], row[u + 1])));
    // Each utility's own trend for the year: its cost, per day and per
    // month as the summary and its report give them.
    for (size_t u = 0; u < 5; ++u) {
      const std::vector<std::string> trend =
          lines(out({"trend", names[u], "--csv", "--from", year, "--to", year}));
      if (trend.size() < 2) {
        EXPECT_EQ(row[u + 1], "0.00") << names[u];
        continue;
      }
      const std::vector<std::string> header = csvFields(trend[0]), f = csvFields(trend[1]);
      auto field = [&](const std::string& name) {
        for (size_t i = 0; i < header.size(); ++i)
          if (header[i] == name) return f[i];
        ADD_FAILURE() << "no column " << name;
        return std::string();
      };
      EXPECT_EQ(field("cost"), row[u + 1]) << names[u];
      EXPECT_THAT(summary, HasSubstr(summaryOf(names[u], field("cost"), field("cost_per_month"),
                                               field("cost_per_day"))));
      // The report's closing lines: "Total Cost For Gas For '92 Was: $12.34",
      // "That's $0.03 A Day ...", "Average Monthly Cost: $1.03".
      int closing = 0;
      for (std::string l : lines(out({"report", names[u], year}))) {
        // As the reports print money: "$1,000.06".
        std::erase(l, '\r');
        std::erase(l, ',');
        auto ends = [&](const std::string& tail) {
          return l.size() >= tail.size() &&
                 l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (l.find("Total Cost For") != l.npos) closing += ends(" $" + field("cost"));
        if (l.find("That's") != l.npos)
          closing += l.find(" $" + field("cost_per_day") + " ") != l.npos;
        if (l.find("Average Monthly Cost:") != l.npos)
          closing += ends(" $" + field("cost_per_month"));
      }
      EXPECT_EQ(closing, 3) << names[u];
    }
  }
}

TEST_F(TrendTest, RefusesBadUsageAnEmptyUtilityAndAnotherCopysLock) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const Case kNoBillFiles[] = {
      {{"trend"}, 2, "usage: housetallybook trend UTILITY|all"},
      {{"trend", "oil"}, 2, "no utility 'oil': gas, elec, phone, water, cable or all"},
      {{"trend", "gas", "--from", "1850"},
       2,
       "the year is two digits (92) or four from 1900 to 2099 (1992), not '1850'"},
      {{"trend", "gas", "--to", "x"},
       2,
       "the year is two digits (92) or four from 1900 to 2099 (1992), not 'x'"},
      {{"trend", "gas", "--from", "95", "--to", "93"}, 2, "--from 95 is after --to 93"},
      {{"trend", "gas", "--from", "1992", "--to", "2005"},
       2,
       "--from 92 is after --to 05 (the years run 00 to 99)"},
      {{"trend", "gas", "--csv", "--json"}, 2, "--csv and --json: one or the other"},
      {{"trend", "gas", "--svg"}, 2, "unknown option '--svg'"},
      {{"trend", "gas"}, 1, "housetallybook: no bill files in this directory\n"},
  };
  for (const Case& c : kNoBillFiles) {
    SCOPED_TRACE(c.args.back());
    Outcome o = exec(c.args);
    EXPECT_EQ(o.status, c.status);
    testkit::expectWritten(o, "", c.err);
  }
  EXPECT_TRUE(fs::is_empty(data_)) << "nothing created";

  import("elec", "year,month,amt,kw\n92,1,1,1\n");
  for (const char* u : {"gas", "phone", "water", "cable"}) {
    Outcome o = exec({"trend", u, "--csv"});
    EXPECT_EQ(o.status, 1) << u;
    testkit::expectWritten(o, "", "housetallybook: no " + std::string(u) + " bills\n");
  }
  EXPECT_EQ(exec({"trend", "all"}).status, 0);

  const auto before = testkit::fileContents(data_);
  rt::DirectoryLock lock;
  ASSERT_EQ(lock.acquire(rt::Env::posix(), data_.string()), 0);
  for (const char* u : {"elec", "all"}) {
    Outcome o = exec({"trend", u});
    EXPECT_EQ(o.status, 1);
    testkit::expectWritten(o, "",
                           "housetallybook: another copy of the program is using this directory\n");
  }
  EXPECT_TRUE(testkit::fileContents(data_) == before) << "a file was changed";
}

}  // namespace
