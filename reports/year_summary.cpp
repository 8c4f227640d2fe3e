#include "reports/year_summary.h"

#include "records/records.h"
#include "reports/year_scan.h"

namespace proc {
namespace {

CostFigures figures(rt::Decimal yearly) {
  return {yearly.rounded(2), (yearly / rt::Decimal(12)).rounded(2),
          (yearly / rt::Decimal(365)).rounded(2)};
}

// A utility's yearly total: `cost` of each of its bills of the year.
template <typename Cost>
rt::Decimal addUp(int index, const rt::Key& key, D3_0& yearField, rt::Decimal year,
                  SummaryProgress* progress, Cost cost) {
  if (progress) progress->utility(index);
  rt::Decimal total;
  int count = 0;
  YearScan bills(key, yearField, year);
  while (bills.next()) {
    if (progress) progress->bill(++count);
    total = total + cost();
  }
  return total;
}

}  // namespace

YearSummary addUpYear(rt::Decimal year, SummaryProgress* progress) {
  const rt::Decimal totals[] = {
      addUp(0, PHO.DATE, PHO.YEARE, year, progress,
            [] {
              return PHO.AMTL1 + PHO.L1LDIN + PHO.L1LDOUT + PHO.AMTL2 + PHO.L2LDIN + PHO.L2LDOUT;
            }),
      // The water used is no cost.
      addUp(1, WAT.DATE, WAT.YEARE, year, progress, [] { return WAT.WAMT + WAT.SAMT + WAT.TAMT; }),
      // The amounts billed; the budget is no cost.
      addUp(2, GAS.DATE, GAS.YEARE, year, progress, [] { return GAS.AMT.value(); }),
      addUp(3, ELE.DATE, ELE.YEARE, year, progress, [] { return ELE.AMT.value(); }),
      addUp(4, CAB.YR, CAB.YEARE, year, progress, [] { return CAB.BAMT + CAB.PAMT1 + CAB.PAMT2; }),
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
