// housetallybook chart: a utility's figures as bars, the months of a year
// (beside another year's with --vs) or the years, drawn in the terminal or
// written as an SVG picture.
#include "runtime/printing/chart.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "reports/figures.h"
#include "runtime/base/text.h"
#include "runtime/platform/tty_terminal.h"
#include "runtime/printing/out_file.h"
#include "shell/command_support.h"
#include "shell/commands.h"
#include "shell/registry.h"

namespace cmd {
namespace {

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// What is charted.
enum class Of { kCost, kUse, kUnit };

// A year as the files keep it: "92", "05".
std::string yearText(int year) {
  char y[8];
  std::snprintf(y, sizeof y, "%02d", year);
  return y;
}

// The figure charted for the bills of a sum; none for no bills, and for a
// cost per unit of no use.
std::optional<rt::Decimal> figureOf(const proc::UtilityFigures& f, const proc::BillSums& s, Of of) {
  if (s.bills == 0) return std::nullopt;
  switch (of) {
    case Of::kCost: return f.cost(s);
    case Of::kUse: return f.use(s);
    case Of::kUnit: return f.costPerUnit(s);
  }
  return std::nullopt;
}

// The sums of each month of `year`, and of the whole year, from that year's
// bills alone, read in the order of the utility's list (its DATE key) from
// the first bill of the year: a chart of one year reads no other.
struct YearSums {
  std::array<proc::BillSums, 12> months{};
  proc::BillSums year;
};
YearSums addUpYear(const proc::Utility& u, const proc::UtilityFigures& f, int year) {
  rt::KeyedFile& file = *u.record.file;
  const std::vector<int64_t*>& fields = file.fieldUnits();
  int64_t* const yearUnits = fields[static_cast<size_t>(fieldIndex(f.decl(), f.measures().year))];
  const int64_t* const monthUnits =
      fields[static_cast<size_t>(fieldIndex(f.decl(), f.measures().month))];
  YearSums sums;
  proc::BillSums noMonth;  // bills of a month outside 1..12: the year's alone
  const size_t n = fields.size();
  file.clear();
  *yearUnits = year;
  rt::SET(*u.record.date, *u.record.date);
  file.nextWhile([&] {
    if (*yearUnits != year) return false;  // past the year's run of the key
    const int64_t m = *monthUnits;
    proc::BillSums& s = m >= 1 && m <= 12 ? sums.months[static_cast<size_t>(m - 1)] : noMonth;
    ++s.bills;
    for (size_t i = 0; i < n; ++i) s.units[i] += *fields[i];
    return true;
  });
  sums.year = noMonth;
  for (const proc::BillSums& m : sums.months) sums.year += m;
  return sums;
}

// Whether the utility's file holds any bill.
bool anyBills(const proc::Utility& u) {
  u.record.file->set(*u.record.date);
  return !u.record.file->eof();
}

// What the chart's title calls the figure: "cost", "use in cubic feet",
// "cost per kWh".
std::string figureName(const Measures& m, Of of) {
  switch (of) {
    case Of::kCost: return "cost";
    case Of::kUse: return "use in " + std::string(m.unitName);
    case Of::kUnit: return "cost per " + std::string(m.unitShort);
  }
  return "";
}

// The utility's label with a capital: "Gas", "Elec".
std::string titleOf(const proc::Utility& u) { return rt::capitalised(u.label); }

// The legend's figure of a whole year: its total, or its cost per unit.
std::string yearSummary(const proc::UtilityFigures& f, const proc::BillSums& s, Of of,
                        const rt::Chart& chart) {
  if (s.bills == 0) return "no bills";
  const std::optional<rt::Decimal> v = figureOf(f, s, of);
  if (of == Of::kUnit) return "for the year " + (v ? rt::chartValue(*v, 4, true) : "none");
  std::string total = "total " + rt::chartValue(*v, chart.places, chart.money);
  if (of == Of::kUse) total.append(" ").append(f.measures().unitShort);
  return total;
}

// How the figures are written: money with 2 places, a cost per unit with 4,
// a use with its field's; and a place without one.
void formatFor(const proc::UtilityFigures& f, Of of, rt::Chart* chart) {
  if (of == Of::kUnit) chart->empty = "none";  // no bills, or no use
  chart->money = of != Of::kUse;
  chart->places = of == Of::kCost ? 2 : of == Of::kUnit ? 4 : f.use(proc::BillSums{}).places();
}

// The months of `year` (beside those of `vs`, when set).
rt::Chart monthChart(const proc::Utility& u, const proc::UtilityFigures& f, Of of, int year,
                     std::optional<int> vs) {
  rt::Chart chart;
  chart.title = titleOf(u) + " " + figureName(f.measures(), of) + " by month, " + yearText(year);
  if (vs) chart.title += " beside " + yearText(*vs);
  for (const char* m : kMonths) {
    chart.labels.emplace_back(m, 3);
    chart.longLabels.emplace_back(m);
  }
  formatFor(f, of, &chart);
  std::vector<int> years = {year};
  if (vs) years.push_back(*vs);
  std::vector<YearSums> sums;
  for (int y : years) {
    sums.push_back(addUpYear(u, f, y));
    rt::ChartSeries series;
    series.name = yearText(y);
    for (const proc::BillSums& m : sums.back().months) series.values.push_back(figureOf(f, m, of));
    series.summary = yearSummary(f, sums.back().year, of, chart);
    chart.series.push_back(std::move(series));
  }
  if (vs) {
    const std::optional<rt::Decimal> now = figureOf(f, sums[0].year, of);
    const std::optional<rt::Decimal> before = figureOf(f, sums[1].year, of);
    std::optional<rt::Decimal> change;
    if (now && before) change = proc::percentChange(*before, *now);
    std::string c = "none";
    if (change) c = (change->isNegative() ? "" : "+") + change->toString() + "%";
    chart.note = "change from " + yearText(*vs) + ": " + c;
  }
  return chart;
}

// The years from `from` to `to`.
rt::Chart yearChart(const proc::Utility& u, const proc::UtilityFigures& f, Of of, int from,
                    int to) {
  rt::Chart chart;
  chart.title = titleOf(u) + " " + figureName(f.measures(), of) + " by year, " + yearText(from) +
                (from == to ? "" : " to " + yearText(to));
  formatFor(f, of, &chart);
  chart.series.emplace_back();
  for (int y = from; y <= to; ++y) {
    chart.labels.push_back(yearText(y));
    chart.series[0].values.push_back(figureOf(f, f.year(y), of));
  }
  return chart;
}

// Whether the bars are coloured: --color, or by itself (auto) when
// standard output is a terminal and NO_COLOR is not set (or empty).
bool colourFor(const std::string& when) {
  if (when != "auto") return when == "always";
  const char* no = std::getenv("NO_COLOR");
  return ::isatty(STDOUT_FILENO) == 1 && (no == nullptr || *no == '\0');
}

// A value of --svg that none gives: the option not given.
const std::string kNoSvg(1, '\0');

}  // namespace

int chart(int argc, char** argv) {
  std::string vsText, ofText = "cost", fromText, toText, svg = kNoSvg, colour = "auto";
  const Option options[] = {{"--vs", nullptr, &vsText},     {"--of", nullptr, &ofText},
                            {"--from", nullptr, &fromText}, {"--to", nullptr, &toText},
                            {"--svg", nullptr, &svg},       {"--color", nullptr, &colour}};
  std::vector<std::string> args;
  if (int status = parseArguments(argc, argv, "chart", options, 1, 2, &args); status >= 0)
    return status;
  const proc::Utility* u = proc::utilityNamed(args[0]);
  if (!u) return usageError("no utility '" + args[0] + "': " + proc::utilityLabels(), "chart");
  std::optional<int> year, vs, from, to;
  auto yearOf = [](const std::string& text, std::optional<int>* out) {
    int y = 0;
    if (!parseYear(text, &y)) return false;
    *out = y;
    return true;
  };
  for (const auto& [text, out] : {std::pair{args.size() > 1 ? &args[1] : nullptr, &year},
                                  {vsText.empty() ? nullptr : &vsText, &vs},
                                  {fromText.empty() ? nullptr : &fromText, &from},
                                  {toText.empty() ? nullptr : &toText, &to}})
    if (text && !yearOf(*text, out)) return usageError(notAYear(*text), "chart");
  if (vs && !year) return usageError("--vs sets a year beside YEAR: name YEAR too", "chart");
  if (year && (from || to))
    return usageError("--from and --to choose the years of a chart without YEAR", "chart");
  if (from && to && *from > *to)
    return usageError("--from " + yearText(*from) + " is after --to " + yearText(*to) +
                          " (the years run 00 to 99)",
                      "chart");
  Of of = Of::kCost;
  if (ofText == "use") {
    of = Of::kUse;
  } else if (ofText == "unit") {
    of = Of::kUnit;
  } else if (ofText != "cost") {
    return usageError("--of is cost, use or unit, not '" + ofText + "'", "chart");
  }
  if (colour != "auto" && colour != "always" && colour != "never")
    return usageError("--color is auto, always or never, not '" + colour + "'", "chart");
  const Measures* measures = &u->record.bill->measures;
  if (of != Of::kCost && measures->use.empty())
    return usageError(std::string(u->label) + " bills have no use: --of " + ofText +
                          " is for gas, elec and water",
                      "chart");
  if (svg.empty()) return usageError("--svg needs a file name (- for standard output)", "chart");

  // The bills first, then the output: a utility without bills makes no
  // file, and a refused output leaves every file as it was all the same.
  if (int status = lockDirectory()) return status;
  rt::KeyedFile& file = *u->record.file;
  rt::KeyedFile* const files[] = {&file};
  if (int status = openBillFilesForReading(files)) return status;

  proc::UtilityFigures figures(file);
  rt::Chart chart;
  bool any = true;
  if (year) {
    any = anyBills(*u);
    chart = monthChart(*u, figures, of, *year, vs);
  } else {
    figures.addUp(*u->record.date);
    any = figures.anyBills();
    if (int64_t n = figures.outside())
      std::fprintf(stderr,
                   "housetallybook: %lld %s bill%s of a year outside 00 to 99 not counted\n",
                   static_cast<long long>(n), std::string(u->label).c_str(), n == 1 ? "" : "s");
    if (any) {
      const std::vector<int> years = figures.yearsWithBills();
      int first = from.value_or(std::min(years.front(), to.value_or(years.front())));
      const int last = to.value_or(std::max(years.back(), first));
      chart = yearChart(*u, figures, of, first, last);
      // Unless the years are chosen, a terminal shows the latest that fit,
      // and says so.
      const int all = first;
      while (svg == kNoSvg && !from && !to && last - first + 1 > rt::chartTextPlaces(chart)) {
        first = last - rt::chartTextPlaces(chart) + 1;
        chart = yearChart(*u, figures, of, first, last);
      }
      if (first != all)
        chart.note = yearText(all) + " to " + yearText(first - 1) +
                     " left out: --from and --to choose the years";
    }
  }
  file.close();
  if (!any) {
    std::fprintf(stderr, "housetallybook: no %s bills to chart\n", std::string(u->label).c_str());
    return 1;
  }

  std::string why;
  if (svg == kNoSvg) {
    const std::string text =
        rt::chartText(chart, {.utf8 = rt::localeIsUtf8(), .colour = colourFor(colour)}, &why);
    if (text.empty()) {
      std::fprintf(stderr, "housetallybook: %s; choose fewer years with --from and --to\n",
                   why.c_str());
      return 1;
    }
    if (int err = rt::writeAll(STDOUT_FILENO, text)) {
      std::fprintf(stderr, "housetallybook: standard output: %s\n", std::strerror(err));
      return 1;
    }
    return 0;
  }
  // Written as export writes: until it is finished, returning drops the
  // part written.
  rt::OutFile out;
  if (!out.open(svg, &why)) {
    std::fprintf(stderr, "housetallybook: %s\n", why.c_str());
    return 1;
  }
  return finishOutFile(out, out.write(rt::chartSvg(chart)));
}

}  // namespace cmd
