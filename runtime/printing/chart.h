// Bar charts of figures: drawn as text for a terminal (at most 80 columns
// and 24 rows) or written as a standalone SVG picture.
//
// A chart is a row of places (the months of a year, or years), each with a
// bar per series (one, or two when a year is set beside another). A place
// without a figure is an empty place: it keeps its label and draws no bar.
// Bars stand on a zero baseline, proportional to their values; a negative
// value hangs below it. The value axis has a few round ticks (1, 2 or 5
// times a power of ten).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/base/decimal.h"

namespace rt {

struct ChartSeries {
  std::string name;                            // "92"; "" for the only series of years
  std::vector<std::optional<Decimal>> values;  // one per place; empty: no figure
  std::string summary;                         // shown in the legend: "total $1,234.56"
};

struct Chart {
  std::string title;                    // "Gas cost by month, 92"
  std::vector<std::string> labels;      // under the bars: "Jan", "92"
  std::vector<std::string> longLabels;  // in words: "January" (labels when empty)
  std::vector<ChartSeries> series;      // one or two, each with a value per label
  int places = 2;                       // of the values shown
  bool money = true;                    // values in dollars: "$1,234.50"
  std::string note;                     // after the legend: "change +12.2%"
  std::string empty = "no bills";       // an empty place, in words
};

// A value as the chart writes it: "$1,234.50", "-$3.10", "1,200.5" at
// `places` places (rounded half away from zero).
std::string chartValue(Decimal value, int places, bool money);

// The value axis: from `low` to `high` in `count` steps of `step`, every
// figure of the chart between low and high, zero among the ticks.
struct ChartAxis {
  int places = 0;    // of the units below
  int64_t step = 0;  // at `places` places
  int64_t low = 0, high = 0;
  int count() const { return static_cast<int>((high - low) / step); }
};
// The axis for the chart's values, at most `maxSteps` steps (2 or more).
ChartAxis chartAxis(const Chart& chart, int maxSteps);
// A tick of the axis (`units` at its places) as written beside it: with
// the places its step needs, "$250", "$0.05", "12.5".
std::string chartTick(const ChartAxis& axis, int64_t units, bool money);

struct TextChartStyle {
  bool utf8 = true;     // eighth blocks and box lines; else ASCII '#' and '='
  bool colour = false;  // ANSI colours for the bars
};
// The chart as lines of text, each ending in '\n'. "" with the reason in
// *why when its places do not fit in 80 columns.
std::string chartText(const Chart& chart, TextChartStyle style, std::string* why);
// How many places of the chart fit in 80 columns, beside its ticks: as many
// or more with fewer places of the same values.
int chartTextPlaces(const Chart& chart);

// The chart as a standalone SVG document: the same bytes for the same chart.
std::string chartSvg(const Chart& chart);

}  // namespace rt
