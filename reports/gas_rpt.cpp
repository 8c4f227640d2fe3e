// GAS_RPT: the natural gas report of a year, from GAS.DAT in GAS:DATE order.
#include "records/formats.h"
#include "reports/common_sections.h"
#include "reports/procedures.h"
#include "reports/utility_report.h"

namespace proc {
namespace {

using fmt::DEC6_2;
using fmt::DEC8_2;
using fmt::MONEY7;
using fmt::MONEY9;
using fmt::NUM2;
using P = rt::PrintPiece;

// clang-format off
enum Value {
  // Each enumerator is a slot number shared by the print pieces and the tables below. kValues must
  // stay last, since it is passed as the slot count.
  kYear, kPage,
  kMonth, kAmt, kBud, kCuft,  // the bill
  kTAmt, kTBud, kTCuft,       // their totals
  kCost, kPerDay, kBudPerDay, kMonthly, kValues
};

constexpr P kHeaderPieces[] = {
    {1, 28, "Natural Gas Report For '"}, {1, 52, NUM2, kYear},
    {2, 28, "__________________________"},
    {3, 22, "Month"}, {3, 31, "Cost"}, {3, 43, "Budget"}, {3, 56, "Cubic"},
    {4, 31, "Amount"}, {4, 43, "Amount"}, {4, 56, "Feet"},
    {5, 22, "_____"}, {5, 31, "_______"}, {5, 43, "_______"}, {5, 56, "______"},
};
// Each width is the last column its line reaches: in t1 the two-digit year starts at column 52, so
// 53.
constexpr rt::SectionDesc kHeader{
    "LF CR t1 LF CR t2 LF LF LF CR t3 LF CR t4 LF CR t5 CR LF CR", {53, 53, 60, 59, 61},
    kHeaderPieces};

constexpr P kDetailPieces[] = {
    {1, 23, NUM2, kMonth}, {1, 31, MONEY7, kAmt}, {1, 43, MONEY7, kBud}, {1, 56, DEC6_2, kCuft},
};
constexpr rt::SectionDesc kDetail{"t1 CR LF CR", {61}, kDetailPieces};

// Totals start two columns left of the bills' figures so that both end together: 29 + 9 - 1 and 31
// + 7 - 1 are both 37.
constexpr P kTotalsPieces[] = {
    {1, 29, "_________"}, {1, 41, "_________"}, {1, 54, "________"},
    {2, 29, MONEY9, kTAmt}, {2, 41, MONEY9, kTBud}, {2, 54, DEC8_2, kTCuft},
};
constexpr rt::SectionDesc kTotals{"t1 LF CR t2 CR LF CR", {61, 61}, kTotalsPieces};

constexpr P kClosingPieces[] = {
    {1, 21, "Total Cost For Gas For '"}, {1, 45, NUM2, kYear}, {1, 48, "Was:"},
    {1, 53, MONEY9, kCost},
    {2, 22, "That's"}, {2, 29, MONEY7, kPerDay}, {2, 37, "A Day For This Service!"},
    {3, 27, "The Budget Was"}, {3, 42, MONEY7, kBudPerDay}, {3, 50, "A Day."},
    {4, 27, "Average Monthly Cost:"}, {4, 49, MONEY7, kMonthly},
};
constexpr rt::SectionDesc kClosing{"LF CR t1 LF CR t2 LF CR t3 LF CR t4 CR LF CR",
                                   {61, 59, 55, 55}, kClosingPieces};

// A layout that breaks the section rules stops the build instead of misprinting.
static_assert(rt::validSection(kHeader) &&
              rt::validSection(kDetail) && rt::validSection(kTotals) &&
              rt::validSection(kClosing));

constexpr rt::ReportDesc kReport{54, &kHeader, &pageFooter<kPage>, kPage};

constexpr BillValue kShown[] = {
    {kMonth, GAS.MONTH},
    {kAmt, GAS.AMT},
    {kBud, GAS.BUD},
    {kCuft, GAS.CUFT},
};
// Each pair is the total's slot, then the bill slot added into it.
constexpr ColumnTotal kSummed[] = {{kTAmt, kAmt}, {kTBud, kBud}, {kTCuft, kCuft}};
// Result slot, source slot, divisor, places. The divisors are fixed however many bills the year
// has: a single bill of 12,000.00 gives 32.88 a day, and its 1,000.00 a month overflows MONEY7
// into asterisks.
constexpr Figure kFigures[] = {
    {kPerDay, kTAmt, 365, 2}, {kBudPerDay, kTBud, 365, 2}, {kMonthly, kCost, 12, 2},
};
// clang-format on

}  // namespace

UtilityReport gasReport() {
  return {.key = GAS.DATE,
          .year = &GAS.YEARE,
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

// GLO.YEAR must already hold the year, as it does when PICK_GYEAR's prompt runs this.
void GAS_RPT() { runUtilityReport(gasReport()); }

}  // namespace proc
