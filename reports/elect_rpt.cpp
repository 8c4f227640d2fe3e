// ELECT_RPT: the electric report of a year, from ELEC.DAT in ELE:DATE order.
// Its totals print in the closing section.
#include "records/formats.h"
#include "reports/common_sections.h"
#include "reports/procedures.h"
#include "reports/utility_report.h"

namespace proc {
namespace {

using fmt::DEC5_2;
using fmt::DEC6_1;
using fmt::DEC6_2;
using fmt::DEC9_1;
using fmt::MONEY7;
using fmt::MONEY9;
using fmt::NUM2;
using P = rt::PrintPiece;

// clang-format off
enum Value {
  // As in the cable report, the slots link the tables and kValues must stay last. kKwPerDay is an
  // extra figure that comes from the usage rather than the cost.
  kYear, kPage,
  kMonth, kAmt, kKw, kLoad,  // the bill
  kTAmt, kTKw,               // the totals
  kCost, kPerDay, kMonthly, kKwPerDay, kValues
};

constexpr P kHeaderPieces[] = {
    {1, 30, "Electric Report For '"}, {1, 51, NUM2, kYear},
    {2, 30, "_______________________"},
    {3, 20, "Month"}, {3, 32, "Amount"}, {3, 47, "KWHours"}, {3, 58, "Load"},
    {4, 20, "_____"}, {4, 31, "_______"}, {4, 47, "_______"}, {4, 58, "____"},
};
// Last columns again: the year at 51 ends at 52, and "Load" at 58 ends at 61.
constexpr rt::SectionDesc kHeader{"LF CR t1 LF CR t2 LF LF LF CR t3 LF CR t4 CR LF CR",
                                  {52, 52, 61, 61}, kHeaderPieces};

constexpr P kDetailPieces[] = {
    {1, 21, NUM2, kMonth}, {1, 31, MONEY7, kAmt}, {1, 47, DEC6_1, kKw}, {1, 58, DEC5_2, kLoad},
};
// The load starts at 58 and is five wide, which gives 62, one column beyond its heading.
constexpr rt::SectionDesc kDetail{"t1 CR LF CR", {62}, kDetailPieces};

constexpr P kClosingPieces[] = {
    {1, 31, "_________"}, {1, 47, "_________"},
    {2, 31, MONEY9, kTAmt}, {2, 47, DEC9_1, kTKw},
    {3, 17, "Total Cost For Electricity For '"}, {3, 49, NUM2, kYear}, {3, 52, "Was:"},
    {3, 57, MONEY9, kCost},
    {4, 22, "That's"}, {4, 29, MONEY7, kPerDay}, {4, 37, "A Day For This Service!"},
    {5, 27, "Average Monthly Cost:"}, {5, 49, MONEY7, kMonthly},
    {6, 25, "Average KWH Per Day Was :"}, {6, 51, DEC6_2, kKwPerDay},
};
constexpr rt::SectionDesc kClosing{
    "t1 LF CR t2 LF LF LF CR t3 LF CR t4 LF CR t5 LF CR t6 CR LF CR",
    {55, 55, 65, 59, 55, 56}, kClosingPieces};

static_assert(rt::validSection(kHeader) && rt::validSection(kDetail) &&
              rt::validSection(kClosing));

// The shared footer is instantiated with this report's own kPage, so the page number is read from
// this enum's slot.
constexpr rt::ReportDesc kReport{55, &kHeader, &pageFooter<kPage>, kPage};

constexpr BillValue kShown[] = {
    {kMonth, ELE.MONTH},
    {kAmt, ELE.AMT},
    {kKw, ELE.KW},
    {kLoad, ELE.LOAD},
};
// The load is printed per bill but has no total, so it is missing here.
constexpr ColumnTotal kSummed[] = {{kTAmt, kAmt}, {kTKw, kKw}};
// The daily figure divides the total of the amounts and the monthly one the cost; these agree
// because AMT is the one field of an electric bill that counts as cost. A usage of 7300.0 over the
// year gives 20.00 a day.
constexpr Figure kFigures[] = {
    {kPerDay, kTAmt, 365, 2}, {kMonthly, kCost, 12, 2}, {kKwPerDay, kTKw, 365, 2},
};
// clang-format on

}  // namespace

// Reading by DATE puts the months in order however the bills were entered. There is no group
// header and no totals section, so those members are left out.
UtilityReport electReport() {
  return {.key = ELE.DATE,
          .year = &ELE.YEARE,
          .report = kReport,
          .detail = kDetail,
          .closing = kClosing,
          .yearValue = kYear,
          .valueCount = kValues,
          .shown = kShown,
          .summed = kSummed,
          .costValue = kCost,
          .figures = kFigures};
}

void ELECT_RPT() { runUtilityReport(electReport()); }

}  // namespace proc
