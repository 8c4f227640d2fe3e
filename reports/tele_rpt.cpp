// TELE_RPT: the phone report of a year, from PHONE.DAT in PHO:DATE order.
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
  // Each name is a slot in the array of values that the printed pieces read. The bill slots are
  // overwritten for each bill, while the totals get their sums only after the last one. kValues
  // must stay last, since it sizes the array.
  kYear, kPage, kMonth,
  kAmtL1, kL1LdIn, kL1LdOut, kAmtL2, kL2LdIn, kL2LdOut,  // the bill
  kTAmtL1, kTL1LdIn, kTL1LdOut, kTAmtL2, kTL2LdIn, kTL2LdOut,  // their totals
  kCost, kPerDay, kMonthly, kValues
};

constexpr P kHeaderPieces[] = {
    {1, 29, "Telephone Report For '"}, {1, 51, NUM2, kYear},
    {2, 29, "________________________"},
    {3, 7, "Month"}, {3, 15, "Line 1"}, {3, 25, "Line 1"}, {3, 36, "Line 1"},
    {3, 47, "Line 2"}, {3, 57, "Line 2"}, {3, 68, "Line 2"},
    {4, 15, "Local"}, {4, 25, "In State"}, {4, 36, "Out State"},
    {4, 47, "Local"}, {4, 57, "In State"}, {4, 68, "Out State"},
    {5, 7, "-----"}, {5, 15, "-------"}, {5, 25, "-------"}, {5, 36, "-------"},
    {5, 47, "-------"}, {5, 57, "-------"}, {5, 68, "-------"},
};
// Each number is the last column its text line reaches: the year starts at 51 and is two wide, so
// t1 ends at 52. The three LFs after t2 leave two blank lines.
constexpr rt::SectionDesc kHeader{
    "LF CR t1 LF CR t2 LF LF LF CR t3 LF CR t4 LF CR t5 CR LF CR", {52, 52, 73, 76, 74},
    kHeaderPieces};

constexpr P kDetailPieces[] = {
    {1, 8, NUM2, kMonth},      {1, 15, MONEY7, kAmtL1}, {1, 25, MONEY7, kL1LdIn},
    {1, 36, MONEY7, kL1LdOut}, {1, 47, MONEY7, kAmtL2}, {1, 57, MONEY7, kL2LdIn},
    {1, 68, MONEY7, kL2LdOut},
};
constexpr rt::SectionDesc kDetail{"t1 CR LF CR", {74}, kDetailPieces};

// The totals are two characters wider than the bills' amounts and start two columns further left,
// so the right edges meet: 15 to 21 in the detail line, 13 to 21 here.
constexpr P kTotalsPieces[] = {
    {1, 15, "-------"}, {1, 25, "-------"}, {1, 36, "-------"},
    {1, 47, "-------"}, {1, 57, "-------"}, {1, 68, "-------"},
    {2, 13, MONEY9, kTAmtL1},   {2, 23, MONEY9, kTL1LdIn}, {2, 34, MONEY9, kTL1LdOut},
    {2, 45, MONEY9, kTAmtL2},   {2, 55, MONEY9, kTL2LdIn}, {2, 66, MONEY9, kTL2LdOut},
};
constexpr rt::SectionDesc kTotals{"t1 LF CR t2 CR LF CR", {74, 74}, kTotalsPieces};

constexpr P kClosingPieces[] = {
    {1, 20, "Total Cost For Phone For '"}, {1, 46, NUM2, kYear}, {1, 49, "Was:"},
    {1, 54, MONEY9, kCost},
    {2, 22, "That's"}, {2, 29, MONEY7, kPerDay}, {2, 37, "A Day For This Service!"},
    {3, 27, "Average Monthly Cost:"}, {3, 49, MONEY7, kMonthly},
};
constexpr rt::SectionDesc kClosing{"LF CR t1 LF CR t2 LF CR t3 CR LF CR", {62, 59, 55},
                                   kClosingPieces};

// The footer has no text: the page ends with a form feed.
constexpr rt::SectionDesc kFooter{"CR LF LF CR FF CR"};

static_assert(rt::validSection(kHeader) &&
              rt::validSection(kDetail) && rt::validSection(kTotals) &&
              rt::validSection(kClosing) && rt::validSection(kFooter));

// A page holds twelve bills with the totals and the closing block.
constexpr rt::ReportDesc kReport{18, &kHeader, &kFooter, kPage};

// An entry keeps the address of a field in the PHO buffer, not its value, so one table serves
// every bill as the buffer is refilled.
constexpr BillValue kShown[] = {
    {kMonth, PHO.MONTH},
    {kAmtL1, PHO.AMTL1},
    {kL1LdIn, PHO.L1LDIN},
    {kL1LdOut, PHO.L1LDOUT},
    {kAmtL2, PHO.AMTL2},
    {kL2LdIn, PHO.L2LDIN},
    {kL2LdOut, PHO.L2LDOUT},
};
// The month is shown but not summed. The yearly cost is built from these totals, so a charge left
// out here would be missing from kCost too.
constexpr ColumnTotal kSummed[] = {
    {kTAmtL1, kAmtL1}, {kTL1LdIn, kL1LdIn}, {kTL1LdOut, kL1LdOut},
    {kTAmtL2, kAmtL2}, {kTL2LdIn, kL2LdIn}, {kTL2LdOut, kL2LdOut},
};
// The divisors are fixed, however many bills the year has: a cost of 149.50 gives 0.41 a day and
// 12.46 a month.
constexpr Figure kFigures[] = {{kPerDay, kCost, 365, 2}, {kMonthly, kCost, 12, 2}};

// clang-format on

}  // namespace

// The result refers to the constants above instead of copying them; they have static storage, so
// they outlive it.
UtilityReport teleReport() {
  return {.key = PHO.DATE,
          .year = &PHO.YEARE,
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

void TELE_RPT() { runUtilityReport(teleReport()); }

}  // namespace proc
