/*
 * Adds up a utility's bills by year and month and derives costs, usage, unit costs, shares and
 * changes from the sums. The constructor turns the field names of the utility's measures into
 * field indexes, and addUp then makes one pass over the file to fill the month and year sums. The
 * query methods read those sums, so addUp has to run first. Sums are kept as raw integer units per
 * field and become decimals when a figure is asked for, so the same methods serve a month or a
 * whole year.
 */
#include "reports/figures.h"

#include <algorithm>

namespace proc {
namespace {

// Field indexes of names that records.cpp has checked are there.
std::vector<int> indexes(const rt::FileDecl& decl, std::span<const std::string_view> names) {
  // The names must exist in the declaration: fieldIndex gives -1 for an unknown one, and valueOf
  // uses these numbers as array indexes unchecked.
  std::vector<int> out;
  for (std::string_view n : names) out.push_back(fieldIndex(decl, n));
  return out;
}

// a / b rounded half away from zero to `places`, from the exact quotient
// (b not zero). Figures go straight to their places: a year's cost over a
// few cents' stays in range.
rt::Decimal quotient(rt::Decimal a, rt::Decimal b, int places) {
  // 128 bits leave room for the powers of ten multiplied in below, which could overflow 64.
  __int128 num = a.units(), den = b.units();
  // Scales so that the integer quotient is already in units of the wanted places. For 12.34 / 5.0
  // to 4 places, n is 4 + 1 - 2 = 3, and 1234000 / 50 = 24680, which is 2.4680.
  for (int n = places + b.places() - a.places(); n > 0; --n) num *= 10;
  for (int n = places + b.places() - a.places(); n < 0; ++n) den *= 10;
  // With the divisor positive, the sign of the result is that of num, and the remainder can be
  // compared with den.
  if (den < 0) num = -num, den = -den;
  __int128 q = num / den, r = num % den;
  if (r < 0) r = -r;
  // The sign comes from num because q may have been cut to 0: -1 / 200 to 2 places is 0 remainder
  // 100, and becomes -0.01.
  if (2 * r >= den) q += num < 0 ? -1 : 1;
  return rt::Decimal::fromUnits(static_cast<int64_t>(q), places);
}

}  // namespace

BillSums& BillSums::operator+=(const BillSums& other) {
  bills += other.bills;
  for (size_t i = 0; i < units.size(); ++i) units[i] += other.units[i];
  return *this;
}

// The file must be one of the five, since measuresOf returns null for others and its result is
// dereferenced here.
UtilityFigures::UtilityFigures(const rt::KeyedFile& file)
    : decl_(file.decl()), measures_(*measuresOf(file.decl())) {
  yearField_ = fieldIndex(decl_, measures_.year);
  monthField_ = fieldIndex(decl_, measures_.month);
  // -1 marks a utility with no measured quantity; use and costPerUnit test for it.
  use_ = measures_.use.empty() ? -1 : fieldIndex(decl_, measures_.use);
  cost_.plus = indexes(decl_, measures_.cost);
  unitCost_.plus = indexes(decl_, measures_.unitCost);
  // Keeps the order of measures_.parts, so the index given to part and share is the index there.
  for (const FigurePart& p : measures_.parts)
    parts_.push_back({indexes(decl_, p.plus), indexes(decl_, p.minus)});
}

// The key must belong to the file this object was built for, as decl_ supplies the field numbers.
// Call it once per object: the month sums and outside_ accumulate, so a second pass would count
// the bills twice.
void UtilityFigures::addUp(const rt::Key& order) {
  rt::KeyedFile& file = *order.file;
  const std::vector<int64_t*>& fields = file.fieldUnits();
  const size_t n = fields.size();
  const int64_t* const yearUnits = fields[static_cast<size_t>(yearField_)];
  const int64_t* const monthUnits = fields[static_cast<size_t>(monthField_)];
  // The key leaves out a bill whose components are all zero: so do the
  // figures, which count the bills a reading in its order gives.
  const rt::KeyDecl& key = decl_.keys[static_cast<size_t>(order.index)];
  std::vector<const int64_t*> components;
  for (int c = 0; c < key.count; ++c) components.push_back(fields[key.components[c]]);
  // A year's sums are those of its months and of the bills of no month,
  // added together at the end: each bill is added once.
  std::array<BillSums, kFigureYears> noMonth{};
  file.forEachRecord([&] {
    bool inKey = false;
    for (const int64_t* c : components) inKey |= *c != 0;
    if (!inKey) return;
    const int64_t y = *yearUnits, m = *monthUnits;
    // The year is used as an array index, so a bill outside the range is counted in outside_ and
    // adds to no sum.
    if (y < 0 || y >= kFigureYears) {
      ++outside_;
      return;
    }
    // A bill with month 0 or 13 still counts in its year: 10.00 in month 3 and 5.00 in month 0
    // make a year of 15.00.
    BillSums& s = m >= 1 && m <= 12 ? months_[static_cast<size_t>(y)][static_cast<size_t>(m - 1)]
                                    : noMonth[static_cast<size_t>(y)];
    ++s.bills;
    // Adds the year and month fields too; their sums mean nothing and no figure should use them.
    for (size_t i = 0; i < n; ++i) s.units[i] += *fields[i];
  });
  for (size_t y = 0; y < years_.size(); ++y) {
    years_[y] = noMonth[y];
    for (const BillSums& m : months_[y]) years_[y] += m;
  }
}

bool UtilityFigures::anyBills() const {
  for (const BillSums& y : years_)
    if (y.bills > 0) return true;
  return false;
}

std::vector<int> UtilityFigures::yearsWithBills(int from, int to) const {
  std::vector<int> out;
  // Limits are inclusive and clamped to the table; from above to gives an empty list.
  for (int y = std::max(from, 0); y <= std::min(to, kFigureYears - 1); ++y)
    if (year(y).bills > 0) out.push_back(y);
  return out;
}

// Returns 0 when no month has bills. On a tie the earlier month wins: 40, 55, 55 gives month 2.
int UtilityFigures::costliestMonth(int y) const {
  int best = 0;
  rt::Decimal most;
  for (int m = 1; m <= 12; ++m) {
    const BillSums& s = month(y, m);
    if (s.bills == 0) continue;
    const rt::Decimal c = cost(s);
    // Testing best first lets a month whose cost is zero or negative be chosen.
    if (best == 0 || c > most) {
      best = m;
      most = c;
    }
  }
  return best;
}

// Each field is scaled by its own declared places, so fields of different precision can be mixed.
rt::Decimal UtilityFigures::valueOf(const BillSums& s, const Sum& sum) const {
  rt::Decimal v;
  for (int i : sum.plus)
    v = v + rt::Decimal::fromUnits(s.units[static_cast<size_t>(i)],
                                   decl_.fields[static_cast<size_t>(i)].places);
  for (int i : sum.minus)
    v = v - rt::Decimal::fromUnits(s.units[static_cast<size_t>(i)],
                                   decl_.fields[static_cast<size_t>(i)].places);
  return v;
}

rt::Decimal UtilityFigures::cost(const BillSums& s) const { return valueOf(s, cost_).rounded(2); }

rt::Decimal UtilityFigures::use(const BillSums& s) const {
  if (use_ < 0) return rt::Decimal();
  return rt::Decimal::fromUnits(s.units[static_cast<size_t>(use_)],
                                decl_.fields[static_cast<size_t>(use_)].places);
}

std::optional<rt::Decimal> UtilityFigures::costPerUnit(const BillSums& s) const {
  const rt::Decimal used = use(s);
  if (use_ < 0 || used.isZero()) return std::nullopt;
  // Divides unitCost_, not the full cost: water 20.00 plus sewer 10.00 over 400 cubic feet is
  // 0.0750, whatever the trash charge.
  return quotient(valueOf(s, unitCost_), used, 4);
}

rt::Decimal UtilityFigures::part(const BillSums& s, size_t i) const {
  return valueOf(s, parts_[i]).rounded(2);
}

std::optional<rt::Decimal> UtilityFigures::share(const BillSums& s, size_t i) const {
  const rt::Decimal c = cost(s);
  if (c.isZero()) return std::nullopt;
  return quotient(part(s, i) * rt::Decimal(100), c, 1);
}

rt::Decimal perDay(rt::Decimal cost) { return (cost / rt::Decimal(365)).rounded(2); }
rt::Decimal perMonth(rt::Decimal cost) { return (cost / rt::Decimal(12)).rounded(2); }

std::optional<rt::Decimal> percentChange(rt::Decimal before, rt::Decimal now) {
  if (before.isZero()) return std::nullopt;
  // Dividing by the magnitude keeps a rise positive from a negative start: -50 to -25 gives 50.0.
  const rt::Decimal base = before.isNegative() ? -before : before;
  return quotient((now - before) * rt::Decimal(100), base, 1);
}

}  // namespace proc
