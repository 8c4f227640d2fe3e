// The parts of a chart that the text and the SVG drawing share: values as
// written and the value axis.
#include "runtime/printing/chart.h"

#include <algorithm>

namespace rt {

std::string chartValue(Decimal value, int places, bool money) {
  const int64_t units = value.rounded(places).units();
  uint64_t mag = units < 0 ? -static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  std::string digits;
  for (int i = 0; i < places; ++i, mag /= 10) digits += static_cast<char>('0' + mag % 10);
  if (places > 0) digits += '.';
  int n = 0;
  do {
    if (n > 0 && n % 3 == 0) digits += ',';
    digits += static_cast<char>('0' + mag % 10);
    mag /= 10;
    ++n;
  } while (mag > 0);
  if (money) digits += '$';
  if (units < 0) digits += '-';
  std::reverse(digits.begin(), digits.end());
  return digits;
}

namespace {

// a / b rounded toward minus infinity, and toward plus infinity (b > 0).
int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0 ? 1 : 0); }
int64_t ceilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0 && a > 0 ? 1 : 0); }

}  // namespace

ChartAxis chartAxis(const Chart& chart, int maxSteps) {
  ChartAxis axis;
  axis.places = chart.places;
  int64_t low = 0, high = 0;
  for (const ChartSeries& s : chart.series)
    for (const std::optional<Decimal>& v : s.values) {
      if (!v) continue;
      const int64_t units = v->rounded(chart.places).units();
      low = std::min(low, units);
      high = std::max(high, units);
    }
  if (low == high) high = pow10(chart.places);  // nothing above zero: an axis up to 1
  // The smallest of 1, 2, 5, 10, 20, ... units that spans them in maxSteps.
  for (int64_t power = 1;; power *= 10) {
    for (const int64_t m : {1, 2, 5}) {
      const int64_t step = m * power;
      const int64_t lo = floorDiv(low, step), hi = ceilDiv(high, step);
      if (hi - lo <= maxSteps) {
        axis.step = step;
        axis.low = lo * step;
        axis.high = hi * step;
        return axis;
      }
    }
  }
}

std::string chartTick(const ChartAxis& axis, int64_t units, bool money) {
  int places = axis.places;
  for (int64_t step = axis.step; places > 0 && step % 10 == 0; step /= 10) --places;
  if (money && places == 1) places = 2;  // cents, never dimes
  return chartValue(Decimal::fromUnits(units, axis.places), places, money);
}

}  // namespace rt
