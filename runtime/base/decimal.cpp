#include "runtime/base/decimal.h"

#include <array>

namespace rt {

bool Decimal::parse(std::string_view text, Decimal* out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t units = 0;
  int places = 0, digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (++digits > 18 || (point && places == kMaxPlaces)) return false;
    units = units * 10 + (c - '0');
    if (point) ++places;
  }
  if (digits == 0) return false;
  *out = fromUnits(negative ? -units : units, places);
  return true;
}

std::string Decimal::toString() const {
  uint64_t mag = units_ < 0 ? -static_cast<uint64_t>(units_) : static_cast<uint64_t>(units_);
  std::string digits = std::to_string(mag);
  if (static_cast<int>(digits.size()) <= places_) {
    digits.insert(0, places_ + 1 - digits.size(), '0');
  }
  if (places_ > 0) digits.insert(digits.size() - places_, 1, '.');
  if (units_ < 0) digits.insert(digits.begin(), '-');
  return digits;
}

Decimal operator/(Decimal a, Decimal b) {
  if (b.units() == 0) return Decimal();
  int places = a.places() > kQuotientPlaces ? a.places() : kQuotientPlaces;
  // a/b at `places`: a.units * 10^(places - a.places + b.places) / b.units.
  __int128 num = a.units();
  for (int n = places - a.places() + b.places(); n > 0; --n) num *= 10;
  return Decimal::fromUnits(static_cast<int64_t>(num / b.units()), places);
}

void packDecimal(int64_t units, int digits, int places, uint8_t* out) {
  const int bytes = packedBytes(digits, places);
  const int nibbles = 2 * bytes - 1;  // digit nibbles after the sign
  uint64_t mag = units < 0 ? -static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  for (int i = 0; i < bytes; ++i) out[i] = 0;
  // Fill from the least significant digit, the low nibble of the last byte.
  for (int k = 0; k < nibbles; ++k) {
    int nib = 2 * bytes - 1 - k;  // nibble index: 0 = high nibble of byte 0
    uint8_t d = static_cast<uint8_t>(mag % 10);
    mag /= 10;
    if (nib % 2) {
      out[nib / 2] |= d;
    } else {
      out[nib / 2] |= static_cast<uint8_t>(d << 4);
    }
  }
  if (units < 0) out[0] |= 0x80;
}

}  // namespace rt
