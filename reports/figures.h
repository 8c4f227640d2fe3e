// A utility's bills added up by year and by month, in one pass over its
// file: the figures over the years (cost, use, cost per unit and the parts
// of the cost that records.h's Measures name), for the trend and the charts.
//
// Sums are exact: each field of the record is added up in its own units.
// A figure divided is rounded half away from zero to the places shown:
// money 2, cost per unit 4, percent 1. A figure that cannot be computed
// (no use, a use of zero, a change from a year of no cost) is none
// (nullopt), never a division by zero.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "records/records.h"
#include "runtime/base/decimal.h"

namespace proc {

// The years the figures hold: the two digits stored, 00 to 99.
inline constexpr int kFigureYears = 100;

// The bills of a month or a year: how many, and each field of the record
// added up, in its units (at the field's places), by declaration order.
struct BillSums {
  int64_t bills = 0;
  std::array<int64_t, kMostFields> units{};
  BillSums& operator+=(const BillSums& other);
};

class UtilityFigures {
 public:
  // No bills yet, for the file of `file`'s declaration (one of the five).
  explicit UtilityFigures(const rt::KeyedFile& file);

  // Adds every bill of the open file that its key `order` holds into its
  // year and month, in one pass over the data file (rt::KeyedFile::
  // forEachRecord): the bills a reading in that order gives. A bill of a
  // year outside 00..99 is counted in outside() and in no sum; one of a
  // month outside 1..12 counts in its year's sums, in no month's.
  void addUp(const rt::Key& order);

  const rt::FileDecl& decl() const { return decl_; }
  const Measures& measures() const { return measures_; }

  bool anyBills() const;
  int64_t outside() const { return outside_; }
  // `y` 0..99: the year's sums, and its month `m`'s, 1..12.
  const BillSums& year(int y) const { return years_[static_cast<size_t>(y)]; }
  const BillSums& month(int y, int m) const {
    return months_[static_cast<size_t>(y)][static_cast<size_t>(m - 1)];
  }
  // The years with bills from `from` to `to`, in stored order.
  std::vector<int> yearsWithBills(int from = 0, int to = kFigureYears - 1) const;
  // The month of year `y` with the highest cost, the first of equals; 0
  // when the year has no bills in any month.
  int costliestMonth(int y) const;

  // The figures of a sum. cost and part: exact, as money (2 places).
  rt::Decimal cost(const BillSums& s) const;
  bool hasUse() const { return use_ >= 0; }
  // The quantity used, exact, at the use field's places; zero when the
  // utility has no use.
  rt::Decimal use(const BillSums& s) const;
  // What a unit cost, rounded to 4 places; none without a use or with a
  // use of zero.
  std::optional<rt::Decimal> costPerUnit(const BillSums& s) const;
  // Part `i` of measures().parts: exact money.
  rt::Decimal part(const BillSums& s, size_t i) const;
  // Part `i` as a percent of the cost, rounded to 1 place; none when the
  // cost is zero.
  std::optional<rt::Decimal> share(const BillSums& s, size_t i) const;

 private:
  struct Sum {
    std::vector<int> plus, minus;
  };
  rt::Decimal valueOf(const BillSums& s, const Sum& sum) const;

  const rt::FileDecl& decl_;
  const Measures& measures_;
  int yearField_, monthField_, use_;
  Sum cost_, unitCost_;
  std::vector<Sum> parts_;
  std::array<BillSums, kFigureYears> years_{};
  std::array<std::array<BillSums, 12>, kFigureYears> months_{};
  int64_t outside_ = 0;
};

// The figures a year's cost gives, as the reports compute them: per day
// (/ 365) and per month (/ 12), to the cent.
rt::Decimal perDay(rt::Decimal cost);
rt::Decimal perMonth(rt::Decimal cost);
// The change from `before` to `now` in percent of |before|, rounded to 1
// place; none when `before` is zero.
std::optional<rt::Decimal> percentChange(rt::Decimal before, rt::Decimal now);

}  // namespace proc
