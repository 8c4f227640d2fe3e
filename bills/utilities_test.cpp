/*
 * Runs formRefusals on a cut-down gas form, with good and bad values placed in the shared GAS
 * buffer, and compares the fields and reasons it returns.
 */
#include "bills/utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/formats.h"
#include "records/records.h"

namespace {

// A form over the gas bills that edits the year, the month and the amount,
// not the budget or the gas used: those are held to the record's
// declaration (five and three digits before the point), the others to the
// form's rules.
TEST(FormRefusals, FieldsTheFormDoesNotEditAreHeldToTheDeclaration) {
  using namespace rt::layout;
  using proc::Role;
  // GAS.BUD and GAS.CUFT are left out on purpose, which sends them through the declaration check.
  const std::vector<proc::FormField> table = {
      {Role::kStart, stop(row(9), col(56))},
      {Role::kYear, entry(row(11), col(42), fmt::NUM2, kRequired), GAS.YEARE},
      {Role::kMonth, entry(row(12), col(42), fmt::NUM2, kRequired), GAS.MONTH},
      {Role::kValue, entry(row(13), col(42), fmt::MONEY7), GAS.AMT},
      {Role::kPrompt, pause(row(17), col(26), proc::kAcceptPrompt)},
      {Role::kStore, stop(row(17), col(56))},
      {Role::kDelete, pause(row(17), col(56))},
  };
  // An empty screen will do, since formRefusals reads only the form's table and file.
  const rt::ScreenDesc screen{};
  const proc::BillForm form{
      .screen = screen, .table = table, .file = GAS, .messageRow = 9, .messageCol = 26};
  struct Case {
    const char* name;
    int64_t budget, used, amount, month;
    std::vector<std::pair<const int64_t*, std::string>> want;
  };
  const std::string budgetTooLong =
      "more digits than the record holds: at most 5 digits before the point";
  // Values are in units: an amount of 100000 is 1000.00, one digit too many for MONEY7, while
  // 99999 is 999.99 and fits. The last case wants the month before the amount because refusals
  // follow the order of the form's table.
  const Case cases[] = {
      {"all within", 9999999, 99999, 99999, 12, {}},
      {"the budget too long", 10000000, 0, 100, 1, {{&GAS.BUD.units(), budgetTooLong}}},
      {"negative too", -10000000, 0, 100, 1, {{&GAS.BUD.units(), budgetTooLong}}},
      {"the gas used too long",
       0,
       100000,
       100,
       1,
       {{&GAS.CUFT.units(),
         "more digits than the record holds: at most 3 digits before the point"}}},
      {"the amount as the form has it",
       0,
       0,
       100000,
       13,
       {{&GAS.MONTH.units(), "not a month from 1 to 12"},
        {&GAS.AMT.units(), "more digits than the form takes: at most 3 digits before the point"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is shared by the cases, so each starts from a cleared one. Year 92 is valid
    // throughout and adds no refusal.
    GAS.clear();
    GAS.YEARE.units() = 92;
    GAS.MONTH.units() = c.month;
    GAS.AMT.units() = c.amount;
    GAS.BUD.units() = c.budget;
    GAS.CUFT.units() = c.used;
    std::vector<std::pair<const int64_t*, std::string>> got;
    // Copied into pairs, which EXPECT_EQ can compare; the pointers match by address, so the right
    // field must be named, not just an equal value.
    for (const proc::Refusal& r : proc::formRefusals(form)) got.push_back({r.units, r.reason});
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
