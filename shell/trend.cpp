// housetallybook trend: a utility's figures year by year (bills, cost, use,
// cost per unit, per day and per month, the change from the year before,
// the costliest month), or every utility's yearly cost and their total; as
// a table for the terminal, CSV or JSON.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "reports/figures.h"
#include "reports/year_summary.h"
#include "runtime/printing/out_file.h"
#include "shell/command_support.h"
#include "shell/commands.h"
#include "shell/csv.h"
#include "shell/registry.h"

namespace cmd {
namespace {

constexpr int kTextWidth = 80;
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// How a column's values read in the table for the terminal; CSV and JSON
// give them as they are.
enum class Shown {
  kAsIs,
  kChange,  // a percent with its sign: "+12.5"
  kMonth,   // a month's number as its name: "Feb"
  kNot,     // in CSV and JSON only
};
struct Column {
  std::string name;    // in CSV and JSON: "cost_per_unit"
  std::string header;  // in the table: "$/cu ft"
  Shown shown = Shown::kAsIs;
};
using Cell = std::optional<std::string>;  // none: the figure is undefined
struct Table {
  std::string title;
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;
  std::string note;  // under the table for the terminal
};

std::string twoDigits(int year) {
  char y[8];
  std::snprintf(y, sizeof y, "%02d", year);
  return y;
}
Cell figure(const std::optional<rt::Decimal>& d) {
  if (!d) return std::nullopt;
  return d->toString();
}

// The table of one utility's years `years`.
Table utilityTable(const proc::Utility& u, const proc::UtilityFigures& f,
                   const std::vector<int>& years) {
  const Measures& m = f.measures();
  const bool use = f.hasUse();
  const std::string unit(m.unitShort);
  Table t;
  t.title = std::string(u.label) + " bills by year, cost in $" +
            (use ? ", use in " + std::string(m.unitName) : "");
  t.columns = {{"year", "year"}, {"bills", "bills"}, {"cost", "cost"}};
  if (use) t.columns.insert(t.columns.end(), {{"use", unit}, {"cost_per_unit", "$/" + unit}});
  t.columns.insert(t.columns.end(), {{"cost_per_day", "$/day"},
                                     {"cost_per_month", "$/month"},
                                     {"cost_change_percent", "cost %", Shown::kChange}});
  if (use) t.columns.push_back({"use_change_percent", "use %", Shown::kChange});
  t.columns.push_back({"costliest_month", "top", Shown::kMonth});
  for (const FigurePart& p : m.parts) {
    std::string name(p.name);
    std::replace(name.begin(), name.end(), ' ', '_');
    t.columns.push_back({name + (p.share ? "_percent" : ""), "", Shown::kNot});
  }
  t.note = std::string("cost %") + (use ? ", use %" : "") +
           ": change from the year before; top: the costliest month";

  for (int y : years) {
    // The year before that has bills, in range or not.
    const proc::BillSums* before = nullptr;
    for (int b = y - 1; b >= 0 && !before; --b)
      if (f.year(b).bills > 0) before = &f.year(b);
    const proc::BillSums& s = f.year(y);
    const rt::Decimal cost = f.cost(s);
    std::vector<Cell> row = {twoDigits(y), std::to_string(s.bills), cost.toString()};
    if (use) {
      row.push_back(f.use(s).toString());
      row.push_back(figure(f.costPerUnit(s)));
    }
    row.push_back(proc::perDay(cost).toString());
    row.push_back(proc::perMonth(cost).toString());
    row.push_back(before ? figure(proc::percentChange(f.cost(*before), cost)) : std::nullopt);
    if (use) row.push_back(before ? figure(proc::percentChange(f.use(*before), f.use(s))) : Cell());
    const int month = f.costliestMonth(y);
    row.push_back(month ? Cell(std::to_string(month)) : std::nullopt);
    for (size_t i = 0; i < m.parts.size(); ++i)
      row.push_back(m.parts[i].share ? figure(f.share(s, i)) : Cell(f.part(s, i).toString()));
    t.rows.push_back(std::move(row));
  }
  return t;
}

// Every utility's cost in the years `years`, and their total.
Table allTable(const std::vector<proc::UtilityFigures>& figures, const std::vector<int>& years) {
  Table t;
  t.title = "the bills' cost by year, in $";
  t.columns.push_back({"year", "year"});
  for (const UtilityRecord* u : proc::kSummaryOrder)
    t.columns.push_back({std::string(u->label), std::string(u->label)});
  t.columns.push_back({"total", "total"});
  for (int y : years) {
    std::vector<Cell> row = {twoDigits(y)};
    rt::Decimal total;
    for (const proc::UtilityFigures& f : figures) {
      const rt::Decimal cost = f.cost(f.year(y));
      row.push_back(cost.toString());
      total = total + cost;
    }
    row.push_back(total.toString());
    t.rows.push_back(std::move(row));
  }
  return t;
}

std::string textOf(const Column& c, const Cell& v) {
  if (!v) return "";
  if (c.shown == Shown::kChange && (*v)[0] != '-') return "+" + *v;
  if (c.shown == Shown::kMonth) return kMonthNames[std::stoi(*v) - 1];
  return *v;
}

// The table for the terminal: columns as wide as their widest entry, two
// spaces apart (one when two would pass 80 columns), numbers to the right.
std::string asText(const Table& t) {
  std::vector<size_t> widths;
  std::vector<const Column*> shown;
  for (const Column& c : t.columns)
    if (c.shown != Shown::kNot) shown.push_back(&c);
  widths.resize(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    widths[i] = shown[i]->header.size();
    for (const auto& row : t.rows)
      widths[i] = std::max(widths[i], textOf(*shown[i], row[i]).size());
  }
  size_t total = 0;
  for (size_t w : widths) total += w;
  const size_t gap = total + 2 * (widths.size() - 1) <= kTextWidth ? 2 : 1;
  auto line = [&](auto&& text) {
    std::string out;
    for (size_t i = 0; i < shown.size(); ++i) {
      const std::string s = text(i);
      const std::string pad(widths[i] - s.size(), ' ');
      if (i) out += std::string(gap, ' ');
      out += shown[i]->shown == Shown::kMonth ? s + pad : pad + s;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\n";
  };
  std::string out = t.title + "\n\n";
  out += line([&](size_t i) { return shown[i]->header; });
  for (const auto& row : t.rows) out += line([&](size_t i) { return textOf(*shown[i], row[i]); });
  if (!t.note.empty()) out += "\n" + t.note + "\n";
  return out;
}

std::string asCsv(const Table& t) {
  std::string out;
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i) out += ',';
    appendCsvField(&out, t.columns[i].name);
  }
  out += '\n';
  for (const auto& row : t.rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) out += ',';
      if (row[i]) appendCsvField(&out, *row[i]);
    }
    out += '\n';
  }
  return out;
}

// An array of one object per row; every figure a string of its digits, as
// the summary gives them, or null.
std::string asJson(const Table& t) {
  if (t.rows.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t r = 0; r < t.rows.size(); ++r) {
    out += "  {";
    for (size_t i = 0; i < t.columns.size(); ++i) {
      out += (i ? ", \"" : "\"") + t.columns[i].name + "\": ";
      out += t.rows[r][i] ? "\"" + *t.rows[r][i] + "\"" : "null";
    }
    out += r + 1 < t.rows.size() ? "},\n" : "}\n";
  }
  return out + "]\n";
}

int writeOut(const std::string& bytes) {
  if (int err = rt::writeAll(STDOUT_FILENO, bytes)) {
    std::fprintf(stderr, "housetallybook: standard output: %s\n", std::strerror(err));
    return 1;
  }
  return 0;
}

}  // namespace

int trend(int argc, char** argv) {
  std::string fromText, toText;
  bool csv = false, json = false;
  const Option options[] = {{"--from", nullptr, &fromText},
                            {"--to", nullptr, &toText},
                            {"--csv", &csv},
                            {"--json", &json}};
  std::vector<std::string> args;
  if (int status = parseArguments(argc, argv, "trend", options, 1, 1, &args); status >= 0)
    return status;
  const bool all = args[0] == "all";
  const proc::Utility* u = all ? nullptr : proc::utilityNamed(args[0]);
  if (!all && !u)
    return usageError("no utility '" + args[0] + "': " + proc::utilityLabels() + " or all",
                      "trend");
  int from = 0, to = proc::kFigureYears - 1;
  if (!fromText.empty() && !parseYear(fromText, &from))
    return usageError(notAYear(fromText), "trend");
  if (!toText.empty() && !parseYear(toText, &to)) return usageError(notAYear(toText), "trend");
  // Years run from 00 to 99 as the files keep them, so 2005 (05) comes
  // before 1992 (92): said with the two digits compared.
  if (from > to) {
    char range[96];
    std::snprintf(range, sizeof range, "--from %02d is after --to %02d (the years run 00 to 99)",
                  from, to);
    return usageError(range, "trend");
  }
  if (csv && json) return usageError("--csv and --json: one or the other", "trend");

  // The yearly summary's order for all, as it adds them up.
  std::vector<const proc::Utility*> utilities;
  if (all) {
    for (const UtilityRecord* r : proc::kSummaryOrder)
      utilities.push_back(proc::utilityNamed(r->label));
  } else {
    utilities.push_back(u);
  }
  std::vector<proc::UtilityFigures> figures;
  if (int status = readFigures(utilities, &figures)) return status;

  bool any = false;
  std::vector<bool> withBills(proc::kFigureYears, false);
  for (size_t i = 0; i < figures.size(); ++i) {
    any |= figures[i].anyBills();
    for (int y : figures[i].yearsWithBills(from, to)) withBills[static_cast<size_t>(y)] = true;
    if (int64_t n = figures[i].outside())
      std::fprintf(
          stderr, "housetallybook: %lld %s bill%s of a year outside 00 to 99 not counted\n",
          static_cast<long long>(n), std::string(utilities[i]->label).c_str(), n == 1 ? "" : "s");
  }
  if (!any) {
    std::fprintf(stderr, "housetallybook: no %sbills\n",
                 all ? "" : (std::string(u->label) + " ").c_str());
    return 1;
  }
  std::vector<int> years;
  for (int y = from; y <= to; ++y)
    if (withBills[static_cast<size_t>(y)]) years.push_back(y);

  const Table t = all ? allTable(figures, years) : utilityTable(*u, figures[0], years);
  if (csv) return writeOut(asCsv(t));
  if (json) return writeOut(asJson(t));
  if (years.empty())
    return writeOut(t.title + "\n\nno bills from " + twoDigits(from) + " to " + twoDigits(to) +
                    "\n");
  return writeOut(asText(t));
}

}  // namespace cmd
