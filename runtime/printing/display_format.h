// Display formats: how a number is shown on a screen or printed.
//
// A format is a fixed width, a number of integer digit positions and places,
// and two options: a floating dollar sign (in the leftmost position, not a
// digit position) and a thousands comma. Values are right-aligned (or, when
// asked, left-aligned); a value
// with more integer digits than the format holds fills the width with
// asterisks; no sign is ever shown.
#pragma once

#include <string>
#include <string_view>

#include "runtime/base/decimal.h"

namespace rt {

struct DisplayFormat {
  std::string_view name;
  int width;
  int digits;  // integer digit positions
  int places;
  bool dollar;
  bool comma;
  bool left = false;  // the digits from the left, blank-filled, instead of right-aligned

  // Width the shape needs: sign-less digits, commas, point, dollar.
  constexpr int shapeWidth() const {
    return digits + (comma ? (digits - 1) / 3 : 0) + (places ? places + 1 : 0) + (dollar ? 1 : 0);
  }
};

// Digits a value is taken to before it is rounded to a format's places.
inline constexpr int kSignificantDigits = 14;

// The value taken to 14 significant digits, then rounded half away from zero
// to the format's places, as the format shows it: exactly `width` characters.
std::string formatDecimal(Decimal value, const DisplayFormat& format);
// The same, written over the `format.width` characters at `out`.
void formatDecimalTo(Decimal value, const DisplayFormat& format, char* out);
// A function that does what formatDecimalTo does, made for the format's
// shape: for what formats many values (a report's lines).
using FormatFunction = void (*)(Decimal value, const DisplayFormat& format, char* out);
FormatFunction formatFunctionFor(const DisplayFormat& format);

}  // namespace rt
