/*
 * Adds up a year's bills of the five utilities and derives the monthly and daily costs. addUpYear
 * takes the utilities in summary order, and addUp runs a YearScan for each, which leaves one bill
 * at a time in the record buffer for billCost. A null progress is skipped.
 */
#include "reports/year_summary.h"

#include "records/records.h"
#include "reports/year_scan.h"

namespace proc {
namespace {

CostFigures figures(rt::Decimal yearly) {
  return {yearly.rounded(2), (yearly / rt::Decimal(12)).rounded(2),
          (yearly / rt::Decimal(365)).rounded(2)};
}

// A utility's yearly total: the cost of each of its bills of the year.
rt::Decimal addUp(int index, const rt::Key& key, D3_0& yearField, rt::Decimal year,
                  SummaryProgress* progress, YearReading reading) {
  if (progress) progress->utility(index);
  rt::Decimal total;
  int count = 0;
  const std::vector<CostField> cost = costFields(*key.file);
  YearScan bills(key, yearField, year, reading);
  bills.forEach([&] {
    if (progress) progress->bill(++count);
    total = total + billCost(cost);
    return true;
  });
  return total;
}

}  // namespace

YearSummary addUpYear(rt::Decimal year, SummaryProgress* progress, YearReading reading) {
  YearSummary s;
  rt::Decimal grand;
  for (size_t i = 0; i < s.utility.size(); ++i) {
    const UtilityRecord& u = *kSummaryOrder[i];
    s.utility[i] =
        figures(addUp(static_cast<int>(i), *u.summaryKey, *u.year, year, progress, reading));
    // Adds the figure already rounded to the cent, so the grand total agrees with the utilities'
    // yearly figures.
    grand = grand + s.utility[i].yearly;
  }
  s.grand = figures(grand);
  return s;
}

}  // namespace proc
