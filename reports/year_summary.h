// The adding-up of the yearly summary: a year's costs of the five utilities.
#pragma once

#include <array>
#include <string_view>

#include "records/records.h"
#include "reports/year_scan.h"
#include "runtime/base/decimal.h"
#include "runtime/base/text.h"

namespace proc {

struct CostFigures {
  rt::Decimal yearly, monthly, daily;
};

// The utilities in the order they are added up and shown, as the summary
// names them: each utility's summary slot (records/records.h) is its place.
inline constexpr std::array<std::string_view, 5> kSummaryUtilities = {
    "Phone Bills", "Water Bills", "Gas Bills", "Elec Bills", "Cable Bills"};

// A slot's name begins with its utility's label: "Elec Bills", "elec".
constexpr bool summaryNamesFit() {
  if (kSummaryUtilities.size() != kUtilityCount) return false;
  for (const UtilityRecord& u : kUtilities) {
    const std::string_view name = kSummaryUtilities[static_cast<size_t>(u.summarySlot)];
    if (name.size() <= u.label.size() || name[u.label.size()] != ' ') return false;
    for (size_t i = 0; i < u.label.size(); ++i)
      if (rt::lowered(name[i]) != u.label[i]) return false;
  }
  return true;
}
static_assert(summaryNamesFit());

// The utility of each summary slot.
inline constexpr auto kSummaryOrder = [] {
  std::array<const UtilityRecord*, kUtilityCount> order{};
  for (const UtilityRecord& u : kUtilities) order[static_cast<size_t>(u.summarySlot)] = &u;
  return order;
}();

struct YearSummary {
  std::array<CostFigures, kSummaryUtilities.size()> utility;  // in summary order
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
