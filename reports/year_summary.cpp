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
  while (bills.next()) {
    if (progress) progress->bill(++count);
    total = total + billCost(cost);
  }
  return total;
}

}  // namespace

YearSummary addUpYear(rt::Decimal year, SummaryProgress* progress, YearReading reading) {
  const rt::Decimal totals[] = {
      addUp(0, PHO.DATE, PHO.YEARE, year, progress, reading),
      addUp(1, WAT.DATE, WAT.YEARE, year, progress, reading),
      addUp(2, GAS.DATE, GAS.YEARE, year, progress, reading),
      addUp(3, ELE.DATE, ELE.YEARE, year, progress, reading),
      addUp(4, CAB.YR, CAB.YEARE, year, progress, reading),
  };
  YearSummary s;
  rt::Decimal grand;
  for (size_t i = 0; i < s.utility.size(); ++i) {
    s.utility[i] = figures(totals[i]);
    grand = grand + s.utility[i].yearly;
  }
  s.grand = figures(grand);
  return s;
}

}  // namespace proc
