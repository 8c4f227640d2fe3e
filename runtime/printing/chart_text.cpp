// A chart drawn as text for a terminal, within 80 columns and 24 rows:
//
//   Gas cost by month, 92                          the title, a blank line
//
//   $300 ┤       ▄▄▄                               up to 16 rows of bars, the
//        │  ▆▆▆  ███                               ticks on the rows whose top
//   $150 ┤  ███  ███                               edge is their value
//        │  ███  ███
//     $0 └───────────                              the axis: the lowest tick
//           Jan  Feb                               the labels
//                                                  a blank line
//   92 total $450.00                               the legend
//
// A UTF-8 terminal draws a bar's top in eighths of a row (U+2581..U+2588);
// ASCII draws whole rows of '#'. A second series is drawn in its own colour,
// or without colour with another character ('░', or '=' in ASCII), in whole
// rows, so that the chart reads in print too.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "runtime/printing/chart.h"

namespace rt {
namespace {

constexpr int kWidth = 80;
constexpr int kPlotRows = 16;
constexpr int kMaxSteps = 5;

// The colours of the series' bars: blue and yellow.
constexpr const char* kColours[] = {"\x1b[34m", "\x1b[33m"};
constexpr const char* kReset = "\x1b[0m";

// The lower eighths U+2581..U+2588, by eighths (index 0 unused).
constexpr const char* kLower[] = {"", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};

// The widths of a place: each series' bar and the gap after them, the bar
// starting `gap / 2` columns in.
struct Spacing {
  int bar, gap;
};
constexpr Spacing kOneSeries[] = {{3, 2}, {3, 1}, {2, 1}, {1, 1}, {1, 0}};
constexpr Spacing kTwoSeries[] = {{2, 1}, {1, 1}, {1, 0}};

// A cell of the bars: its glyph and its series (-1: blank).
struct Cell {
  const char* glyph = " ";
  int series = -1;
};

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// (a * b + c / 2) / c for nonnegative a, b and positive c, without overflow.
int64_t scaled(int64_t a, int64_t b, int64_t c) {
  const __int128 q = (static_cast<__int128>(a) * b * 2 + c) / (static_cast<__int128>(c) * 2);
  return static_cast<int64_t>(q);
}

// The swatch of a series in the legend.
std::string swatch(int series, TextChartStyle style) {
  const char* glyph =
      style.utf8 ? (series == 0 || style.colour ? "█" : "░") : (series == 0 ? "#" : "=");
  std::string s = std::string(glyph) + glyph;
  return style.colour ? kColours[series] + s + kReset : s;
}

// The ticks as written beside the axis, from the top; *width gets the
// widest.
std::vector<std::string> tickTexts(const Chart& chart, const ChartAxis& axis, size_t* width) {
  std::vector<std::string> ticks;
  *width = 0;
  for (int k = 0; k <= axis.count(); ++k) {
    ticks.push_back(chartTick(axis, axis.high - k * axis.step, chart.money));
    *width = std::max(*width, ticks.back().size());
  }
  return ticks;
}

// The columns for the bars, beside the ticks and the axis; they begin a
// column after the axis.
int plotColumns(size_t tickWidth) { return kWidth - static_cast<int>(tickWidth) - 3; }

}  // namespace

int chartTextPlaces(const Chart& chart) {
  size_t tickWidth = 0;
  tickTexts(chart, chartAxis(chart, kMaxSteps), &tickWidth);
  return plotColumns(tickWidth) / static_cast<int>(chart.series.size());
}

std::string chartText(const Chart& chart, TextChartStyle style, std::string* why) {
  const int places = static_cast<int>(chart.labels.size());
  const int count = static_cast<int>(chart.series.size());
  const ChartAxis axis = chartAxis(chart, kMaxSteps);
  const int steps = axis.count();
  const int perStep = kPlotRows / steps;
  const int rows = steps * perStep;
  const int zeroRow = static_cast<int>(axis.high / axis.step) * perStep;  // rows above zero

  size_t tickWidth = 0;
  const std::vector<std::string> ticks = tickTexts(chart, axis, &tickWidth);
  const int plotWidth = plotColumns(tickWidth);

  const Spacing* spacing = nullptr;
  for (const Spacing& s :
       count > 1 ? std::span<const Spacing>(kTwoSeries) : std::span<const Spacing>(kOneSeries))
    if (!spacing && places * (s.bar * count + s.gap) <= plotWidth) spacing = &s;
  if (!spacing) {
    *why = std::to_string(places) + " bars do not fit in " + std::to_string(kWidth) +
           " columns: at most " + std::to_string(plotWidth / count);
    return "";
  }
  const int group = spacing->bar * count + spacing->gap;
  const int offset = spacing->gap / 2;

  std::vector<std::vector<Cell>> cells(rows, std::vector<Cell>(1 + places * group));
  for (int j = 0; j < count; ++j) {
    const bool eighths = style.utf8 && (j == 0 || style.colour);
    const char* whole = style.utf8 ? (eighths ? "█" : "░") : (j == 0 ? "#" : "=");
    for (int i = 0; i < places; ++i) {
      const std::optional<Decimal>& value = chart.series[j].values[i];
      if (!value) continue;
      const int64_t v = value->rounded(chart.places).units();
      // The bar's length in eighths of a row, or in whole rows.
      const int64_t length = scaled(magnitude(v), eighths ? 8 * perStep : perStep, axis.step);
      const int full = static_cast<int>(eighths ? length / 8 : length);
      const int part = static_cast<int>(eighths ? length % 8 : 0);
      const char* partial = nullptr;
      if (part > 0 && v > 0) partial = kLower[part];
      // Hanging below the baseline, a top-aligned eighth, half or whole row.
      if (part > 0 && v < 0) partial = part <= 2 ? "▔" : part <= 5 ? "▀" : "█";
      for (int c = 0; c < spacing->bar; ++c) {
        const int col = 1 + i * group + offset + j * spacing->bar + c;
        for (int r = 0; r <= full; ++r) {
          const char* glyph = r < full ? whole : partial;
          const int row = v > 0 ? zeroRow - 1 - r : zeroRow + r;
          if (glyph && row >= 0 && row < rows) cells[row][col] = {glyph, j};
        }
      }
    }
  }

  auto trimmed = [](std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
  };
  std::string out = trimmed(chart.title) + "\n";
  for (int row = 0; row < rows; ++row) {
    const bool tick = row % perStep == 0;
    std::string label = tick ? ticks[row / perStep] : "";
    std::string line(tickWidth - label.size(), ' ');
    line += label + " " + (tick ? (style.utf8 ? "┤" : "+") : (style.utf8 ? "│" : "|"));
    int colour = -1;
    for (const Cell& cell : cells[row]) {
      if (style.colour && cell.series != colour) {
        if (colour >= 0) line += kReset;
        if (cell.series >= 0) line += kColours[cell.series];
        colour = cell.series;
      }
      line += cell.glyph;
    }
    if (colour >= 0) line += kReset;
    out += trimmed(line);
  }
  std::string axisLine(tickWidth - ticks.back().size(), ' ');
  axisLine += ticks.back() + " " + (style.utf8 ? "└" : "+");
  for (int c = 0; c <= places * group; ++c) axisLine += style.utf8 ? "─" : "-";
  out += axisLine + "\n";

  // The labels, every `every` places when they are wider than a place.
  size_t labelWidth = 0;
  for (const std::string& l : chart.labels) labelWidth = std::max(labelWidth, l.size());
  int every = 1;
  while (every * group < static_cast<int>(labelWidth) + 1 && every < places) ++every;
  std::string labels(tickWidth + 2, ' ');
  for (int i = 0; i < places; i += every) {
    const size_t at = tickWidth + 3 + i * group + offset;
    if (at + chart.labels[i].size() > kWidth) break;
    labels.resize(at, ' ');
    labels += chart.labels[i];
  }
  out += trimmed(labels);

  // The legend: each series (with its swatch when there are two), then the
  // note, on as many lines as they take.
  std::vector<std::pair<std::string, size_t>> entries;  // text and its columns
  for (int j = 0; j < count; ++j) {
    const ChartSeries& s = chart.series[j];
    std::string text = s.name;
    if (!s.summary.empty()) text += (text.empty() ? "" : " ") + s.summary;
    if (text.empty()) continue;
    if (count > 1)
      entries.push_back({swatch(j, style) + " " + text, text.size() + 3});
    else
      entries.push_back({text, text.size()});
  }
  if (!chart.note.empty()) entries.push_back({chart.note, chart.note.size()});
  std::vector<std::string> legend;
  size_t used = 0;
  for (const auto& [text, columns] : entries) {
    if (legend.empty() || used + 3 + columns > kWidth) {
      legend.emplace_back();
      used = 0;
    }
    if (used > 0) legend.back() += "   ", used += 3;
    legend.back() += text;
    used += columns;
  }
  if (!legend.empty()) out += "\n";
  for (const std::string& line : legend) out += line + "\n";
  return out;
}

}  // namespace rt
