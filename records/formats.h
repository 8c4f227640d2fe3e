// The twelve display formats of the program.
#pragma once

#include "runtime/printing/display_format.h"

namespace fmt {

//                                   name      width digits places dollar comma
inline constexpr rt::DisplayFormat NUM2{"NUM2", 2, 2, 0, false, false};      // 99
inline constexpr rt::DisplayFormat NUM3{"NUM3", 3, 3, 0, false, false};      // 999
inline constexpr rt::DisplayFormat MONEY5{"MONEY5", 5, 1, 2, true, false};   // $9.99
inline constexpr rt::DisplayFormat MONEY6{"MONEY6", 6, 2, 2, true, false};   // $99.99
inline constexpr rt::DisplayFormat MONEY7{"MONEY7", 7, 3, 2, true, false};   // $999.99
inline constexpr rt::DisplayFormat MONEY8{"MONEY8", 8, 4, 2, true, false};   // $9999.99
// The comma takes a column of its own: dollar 1, digits 4, comma 1, point 1 and places 2 make 9,
// where MONEY8 shows the same range without it in 8.
inline constexpr rt::DisplayFormat MONEY9{"MONEY9", 9, 4, 2, true, true};    // $9,999.99
inline constexpr rt::DisplayFormat DEC5_2{"DEC5_2", 5, 2, 2, false, false};  // 99.99
inline constexpr rt::DisplayFormat DEC6_1{"DEC6_1", 6, 4, 1, false, false};  // 9999.9
inline constexpr rt::DisplayFormat DEC6_2{"DEC6_2", 6, 3, 2, false, false};  // 999.99
inline constexpr rt::DisplayFormat DEC8_2{"DEC8_2", 8, 4, 2, false, true};   // 9,999.99
inline constexpr rt::DisplayFormat DEC9_1{"DEC9_1", 9, 6, 1, false, true};   // 999,999.9

// formats_test.cpp walks this array by index beside its own table, so a new format or a changed
// order has to be made in both.
inline constexpr rt::DisplayFormat kAll[] = {NUM2,   NUM3,   MONEY5, MONEY6, MONEY7, MONEY8,
                                             MONEY9, DEC5_2, DEC6_1, DEC6_2, DEC8_2, DEC9_1};

// Every shape fills its width exactly.
constexpr bool shapesFit() {
  for (const auto& f : kAll)
    if (f.shapeWidth() != f.width) return false;
  return true;
}
// Checked at compile time: a width that disagrees with the shape, such as 8 for MONEY9, stops the
// build.
static_assert(shapesFit());

}  // namespace fmt
