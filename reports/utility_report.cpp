#include "reports/utility_report.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "reports/year_scan.h"
#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"

namespace proc {
namespace {

// The keyboard check between sections: true when Ctrl-Esc was typed; every
// other key typed meanwhile is swallowed.
bool stopAsked() {
  rt::Console& con = rt::Console::get();
  // Keys typed after Ctrl-Esc stay waiting for the next reader.
  while (con.keyWaiting())
    if (con.readKey() == rt::key::kCtrlEsc) return true;
  return false;
}

// The bills' cost: the sum of the totals of the columns that show a cost
// field (costFields).
rt::Decimal costOf(const UtilityReport& r, const std::vector<rt::Decimal>& values) {
  const std::vector<CostField> fields = costFields(*r.key.file);
  rt::Decimal cost;
  // Columns are matched with cost fields by the address of their units, so a total of anything
  // else adds nothing.
  for (const ColumnTotal& t : r.summed)
    for (const BillValue& v : r.shown)
      if (v.value == t.from && std::any_of(fields.begin(), fields.end(),
                                           [&](const CostField& f) { return f.units == v.units; }))
        cost = cost + values[t.total];
  return cost;
}

}  // namespace

void runUtilityReport(const UtilityReport& r, YearReading reading) {
  std::vector<rt::Decimal> values(static_cast<size_t>(r.valueCount));
  const rt::Section detail(r.detail), closing(r.closing);
  std::optional<rt::Section> groupHeader, totals;
  if (r.groupHeader) groupHeader.emplace(*r.groupHeader);
  if (r.totals) totals.emplace(*r.totals);

  rt::sendCarriageReturn();
  YearScan bills(r.key, *r.year, GLO.YEAR, reading);
  values[r.yearValue] = GLO.YEAR;
  rt::Report report(r.report, values, &GLO.PAGE, &GLO.LINE);
  auto printed = [&](const rt::Section& s) {
    report.print(s);
    if (!stopAsked()) return true;
    report.close();
    return false;
  };
  // The report opens once the year's first bill is read (or found to be
  // none), before its line.
  bool opened = false;
  auto open = [&] {
    opened = true;
    report.open();
    return !groupHeader || printed(*groupHeader);
  };
  // A column's total is kept in units of its values' places (a bill's
  // value of a column always has its field's), and becomes the total's
  // value once the bills are read: the same sum, added without rescaling.
  std::vector<int64_t> sums(r.summed.size(), 0);
  bool added = false;
  const bool whole = bills.forEach([&] {
    if (!opened && !open()) return false;
    for (const BillValue& v : r.shown) values[v.value] = rt::Decimal::fromUnits(*v.units, v.places);
    if (!printed(detail)) return false;
    for (size_t i = 0; i < r.summed.size(); ++i) sums[i] += values[r.summed[i].from].units();
    added = true;
    return true;
  });
  if (!whole || (!opened && !open())) return;
  if (added)
    for (size_t i = 0; i < r.summed.size(); ++i) {
      const ColumnTotal& t = r.summed[i];
      values[t.total] = values[t.total] + rt::Decimal::fromUnits(sums[i], values[t.from].places());
    }
  if (totals && !printed(*totals)) return;

  values[r.costValue] = costOf(r, values).rounded(2);
  for (const Figure& f : r.figures)
    values[f.value] = (values[f.from] / rt::Decimal(f.divisor)).rounded(f.places);
  if (!printed(closing)) return;
  report.close();
}

}  // namespace proc
