// The adding-up of the yearly summary: a year's costs of the five utilities.
#pragma once

#include <array>
#include <string_view>

#include "reports/year_scan.h"
#include "runtime/base/decimal.h"

namespace proc {

struct CostFigures {
  rt::Decimal yearly, monthly, daily;
};

// The utilities in the order they are added up and shown.
inline constexpr std::array<std::string_view, 5> kSummaryUtilities = {
    "Phone Bills", "Water Bills", "Gas Bills", "Elec Bills", "Cable Bills"};

struct YearSummary {
  std::array<CostFigures, 5> utility;  // phone, water, gas, electric, cable
  CostFigures grand;
};

// What the adding-up shows as it goes: a utility begun, a bill taken (its
// count so far in the utility).
struct SummaryProgress {
  virtual void utility(int index) = 0;
  virtual void bill(int count) = 0;

 protected:
  ~SummaryProgress() = default;
};

// Reads the five files for the bills of `year` and adds up their costs. The
// monthly and daily figures are the yearly total / 12 and / 365, to the cent.
YearSummary addUpYear(rt::Decimal year, SummaryProgress* progress = nullptr,
                      YearReading reading = YearReading::kByKey);

// Prints the summary of GLO.YEAR's figures on the printer, as the summary
// procedure prints it.
void printYearSummary(const YearSummary& sum);

}  // namespace proc
