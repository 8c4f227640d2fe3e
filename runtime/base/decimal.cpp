/*
 * Converts decimals to and from text, divides them and packs them for storage. Each step works on
 * integer units and a count of places, so nothing is lost to binary fractions. packDecimal writes
 * the form that unpackPacked in the header reads back.
 */
#include "runtime/base/decimal.h"

#include <array>

#include "runtime/base/text.h"

namespace rt {

NumberError parseDecimal(std::string_view text, const NumberSyntax& syntax, Decimal* out) {
  std::string_view s = text;
  if (syntax.money) s = trimmed(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || (syntax.plus && s[0] == '+'))) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (syntax.money && !s.empty() && s[0] == '$') s.remove_prefix(1);
  // A '-' after the '$' counts only if none came before: "$-3" is -3, while in "-$-3" the second
  // '-' reaches the loop and is refused.
  if (syntax.money && !negative && !s.empty() && s[0] == '-') negative = true, s.remove_prefix(1);
  const int places = syntax.places < 0 ? kMaxPlaces : syntax.places;
  int64_t value = 0;
  int digits = 0, placesSeen = 0;
  int group = -1;  // digits since the last thousands comma; -1 before the first
  bool point = false, extraPlaces = false;
  char last = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      if (!point && group >= 0 && ++group > 3) return NumberError::kNotANumber;
      if (point && placesSeen >= places) {
        if (syntax.places < 0) return NumberError::kTooManyPlaces;
        // Only noted here, so that a syntax error further on still outranks it: "1.5x5" at 0
        // places is no number.
        extraPlaces |= c != '0';
      } else {
        if (++digits > syntax.maxDigits) return NumberError::kTooManyDigits;
        value = value * 10 + (c - '0');
        placesSeen += point;
      }
    } else if (syntax.money && c == ',' && !point && last >= '0' && last <= '9' &&
               (group < 0 ? digits <= 3 : group == 3)) {
      group = 0;  // a thousands comma: three digits follow
    } else if (c == '.' && !point && (group < 0 || group == 3)) {
      point = true;
    } else {
      return NumberError::kNotANumber;
    }
    last = c;
  }
  // Refuses a short last group, as in "1,23", and text without digits, unless it is money with
  // nothing left after its signs.
  if ((!point && group >= 0 && group != 3) || (digits == 0 && (!s.empty() || !syntax.money)))
    return NumberError::kNotANumber;
  if (extraPlaces) return NumberError::kTooManyPlaces;
  // Fills up to the fixed places: "3.1" at 2 places goes from 31 to 310 units.
  if (syntax.places >= 0)
    for (; placesSeen < syntax.places; ++placesSeen) value *= 10;
  *out = Decimal::fromUnits(negative ? -value : value, placesSeen);
  return NumberError::kNone;
}

bool Decimal::parse(std::string_view text, Decimal* out) {
  return parseDecimal(text, {.plus = true}, out) == NumberError::kNone;
}

std::string Decimal::toString() const {
  // Negated as unsigned, since the lowest int64_t has no positive counterpart.
  uint64_t mag = units_ < 0 ? -static_cast<uint64_t>(units_) : static_cast<uint64_t>(units_);
  std::string digits = std::to_string(mag);
  if (static_cast<int>(digits.size()) <= places_) {
    // Leaves one digit before the point: 5 units at 2 places become "005", then "0.05".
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
  // 100.00 / 365 scales 10000 by 10^6 and divides to 27397260, which is 0.27397260. The scaled
  // dividend can outgrow 64 bits, hence __int128.
  for (int n = places - a.places() + b.places(); n > 0; --n) num *= 10;
  return Decimal::fromUnits(static_cast<int64_t>(num / b.units()), places);
}

void packDecimal(int64_t units, int digits, int places, uint8_t* out) {
  const int bytes = packedBytes(digits, places);
  uint64_t mag = units < 0 ? -static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  // Two digits a byte from the last, the least significant; the first byte
  // holds the sign and one digit.
  for (int i = bytes - 1; i > 0; --i, mag /= 100) {
    // 12345 in three bytes gives 0x45, then 0x23, and leaves 1 for the first byte.
    const unsigned pair = static_cast<unsigned>(mag % 100);
    out[i] = static_cast<uint8_t>((pair / 10) << 4 | pair % 10);
  }
  out[0] = static_cast<uint8_t>(mag % 10);
  if (units < 0) out[0] |= 0x80;
}

}  // namespace rt
