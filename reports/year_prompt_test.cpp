// The year prompts of the utility reports, run in-process on scripted keys.
#include "reports/year_prompt.h"

#include <string>
#include <vector>

#include "reports/procedures.h"
#include "reports/report_test_support.h"
#include "runtime/platform/keys.h"
#include "testkit/screen_text.h"

namespace {

using namespace rt::key;
using testkit::cp437Text;

struct Prompt {
  const char* name;
  void (*run)();
  const char* title;  // the first words its report prints
  bool longShadow;    // the shadow column reaches row 15
};
const Prompt kPrompts[] = {
    {"phone", proc::PICK_TYEAR, "Telephone Report For '", true},
    {"water", proc::PICK_WYEAR, "Water Report For '", true},
    {"gas", proc::PICK_GYEAR, "Natural Gas Report For '", false},
    {"electric", proc::PICK_EYEAR, "Electric Report For '", false},
    {"cable", proc::PICK_CYEAR, "Cable Report For '", false},
};

class YearPromptTest : public report_test::ReportTest {
 protected:
  // How many reports the printer received, by their leading titles.
  static int reports(const std::string& printed, const std::string& title) {
    int n = 0;
    for (size_t at = 0; (at = printed.find(title, at)) != std::string::npos; at += title.size())
      ++n;
    return n;
  }
};

TEST_F(YearPromptTest, WindowAndShadowOfEachPrompt) {
  for (const Prompt& p : kPrompts) {
    SCOPED_TRACE(p.name);
    run(p.run, {kEsc});
    const rt::Screen& s = terminal_.atKeys.at(0);
    EXPECT_EQ(cp437Text(s, 10, 13, 1), "\xC9");
    EXPECT_EQ(cp437Text(s, 10, 14, 53), std::string(53, '\xCD'));
    EXPECT_EQ(cp437Text(s, 10, 67, 1), "\xBB");
    EXPECT_EQ(cp437Text(s, 14, 13, 55), "\xC8" + std::string(53, '\xCD') + "\xBC");
    EXPECT_EQ(cp437Text(s, 12, 13, 1), "\xBA");
    EXPECT_EQ(cp437Text(s, 12, 20, 41), "Please Enter The Year For This Report:  0");
    EXPECT_EQ(s.at(10, 13).attr, 0x30);
    EXPECT_EQ(s.at(11, 30).attr, 0x3F);
    EXPECT_EQ(s.at(12, 20).attr, 0x3F);
    EXPECT_EQ(s.at(13, 30).attr, 0x30);
    // The year, red on cyan, shows reversed while it is edited.
    EXPECT_EQ(s.at(12, 59).attr, rt::reverse(0x34));
    EXPECT_EQ(s.at(12, 60).attr, rt::reverse(0x34));
    EXPECT_FALSE(s.cursorShown());
    // The shadow: the column keeps what lies beneath, the row is blank.
    for (int r = 11; r <= 14; ++r) {
      EXPECT_EQ(s.at(r, 68).ch, under_.at(r, 68).ch) << r;
      EXPECT_EQ(s.at(r, 68).attr, 0x08) << r;
    }
    EXPECT_EQ(cp437Text(s, 15, 14, 54), std::string(54, ' '));
    EXPECT_EQ(s.at(15, 40).attr, 0x08);
    if (p.longShadow) {
      EXPECT_EQ(s.at(15, 68).ch, under_.at(15, 68).ch);
    } else {
      EXPECT_EQ(s.at(15, 68).ch, ' ');
    }
    EXPECT_EQ(s.at(15, 68).attr, 0x08);
    // The two corners beside the shadow are left as they were.
    EXPECT_EQ(s.at(10, 68), under_.at(10, 68));
    EXPECT_EQ(s.at(15, 13), under_.at(15, 13));
    EXPECT_EQ(screen(), under_) << "closing the prompt puts back what was under it";
    EXPECT_EQ(takePrinted(), "");
  }
}

TEST_F(YearPromptTest, EachPromptPrintsItsReportAndWaitsForTheNextYear) {
  for (const Prompt& p : kPrompts) {
    SCOPED_TRACE(p.name);
    GLO.ACTION = kNone;
    run(p.run, {'9', '1', kEnter, kEnter, '8', '7', kEnter, kEsc});
    const std::string printed = takePrinted();
    EXPECT_EQ(reports(printed, std::string(p.title) + "91"), 2);
    EXPECT_EQ(reports(printed, std::string(p.title) + "87"), 1);
    // After a report the year is current again, showing the year printed.
    ASSERT_EQ(terminal_.atKeys.size(), 8u);
    EXPECT_EQ(cp437Text(terminal_.atKeys[3], 12, 59, 2), "91");
    EXPECT_EQ(GLO.YEAR.value(), rt::Decimal(87));
    EXPECT_EQ(GLO.ACTION, kChange);
    EXPECT_EQ(screen(), under_);
  }
}

struct Case {
  const char* what;
  std::vector<int> keys;
  int reports;  // of 92, or of the year typed
  int beeps;
};

TEST_F(YearPromptTest, KeysOfThePrompt) {
  const Case cases[] = {
      {"Ctrl-Enter prints at once with the year as typed", {'9', '2', kCtrlEnter, kEsc}, 1, 0},
      {"Ctrl-Esc closes at once", {'9', '2', kCtrlEsc}, 0, 0},
      {"the first Esc undoes the typing, the second closes", {'9', '2', kEsc, kEsc}, 0, 0},
      // A refusal shows solid blocks until a key, which is then handled.
      {"0 is refused and editing stays in the year", {'0', kEnter, '9', '2', kEnter, kEsc}, 1, 1},
      {"an empty year is refused, by Ctrl-Enter too", {kEnter, kCtrlEnter, kCtrlEsc}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLO.YEAR = 0;
    run(proc::PICK_GYEAR, c.keys);
    EXPECT_EQ(reports(takePrinted(), "Natural Gas Report For '92"), c.reports);
    EXPECT_EQ(terminal_.beeps, c.beeps);
    EXPECT_EQ(screen(), under_);
  }
}

TEST_F(YearPromptTest, ACancelledRequestClosesWithoutPrinting) {
  GLO.ACTION = kDelete;
  run(proc::PICK_EYEAR, {'9', '1', kEnter});
  EXPECT_EQ(GLO.ACTION, kNone);
  EXPECT_EQ(takePrinted(), "");
}

// Ctrl-Esc typed while a report prints stops the report, not the prompt.
TEST_F(YearPromptTest, CtrlEscWhilePrintingStopsTheReportOnly) {
  GAS.YEARE = 91, GAS.MONTH = 1, GAS.AMT = report_test::cents(1000);
  GAS.add();
  terminal_.typedAhead = true;
  run(proc::PICK_GYEAR, {'9', '1', kEnter, kCtrlEsc, 'x', kEsc});
  const std::string printed = takePrinted();
  EXPECT_EQ(reports(printed, "Natural Gas Report For '91"), 1);
  EXPECT_EQ(printed.find("Total Cost"), std::string::npos) << "the report went on";
  EXPECT_EQ(printed.substr(printed.size() - 2), "\f\r") << "the page is ended";
  // The keys after Ctrl-Esc are the prompt's again: Esc closes it.
}

}  // namespace
