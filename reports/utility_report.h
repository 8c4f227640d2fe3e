// The utility yearly reports: one procedure for the five, each told by its
// layout (the printed sections) and what it reads, shows and adds up.
//
// A report's fields show its values, numbered by the report: the year and
// page, the current bill's fields, the column totals and the closing
// figures. Totals keep their true value; one larger than its format prints
// as asterisks, and the figures computed from it stay right.
#pragma once

#include <span>

#include "records/records.h"
#include "reports/year_scan.h"
#include "runtime/printing/report.h"

namespace proc {

// A value the detail line shows: a field of the current bill (of a record
// buffer, which lives for the whole run).
struct BillValue {
  template <int D, int P>
  constexpr BillValue(int v, rt::Dec<D, P>& field) : value(v), units(&field.units()), places(P) {}
  int value;
  const int64_t* units;
  int places;
};

// A column total: the bill's value added into the total.
struct ColumnTotal {
  int total;
  int from;
};

// A closing figure: a value divided, to the places of the figure.
struct Figure {
  int value;
  int from;
  int divisor;
  int places;
};

struct UtilityReport {
  rt::Key key;  // the order of the report: year first
  D3_0* year;   // the bill's year field
  const rt::ReportDesc& report;
  const rt::SectionDesc* groupHeader = nullptr;  // none
  const rt::SectionDesc& detail;
  const rt::SectionDesc* totals = nullptr;  // none: the totals print in the closing section
  const rt::SectionDesc& closing;
  int yearValue;
  int valueCount;
  std::span<const BillValue> shown;
  std::span<const ColumnTotal> summed;
  int costValue;  // the bills' cost (billCost), added up
  std::span<const Figure> figures;
};

// Prints the report of GLO.YEAR's bills: the page header, a line per bill,
// the totals and the closing block, the page footer. Ctrl-Esc typed meanwhile
// ends the page with its footer and returns; other keys are swallowed.
void runUtilityReport(const UtilityReport& r, YearReading reading = YearReading::kByKey);

// The five reports, as their procedures run them.
UtilityReport teleReport();
UtilityReport waterReport();
UtilityReport gasReport();
UtilityReport electReport();
UtilityReport cableReport();

}  // namespace proc
