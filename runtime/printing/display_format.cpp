#include "runtime/printing/display_format.h"

#include <array>
#include <cstring>
#include <utility>

namespace rt {
namespace {

uint64_t magnitude(int64_t units) {
  return units < 0 ? -static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
}

// The whole part and the `places` digits after the point; the divisions by
// a constant are what a report line spends most of its time on.
void split(uint64_t mag, int places, uint64_t* integer, uint64_t* fraction) {
  switch (places) {
    case 0: *integer = mag, *fraction = 0; return;
    case 1: *integer = mag / 10, *fraction = mag % 10; return;
    case 2: *integer = mag / 100, *fraction = mag % 100; return;
    default: *integer = mag / kPowersOfTen[places], *fraction = mag % kPowersOfTen[places]; return;
  }
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of `integer` written right to left, ending before out[at],
// two at a time; returns where they start.
int putDigits(char* out, int at, uint64_t integer) {
  for (; integer >= 100; integer /= 100) {
    at -= 2;
    std::memcpy(out + at, kPairs + 2 * (integer % 100), 2);
  }
  if (integer >= 10) {
    at -= 2;
    std::memcpy(out + at, kPairs + 2 * integer, 2);
  } else {
    out[--at] = static_cast<char>('0' + integer);
  }
  return at;
}

// The same with a comma between each three digits and those to their left.
int putDigitsWithCommas(char* out, int at, uint64_t integer) {
  for (int i = 0;; ++i) {
    if (i > 0 && i % 3 == 0) out[--at] = ',';
    out[--at] = static_cast<char>('0' + integer % 10);
    integer /= 10;
    if (integer == 0) return at;
  }
}

}  // namespace

void formatDecimalTo(Decimal value, const DisplayFormat& f, char* out) {
  // First to 14 significant digits, then to the format's places. Where the
  // 14th digit lies at or left of the last place shown, the value is far too
  // wide for any format and the second rounding alone gives the asterisks.
  if (magnitude(value.units()) >= kPowersOfTen[kSignificantDigits]) {
    int significant = kSignificantDigits + 1;
    while (significant < 19 && magnitude(value.units()) >= kPowersOfTen[significant]) ++significant;
    const int keep = value.places() - (significant - kSignificantDigits);
    if (keep > f.places) value = value.rounded(keep);
  }
  if (value.places() != f.places) value = value.rounded(f.places);
  uint64_t integer, fraction;
  split(magnitude(value.units()), f.places, &integer, &fraction);

  if (integer >= kPowersOfTen[f.digits]) {  // a value below 1 has the one digit 0
    for (int i = 0; i < f.width; ++i) out[i] = '*';
    return;
  }
  // Filled right to left: places, point, integer digits with commas (a comma
  // only where a digit stands to its left), the dollar sign, then blanks.
  // Two digits at a time where no comma can come between them.
  int at = f.width;
  int places = f.places;
  for (; places >= 2; places -= 2, fraction /= 100) {
    at -= 2;
    std::memcpy(out + at, kPairs + 2 * (fraction % 100), 2);
  }
  if (places == 1) out[--at] = static_cast<char>('0' + fraction);
  if (f.places > 0) out[--at] = '.';
  at = f.comma ? putDigitsWithCommas(out, at, integer) : putDigits(out, at, integer);
  if (f.dollar) out[--at] = '$';
  if (f.left) {
    std::memmove(out, out + at, static_cast<size_t>(f.width - at));
    std::memset(out + (f.width - at), ' ', static_cast<size_t>(at));
  } else {
    while (at > 0) out[--at] = ' ';
  }
}

namespace {

// The whole part of a value below 1000 as a shape of at most three digits
// shows it: right-aligned in four characters, blanks before, with the
// dollar sign before its first digit in the second table. A shape takes
// the last digits-and-dollar characters.
struct Leads {
  char text[2][1000][4];
};
constexpr Leads makeLeads() {
  Leads t{};
  for (int dollar = 0; dollar < 2; ++dollar)
    for (int i = 0; i < 1000; ++i) {
      char* c = t.text[dollar][i];
      int at = 4, v = i;
      for (int k = 0; k < 4; ++k) c[k] = ' ';
      do {
        c[--at] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v > 0);
      if (dollar) c[--at] = '$';
    }
  return t;
}
constexpr Leads kLeads = makeLeads();

// One shape of format, its digits, places, dollar and comma known when
// compiled: the same characters as formatDecimalTo, at a fraction of its
// cost, for a value already at the format's places and of at most 14
// digits (anything else goes the general way).
template <int D, int P, bool Dollar, bool Comma>
void formatShape(Decimal value, const DisplayFormat& f, char* out) {
  constexpr int kWidth = D + (Comma ? (D - 1) / 3 : 0) + (P ? P + 1 : 0) + (Dollar ? 1 : 0);
  const uint64_t mag = magnitude(value.units());
  if (value.places() != P || mag >= kPowersOfTen[kSignificantDigits])
    return formatDecimalTo(value, f, out);
  uint64_t integer = mag / kPowersOfTen[P], fraction = mag % kPowersOfTen[P];
  if (integer >= kPowersOfTen[D]) {
    std::memset(out, '*', kWidth);
    return;
  }
  if constexpr (D <= 4 && !Comma) {
    // The whole part from its table (four digits: the first two as a pair
    // after the dollar sign, when there are four), then the point and the
    // places.
    constexpr int kLead = D + (Dollar ? 1 : 0);
    if (D <= 3 || integer < 1000) {
      const char* lead = kLeads.text[Dollar ? 1 : 0][integer];
      if constexpr (kLead <= 4) {
        std::memcpy(out, lead + (4 - kLead), kLead);
      } else {
        out[0] = ' ';
        std::memcpy(out + 1, lead, 4);
      }
    } else {
      if constexpr (Dollar) out[0] = '$';
      std::memcpy(out + kLead - 4, kPairs + 2 * (integer / 100), 2);
      std::memcpy(out + kLead - 2, kPairs + 2 * (integer % 100), 2);
    }
    if constexpr (P > 0) out[kLead] = '.';
    if constexpr (P == 1) out[kLead + 1] = static_cast<char>('0' + fraction);
    if constexpr (P == 2) std::memcpy(out + kLead + 1, kPairs + 2 * fraction, 2);
    return;
  }
  // Blanks first, in one store of the known width; then the characters
  // right to left, two digits at a time where no comma comes between them.
  std::memset(out, ' ', kWidth);
  int at = kWidth;
  if constexpr (P == 2) {
    at -= 2;
    std::memcpy(out + at, kPairs + 2 * fraction, 2);
  } else {
    for (int i = 0; i < P; ++i, fraction /= 10) out[--at] = static_cast<char>('0' + fraction % 10);
  }
  if (P > 0) out[--at] = '.';
  // The whole part is below 10^D: checked before.
  at = Comma ? putDigitsWithCommas(out, at, integer) : putDigits(out, at, integer);
  if (Dollar) out[--at] = '$';
}

constexpr int kShapeDigits = 6, kShapePlaces = 2;

template <int D, int P, int Flags>
constexpr FormatFunction shapeAt() {
  return &formatShape<D, P, (Flags & 1) != 0, (Flags & 2) != 0>;
}

// Every shape of 1 to 6 digits and 0 to 2 places, with and without the
// dollar and the comma.
template <int... I>
constexpr std::array<FormatFunction, sizeof...(I)> makeShapes(std::integer_sequence<int, I...>) {
  return {shapeAt<1 + I / 12, I / 4 % 3, I % 4>()...};
}
constexpr auto kShapes = makeShapes(std::make_integer_sequence<int, kShapeDigits * 12>());

}  // namespace

FormatFunction formatFunctionFor(const DisplayFormat& f) {
  if (f.left || f.digits < 1 || f.digits > kShapeDigits || f.places > kShapePlaces ||
      f.width != f.shapeWidth())
    return &formatDecimalTo;
  return kShapes[(f.digits - 1) * 12 + f.places * 4 + (f.dollar ? 1 : 0) + (f.comma ? 2 : 0)];
}

std::string formatDecimal(Decimal value, const DisplayFormat& f) {
  std::string out(static_cast<size_t>(f.width), ' ');
  formatDecimalTo(value, f, out.data());
  return out;
}

}  // namespace rt
