// Fixed-point decimals: the values of every stored field, total and figure.
//
// A Decimal is an exact value, a signed count of units of 10^-places. All
// arithmetic is integer arithmetic; no binary floating point touches a stored
// or printed value. A Dec<D, P> is a field of D integer digits and P places:
// assigning to it rounds half away from zero to P places.
#pragma once

#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// Places of a quotient. Quotients are truncated here, then rounded by the
// receiver; since every receiver has far fewer places, truncating first
// never changes the half-up result.
inline constexpr int kQuotientPlaces = 8;
inline constexpr int kMaxPlaces = 12;

// 10^0 to 10^18: every power an int64_t holds.
inline constexpr uint64_t kPowersOfTen[] = {1,
                                            10,
                                            100,
                                            1000,
                                            10000,
                                            100000,
                                            1000000,
                                            10000000,
                                            100000000,
                                            1000000000,
                                            10000000000,
                                            100000000000,
                                            1000000000000,
                                            10000000000000,
                                            100000000000000,
                                            1000000000000000,
                                            10000000000000000,
                                            100000000000000000,
                                            1000000000000000000};

// 10^n, 1 for n <= 0: a table, since every sum of values of unlike places
// scales by one.
constexpr int64_t pow10(int n) {
  if (n <= 0) return 1;
  if (n < 19) return static_cast<int64_t>(kPowersOfTen[n]);
  int64_t r = static_cast<int64_t>(kPowersOfTen[18]);
  for (n -= 18; n-- > 0;) r *= 10;
  return r;
}

class Decimal {
 public:
  constexpr Decimal() = default;
  // An integer value.
  template <std::integral T>
  constexpr Decimal(T integer) : units_(static_cast<int64_t>(integer)), places_(0) {}  // NOLINT

  static constexpr Decimal fromUnits(int64_t units, int places) {
    Decimal d;
    d.units_ = units;
    d.places_ = places;
    return d;
  }
  // Parses "-12.345", "+7", ".5", with the places written (parseDecimal
  // with a plain number's syntax); returns false on anything else.
  static bool parse(std::string_view text, Decimal* out);

  constexpr int64_t units() const { return units_; }
  constexpr int places() const { return places_; }
  constexpr bool isZero() const { return units_ == 0; }
  constexpr bool isNegative() const { return units_ < 0; }

  // The value rounded half away from zero to `places` (more places: exact).
  constexpr Decimal rounded(int places) const {
    if (places >= places_) return fromUnits(units_ * pow10(places - places_), places);
    int64_t div = pow10(places_ - places);
    int64_t q = units_ / div, r = units_ % div;
    if (r < 0) r = -r;
    if (2 * r >= div) q += units_ < 0 ? -1 : 1;
    return fromUnits(q, places);
  }
  // Units of this value at `places` or more places (exact).
  constexpr int64_t unitsAt(int places) const { return units_ * pow10(places - places_); }

  // Plain text, "-12.50" with all places; for messages and test output.
  std::string toString() const;

 private:
  int64_t units_ = 0;
  int places_ = 0;
};

// How parseDecimal takes a number beyond digits, a point and a leading '-'.
struct NumberSyntax {
  // The places of the value: more places written are refused unless they
  // are zeros. Negative: as many as written, at most kMaxPlaces.
  int places = -1;
  int maxDigits = 18;  // digits written, but the zeros beyond `places`
  bool plus = false;   // a leading '+' too
  // As an amount is written by hand or shown: blanks around it, a '$' after
  // or before its '-', thousands commas; blank text is zero.
  bool money = false;
};
enum class NumberError { kNone, kNotANumber, kTooManyDigits, kTooManyPlaces };

// The one parser of numbers in text: the value of `text` in *out, or why
// it is none. A syntax error outranks places beyond the syntax's, and too
// many digits outrank both.
NumberError parseDecimal(std::string_view text, const NumberSyntax& syntax, Decimal* out);

// Free functions, so that they apply to Dec fields too (found by ADL in rt).
constexpr Decimal operator+(Decimal a, Decimal b) {
  int p = a.places() > b.places() ? a.places() : b.places();
  return Decimal::fromUnits(a.unitsAt(p) + b.unitsAt(p), p);
}
constexpr Decimal operator-(Decimal a, Decimal b) {
  int p = a.places() > b.places() ? a.places() : b.places();
  return Decimal::fromUnits(a.unitsAt(p) - b.unitsAt(p), p);
}
constexpr Decimal operator-(Decimal a) { return Decimal::fromUnits(-a.units(), a.places()); }
constexpr Decimal operator*(Decimal a, Decimal b) {
  Decimal r = Decimal::fromUnits(a.units() * b.units(), a.places() + b.places());
  return r.places() > kMaxPlaces ? r.rounded(kMaxPlaces) : r;
}
// Truncated to kQuotientPlaces (or the dividend's places, if more).
// A zero divisor gives zero.
Decimal operator/(Decimal a, Decimal b);

constexpr bool operator==(Decimal a, Decimal b) {
  int p = a.places() > b.places() ? a.places() : b.places();
  return a.unitsAt(p) == b.unitsAt(p);
}
constexpr std::strong_ordering operator<=>(Decimal a, Decimal b) {
  int p = a.places() > b.places() ? a.places() : b.places();
  return a.unitsAt(p) <=> b.unitsAt(p);
}

// Stored size of a field of `digits` integer digits and `places` places.
constexpr int packedBytes(int digits, int places) { return (digits + places + 2) / 2; }

// Packed decimal, the stored form of every field:
//   high nibble of byte 0  sign: 8 negative, 0 otherwise
//   then one digit per nibble, most significant first, from the low nibble of
//   byte 0; the places follow the integer digits, no point is stored.
// Only the low 2*bytes-1 digits of `units` fit; the callers keep values within
// the field's width. Negative zero reads back as zero.
void packDecimal(int64_t units, int digits, int places, uint8_t* out);
// Returns false when a nibble is not a decimal digit or the sign is unknown.
// Inline: reading a record unpacks every field.

namespace decimal_detail {
// The value of a byte of two digit nibbles, 0..99; 255 when a nibble is not
// a digit.
constexpr std::array<uint8_t, 256> makePairs() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b)
    t[b] = (b >> 4) > 9 || (b & 15) > 9 ? 255 : static_cast<uint8_t>((b >> 4) * 10 + (b & 15));
  return t;
}
inline constexpr std::array<uint8_t, 256> kPairs = makePairs();
}  // namespace decimal_detail

// The same for a field of `bytes` stored bytes (packedBytes). The pairs
// are added up first and checked once: a byte that is no two digits reads
// as 255, which shows in the pairs or-ed together (every real pair is below
// 128). The widths of the program's fields are written out.
inline bool unpackPacked(const uint8_t* in, int bytes, int64_t* units) {
  const uint8_t sign = in[0] >> 4;
  if ((sign != 0 && sign != 8) || (in[0] & 15) > 9) return false;
  const uint8_t* pairs = decimal_detail::kPairs.data();
  int64_t v = in[0] & 15;
  unsigned seen = 0;
  switch (bytes) {
    case 1: break;
    case 2:
      seen = pairs[in[1]];
      v = v * 100 + seen;
      break;
    case 3: {
      const unsigned a = pairs[in[1]], b = pairs[in[2]];
      seen = a | b;
      v = v * 10000 + a * 100 + b;
      break;
    }
    case 4: {
      const unsigned a = pairs[in[1]], b = pairs[in[2]], c = pairs[in[3]];
      seen = a | b | c;
      v = v * 1000000 + a * 10000 + b * 100 + c;
      break;
    }
    default:
      for (int i = 1; i < bytes; ++i) {
        seen |= pairs[in[i]];
        v = v * 100 + pairs[in[i]];
      }
  }
  if (seen > 127) return false;
  *units = sign == 8 ? -v : v;
  return true;
}
inline bool unpackDecimal(const uint8_t* in, int digits, int places, int64_t* units) {
  return unpackPacked(in, packedBytes(digits, places), units);
}

// A stored field: D integer digits, P places.
template <int D, int P>
class Dec {
 public:
  static_assert(D >= 0 && P >= 0 && D + P <= 15, "field width out of range");
  static constexpr int kDigits = D;
  static constexpr int kPlaces = P;
  static constexpr int kBytes = packedBytes(D, P);
  // The largest value the field holds: all nines.
  static constexpr int64_t kMaxUnits = pow10(D + P) - 1;

  constexpr Dec() = default;
  constexpr Dec(Decimal v) : units_(v.rounded(P).units()) {}  // NOLINT: implicit
  constexpr Dec& operator=(Decimal v) {
    units_ = v.rounded(P).units();
    return *this;
  }
  constexpr operator Decimal() const { return Decimal::fromUnits(units_, P); }  // NOLINT
  constexpr Decimal value() const { return Decimal::fromUnits(units_, P); }

  // The raw units, for the keyed file manager's binding of a record buffer.
  constexpr int64_t& units() { return units_; }
  constexpr int64_t units() const { return units_; }

 private:
  int64_t units_ = 0;
};

}  // namespace rt
