// A chart as a standalone SVG document, 720 by 400 user units (pixels at
// its own size): the title, the value axis with its ticks and grid lines,
// the bars, the labels under them, and the legend. Nothing outside the
// document is referred to and nothing runs in it. Its <title> and <desc>
// give the chart and its figures in words, for a screen reader; each bar
// holds its own value in a <title>, which a browser shows on hovering.
//
// Every coordinate is worked out in integer hundredths of a unit, so the
// same chart gives the same bytes everywhere.
#include <algorithm>
#include <string>

#include "runtime/printing/chart.h"

namespace rt {
namespace {

constexpr int64_t kWidth = 72000, kHeight = 40000;  // in hundredths
constexpr int64_t kLeft = 8000, kRight = 70000, kTop = 5600, kBottom = 31600;
constexpr int kMaxSteps = 5;
constexpr int64_t kMaxBarWidth = 6000;  // a bar of a few places stays a bar
// The colours of the series (blue and orange, told apart in every kind of
// colour vision), the grid and the baseline.
constexpr const char* kColours[] = {"#0072b2", "#e69f00"};
constexpr const char* kGrid = "#dddddd";
constexpr const char* kBaseline = "#555555";
constexpr const char* kInk = "#222222";
// An estimate of a character's width in the labels' font, for spacing.
constexpr int64_t kCharWidth = 700;

// Hundredths as SVG writes them: "12", "12.5", "12.34".
std::string units(int64_t h) {
  std::string s = h < 0 ? "-" : "";
  const int64_t m = h < 0 ? -h : h;
  s += std::to_string(m / 100);
  if (const int64_t f = m % 100; f != 0) {
    s += '.';
    s += static_cast<char>('0' + f / 10);
    if (f % 10 != 0) s += static_cast<char>('0' + f % 10);
  }
  return s;
}

// Text with the characters XML reserves escaped.
std::string escaped(const std::string& text) {
  std::string s;
  for (char c : text) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      default: s += c;
    }
  }
  return s;
}

// Round (a * b) / c, c > 0, without overflow.
int64_t scaled(int64_t a, int64_t b, int64_t c) {
  const __int128 p = static_cast<__int128>(a) * b;
  const __int128 q = (p >= 0 ? p * 2 + c : p * 2 - c) / (static_cast<__int128>(c) * 2);
  return static_cast<int64_t>(q);
}

std::string text(int64_t x, int64_t y, const char* anchor, const std::string& content) {
  return "<text x=\"" + units(x) + "\" y=\"" + units(y) + "\" text-anchor=\"" + anchor + "\">" +
         escaped(content) + "</text>\n";
}

}  // namespace

std::string chartSvg(const Chart& chart) {
  const int64_t places = static_cast<int64_t>(chart.labels.size());
  const int count = static_cast<int>(chart.series.size());
  const ChartAxis axis = chartAxis(chart, kMaxSteps);
  const int64_t span = axis.high - axis.low;
  auto yOf = [&](int64_t v) { return kTop + scaled(axis.high - v, kBottom - kTop, span); };
  auto longLabel = [&](int64_t i) {
    return static_cast<size_t>(i) < chart.longLabels.size() ? chart.longLabels[i] : chart.labels[i];
  };

  // The figures in words. (Appended piece by piece: GCC 12 warns falsely
  // of overlapping copies in " " + string.)
  std::string desc = chart.title + ".";
  for (int64_t i = 0; i < places; ++i) {
    desc.append(" ").append(longLabel(i)).append(":");
    for (int j = 0; j < count; ++j) {
      const ChartSeries& s = chart.series[j];
      if (j > 0) desc += ',';
      if (!s.name.empty()) desc.append(" ").append(s.name);
      desc.append(" ").append(s.values[i] ? chartValue(*s.values[i], chart.places, chart.money)
                                          : chart.empty);
    }
    desc += ';';
  }
  for (const ChartSeries& s : chart.series) {
    if (s.summary.empty()) continue;
    desc.append(" ");
    if (!s.name.empty()) desc.append(s.name).append(" ");
    desc.append(s.summary).append(".");
  }
  if (!chart.note.empty()) desc.append(" ").append(chart.note).append(".");

  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      units(kWidth) + "\" height=\"" + units(kHeight) + "\" viewBox=\"0 0 " + units(kWidth) + " " +
      units(kHeight) +
      "\" role=\"img\" aria-labelledby=\"title desc\">\n"
      "<title id=\"title\">" +
      escaped(chart.title) +
      "</title>\n"
      "<desc id=\"desc\">" +
      escaped(desc) +
      "</desc>\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"" +
      kInk + "\">\n";
  svg += "<text x=\"" + units(kLeft) + "\" y=\"28\" font-size=\"16\" font-weight=\"bold\">" +
         escaped(chart.title) + "</text>\n";

  // The ticks, each with its grid line.
  for (int k = 0; k <= axis.count(); ++k) {
    const int64_t v = axis.low + k * axis.step;
    const int64_t y = yOf(v);
    svg += "<line x1=\"" + units(kLeft) + "\" y1=\"" + units(y) + "\" x2=\"" + units(kRight) +
           "\" y2=\"" + units(y) + "\" stroke=\"" + kGrid + "\"/>\n";
    svg += text(kLeft - 800, y + 400, "end", chartTick(axis, v, chart.money));
  }
  svg += "</g>\n";

  // The bars: in each place, 70 in 100 of its width split among the series,
  // each at most 60 wide.
  const int64_t placeWidth = (kRight - kLeft) / std::max<int64_t>(places, 1);
  const int64_t barWidth = std::min<int64_t>(placeWidth * 7 / 10 / count, kMaxBarWidth);
  const int64_t barsWidth = barWidth * count;
  const int64_t zero = yOf(0);
  // The baseline under the bars, which stand on it.
  svg += "<line x1=\"" + units(kLeft) + "\" y1=\"" + units(zero) + "\" x2=\"" + units(kRight) +
         "\" y2=\"" + units(zero) + "\" stroke=\"" + kBaseline + "\"/>\n";
  for (int j = 0; j < count; ++j) {
    const ChartSeries& s = chart.series[j];
    svg += "<g fill=\"" + std::string(kColours[j]) + "\">\n";
    for (int64_t i = 0; i < places; ++i) {
      if (!s.values[i]) continue;
      const int64_t v = s.values[i]->rounded(chart.places).units();
      const int64_t top = std::min(yOf(v), zero), bottom = std::max(yOf(v), zero);
      const int64_t x = kLeft + i * placeWidth + (placeWidth - barsWidth) / 2 + j * barWidth;
      svg += "<rect x=\"" + units(x) + "\" y=\"" + units(top) + "\" width=\"" + units(barWidth) +
             "\" height=\"" + units(bottom - top) + "\"><title>" +
             escaped(chart.labels[i] + (s.name.empty() ? "" : " " + s.name) + ": " +
                     chartValue(*s.values[i], chart.places, chart.money)) +
             "</title></rect>\n";
    }
    svg += "</g>\n";
  }

  // The labels, every `every` places when they are wider than a place.
  svg += "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"" + std::string(kInk) + "\">\n";
  size_t labelWidth = 0;
  for (const std::string& l : chart.labels) labelWidth = std::max(labelWidth, l.size());
  int64_t every = 1;
  while (every * placeWidth < static_cast<int64_t>(labelWidth + 1) * kCharWidth) ++every;
  for (int64_t i = 0; i < places; i += every)
    svg += text(kLeft + i * placeWidth + placeWidth / 2, kBottom + 1800, "middle", chart.labels[i]);

  // The legend: a swatch for each named series, its summary, then the note.
  int64_t x = kLeft;
  const int64_t y = kBottom + 5000;
  for (int j = 0; j < count; ++j) {
    const ChartSeries& s = chart.series[j];
    std::string words = s.name;
    if (!s.summary.empty()) words += (words.empty() ? "" : " ") + s.summary;
    if (words.empty()) continue;
    if (count > 1) {
      svg += "<rect x=\"" + units(x) + "\" y=\"" + units(y - 1100) +
             "\" width=\"14\" height=\"14\" fill=\"" + kColours[j] + "\"/>\n";
      x += 2000;
    }
    svg += text(x, y, "start", words);
    x += static_cast<int64_t>(words.size()) * kCharWidth + 2400;
  }
  if (!chart.note.empty()) svg += text(x, y, "start", chart.note);
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace rt
