#include "runtime/display_format.h"

namespace rt {

std::string formatDecimal(Decimal value, const DisplayFormat& f) {
  // First to 14 significant digits, then to the format's places. Where the
  // 14th digit lies at or left of the last place shown, the value is far too
  // wide for any format and the second rounding alone gives the asterisks.
  const uint64_t whole = value.units() < 0 ? -static_cast<uint64_t>(value.units())
                                           : static_cast<uint64_t>(value.units());
  const int significant = static_cast<int>(std::to_string(whole).size());
  const int keep = value.places() - (significant - kSignificantDigits);
  if (significant > kSignificantDigits && keep > f.places) value = value.rounded(keep);
  const Decimal r = value.rounded(f.places);
  const uint64_t mag =
      r.units() < 0 ? -static_cast<uint64_t>(r.units()) : static_cast<uint64_t>(r.units());
  const uint64_t scale = static_cast<uint64_t>(pow10(f.places));
  const uint64_t integer = mag / scale, fraction = mag % scale;

  const std::string ints = std::to_string(integer);  // "0" for a value below 1
  if (static_cast<int>(ints.size()) > f.digits) return std::string(f.width, '*');

  // Filled right to left: places, point, integer digits with commas (a comma
  // only where a digit stands to its left), the dollar sign, then blanks.
  std::string out(f.width, ' ');
  int at = f.width;
  uint64_t frac = fraction;
  for (int i = 0; i < f.places; ++i, frac /= 10) out[--at] = static_cast<char>('0' + frac % 10);
  if (f.places > 0) out[--at] = '.';
  for (size_t i = 0; i < ints.size(); ++i) {
    if (f.comma && i > 0 && i % 3 == 0) out[--at] = ',';
    out[--at] = ints[ints.size() - 1 - i];
  }
  if (f.dollar) out[--at] = '$';
  if (f.left) out = out.substr(static_cast<size_t>(at)) + std::string(static_cast<size_t>(at), ' ');
  return out;
}

}  // namespace rt
