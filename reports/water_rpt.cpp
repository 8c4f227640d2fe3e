// WATER_RPT: the water, sewer and trash report of a year, from WATER.DAT in
// WAT:DATE order.
#include "records/formats.h"
#include "reports/common_sections.h"
#include "reports/procedures.h"
#include "reports/utility_report.h"

namespace proc {
namespace {

using fmt::MONEY5;
using fmt::MONEY7;
using fmt::MONEY9;
using fmt::NUM2;
using fmt::NUM3;
using P = rt::PrintPiece;

// clang-format off
enum Value {
  kYear, kPage,
  kMonth, kWamt, kCuft, kSamt, kTamt,  // the bill
  kTWamt, kTCuft, kTSamt, kTTamt,      // their totals
  kCost, kPerDay, kMonthly, kValues
};

constexpr P kHeaderPieces[] = {
    {1, 31, "Water Report For '"}, {1, 49, NUM2, kYear},
    {2, 31, "____________________"},
    {3, 13, "Month"}, {3, 24, "Water"}, {3, 35, "Cubic"}, {3, 50, "Sewer"}, {3, 64, "Trash"},
    {4, 35, "Feet"},
    {5, 13, "-----"}, {5, 22, "-------"}, {5, 35, "-----"}, {5, 48, "-------"}, {5, 62, "-------"},
};
constexpr rt::SectionDesc kHeader{
    "LF CR t1 LF CR t2 LF LF LF CR t3 LF CR t4 LF CR t5 CR LF CR", {50, 50, 68, 38, 68},
    kHeaderPieces};

constexpr P kDetailPieces[] = {
    {1, 13, NUM2, kMonth}, {1, 22, MONEY7, kWamt}, {1, 36, NUM2, kCuft},
    {1, 48, MONEY7, kSamt}, {1, 62, MONEY7, kTamt},
};
constexpr rt::SectionDesc kDetail{"t1 CR LF CR", {68}, kDetailPieces};

// Right edges follow the detail line: cubic feet take 36 to 37 there and 35 to 37 here. The trash
// total stays seven wide, so it turns to asterisks sooner than the water and sewer totals, though
// kTTamt itself keeps its true value.
constexpr P kTotalsPieces[] = {
    {1, 20, "---------"}, {1, 35, "---"}, {1, 46, "---------"}, {1, 62, "-------"},
    {2, 20, MONEY9, kTWamt}, {2, 35, NUM3, kTCuft}, {2, 46, MONEY9, kTSamt},
    {2, 62, MONEY7, kTTamt},
};
constexpr rt::SectionDesc kTotals{"t1 LF CR t2 CR LF CR", {68, 68}, kTotalsPieces};

constexpr P kClosingPieces[] = {
    {1, 14, "Total Cost For Water/Sewer/Trash For '"}, {1, 52, NUM2, kYear}, {1, 55, "Was:"},
    {1, 60, MONEY9, kCost},
    {2, 23, "That's"}, {2, 30, MONEY5, kPerDay}, {2, 36, "a Day For This Service!"},
    {3, 27, "Average Monthly Cost:"}, {3, 49, MONEY7, kMonthly},
};
// The totals section already ends at the start of a fresh line, so the two leading LFs leave two
// blank lines before t1.
constexpr rt::SectionDesc kClosing{"LF LF CR t1 LF CR t2 LF CR t3 CR LF CR", {68, 58, 55},
                                   kClosingPieces};

static_assert(rt::validSection(kHeader) &&
              rt::validSection(kDetail) && rt::validSection(kTotals) &&
              rt::validSection(kClosing));

// The footer template takes the slot number of the page, because each report numbers its values in
// its own way.
constexpr rt::ReportDesc kReport{54, &kHeader, &pageFooter<kPage>, kPage};

// The decimal places come from each field's type, so a quantity and amounts of money can share the
// table.
constexpr BillValue kShown[] = {
    {kMonth, WAT.MONTH},
    {kWamt, WAT.WAMT},
    {kCuft, WAT.CUFT},
    {kSamt, WAT.SAMT},
    {kTamt, WAT.TAMT},
};
// Cubic feet get a column total like the charges, but costOf adds into kCost only the totals whose
// source is one of the record's cost fields.
constexpr ColumnTotal kSummed[] = {
    {kTWamt, kWamt}, {kTCuft, kCuft}, {kTSamt, kSamt}, {kTTamt, kTamt},
};
// Both figures start from the rounded cost: 28.00 gives 0.08 a day and 2.33 a month.
constexpr Figure kFigures[] = {{kPerDay, kCost, 365, 2}, {kMonthly, kCost, 12, 2}};
// clang-format on

}  // namespace

UtilityReport waterReport() {
  return {.key = WAT.DATE,
          .year = &WAT.YEARE,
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

// GLO.YEAR must hold the year before the call. A year without bills still prints the headers, the
// totals and the closing block.
void WATER_RPT() { runUtilityReport(waterReport()); }

}  // namespace proc
