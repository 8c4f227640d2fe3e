// CABLE_RPT: the cable TV report of a year, from CABLE.DAT in CAB:YR order:
// a year's bills in the order they were entered.
#include "records/formats.h"
#include "reports/common_sections.h"
#include "reports/procedures.h"
#include "reports/utility_report.h"

namespace proc {
namespace {

using fmt::MONEY7;
using fmt::MONEY9;
using fmt::NUM2;
using P = rt::PrintPiece;

// clang-format off
enum Value {
  // Slot numbers that tie the tables below together: a piece prints a slot, kShown, kSummed and
  // kFigures name the slots they fill or read. kValues must stay last, since it is handed over as
  // the slot count.
  kYear, kPage,
  kMonth, kBamt, kPamt1, kPamt2,  // the bill
  kTBamt, kTPamt1, kTPamt2,       // their totals
  kCost, kPerDay, kMonthly, kValues
};

// A piece gives its line, its column and a text, or a format with the slot to print. The line
// number is the t number in the layout string of the section.
constexpr P kHeaderPieces[] = {
    {1, 31, "Cable Report For '"}, {1, 49, NUM2, kYear},
    {2, 31, "____________________"},
    {3, 22, "Month"}, {3, 31, "Basic"}, {3, 42, "Premium"}, {3, 53, "Premium"},
    {4, 31, "Service"}, {4, 42, "# 1"}, {4, 53, "# 2"},
    {5, 22, "_____"}, {5, 31, "_______"}, {5, 42, "_______"}, {5, 53, "_______"},
};
constexpr rt::SectionDesc kHeader{"LF CR t1 LF CR t2 LF LF CR t3 LF CR t4 LF CR t5 CR LF CR",
                                  {50, 50, 59, 55, 59}, kHeaderPieces};

constexpr P kDetailPieces[] = {
    {1, 23, NUM2, kMonth}, {1, 31, MONEY7, kBamt}, {1, 42, MONEY7, kPamt1},
    {1, 53, MONEY7, kPamt2},
};
constexpr rt::SectionDesc kDetail{"t1 CR LF CR", {59}, kDetailPieces};

// Totals start two columns left of the amounts because they are two wider, so both end in the same
// column: 29 to 37 under 31 to 37.
constexpr P kTotalsPieces[] = {
    {1, 29, "_________"}, {1, 40, "_________"}, {1, 51, "_________"},
    {2, 29, MONEY9, kTBamt}, {2, 40, MONEY9, kTPamt1}, {2, 51, MONEY9, kTPamt2},
};
constexpr rt::SectionDesc kTotals{"t1 LF CR t2 CR LF CR", {59, 59}, kTotalsPieces};

constexpr P kClosingPieces[] = {
    {1, 18, "Total Cost For Cable TV For '"}, {1, 47, NUM2, kYear}, {1, 50, "was:"},
    {1, 55, MONEY9, kCost},
    {2, 22, "That's"}, {2, 29, MONEY7, kPerDay}, {2, 37, "A Day For This Service!"},
    {3, 27, "Average Monthly Cost:"}, {3, 49, MONEY7, kMonthly},
};
constexpr rt::SectionDesc kClosing{"LF LF CR t1 LF CR t2 LF CR t3 CR LF CR", {63, 59, 55},
                                   kClosingPieces};

static_assert(rt::validSection(kHeader) &&
              rt::validSection(kDetail) && rt::validSection(kTotals) &&
              rt::validSection(kClosing));

// kPage appears twice, as the footer's template argument and as the last member, and both must
// name the same slot.
constexpr rt::ReportDesc kReport{55, &kHeader, &pageFooter<kPage>, kPage};

// In this file MN is the month field and MONTH is a key, the reverse of the other four.
constexpr BillValue kShown[] = {
    {kMonth, CAB.MN},
    {kBamt, CAB.BAMT},
    {kPamt1, CAB.PAMT1},
    {kPamt2, CAB.PAMT2},
};
constexpr ColumnTotal kSummed[] = {{kTBamt, kBamt}, {kTPamt1, kPamt1}, {kTPamt2, kPamt2}};
// Result slot, dividend slot, divisor: a cost of 438.00 gives 1.20 a day and 36.50 a month. The
// divisors are fixed, so a year with few bills is still spread over 365 days and 12 months.
constexpr Figure kFigures[] = {{kPerDay, kCost, 365, 2}, {kMonthly, kCost, 12, 2}};
// clang-format on

}  // namespace

// Designated initializers must follow the order in which UtilityReport declares its members.
UtilityReport cableReport() {
  return {.key = CAB.YR,
          .year = &CAB.YEARE,
          .report = kReport,
          .groupHeader = &kGroupHeader,
          .detail = kDetail,
          .totals = &kTotals,
          .closing = kClosing,
          .yearValue = kYear,
          .valueCount = kValues,
          .shown = kShown,
          .summed = kSummed,
          .costValue = kCost,
          .figures = kFigures};
}

void CABLE_RPT() { runUtilityReport(cableReport()); }

}  // namespace proc
