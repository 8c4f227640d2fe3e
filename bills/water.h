// The water list's window and parameter set (the list itself: proc::WATER).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::water_list {

using rt::Area;
using rt::Box;
using rt::Field;
using rt::Kind;
using rt::Text;

inline constexpr Area kAreas[] = {
    {3, 17, 21, 48, 0x1B},        // inside the frame
    {4, 25, 1, 33, 0x1F},         // title band
    {22, 24, 1, 40, 0x1E},        // hint band
    {22, 36, 1, 1, 0x1D},         // diamonds
    {22, 46, 1, 1, 0x1D},         //
    {4, 65, 21, 1, 0x08, true},   // shadow: right
    {24, 18, 1, 47, 0x08, true},  // shadow: below
};
inline constexpr Box kBoxes[] = {{3, 17, 21, 48, 0x1B, {6, 8, 21}}};
inline constexpr Text kTexts[] = {
    {4, 27, "Water, Sewer, And Trash Bills"},
    {5, 35, "Find Year:"},
    {6, 27, "\xC2"},
    {7, 27, "\xB3"},
    {8, 27, "\xC1"},
    {7, 20, "Yr Mo"},
    {7, 31, "Water    Sewer    Trash   CuFt"},
    {22, 25, "ENTER=Edit"},
    {22, 36, "\x04"},
    {22, 38, "INS=Add"},
    {22, 46, "\x04"},
    {22, 48, "DEL=Delete"},
};
inline constexpr Field kFields[] = {
    {.kind = Kind::kStop, .row = 9, .col = 19},
    {.kind = Kind::kStop, .row = 9, .col = 19},
    {.kind = Kind::kList, .row = 9, .col = 19, .width = 42, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 20, .format = &fmt::NUM2, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 23, .format = &fmt::NUM2, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 30, .format = &fmt::MONEY7, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 39, .format = &fmt::MONEY7, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 48, .format = &fmt::MONEY7, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 58, .format = &fmt::NUM2, .repeat = kPageSize},
};
inline constexpr rt::ScreenDesc kScreen{.row = 3,
                                        .col = 17,
                                        .rows = 22,
                                        .cols = 49,
                                        .attr = 0x1B,
                                        .clear = false,
                                        .areas = kAreas,
                                        .boxes = kBoxes,
                                        .texts = kTexts,
                                        .fields = kFields,
                                        .help = "water"};

// WATER.DAT in WAT:DATE order, run with the given form.
inline BillList params(Form form) {
  static const rt::FieldRef columns[] = {::WAT.YEARE, ::WAT.MONTH, ::WAT.WAMT,
                                         ::WAT.SAMT,  ::WAT.TAMT,  ::WAT.CUFT};
  return BillList{::WAT, ::WAT.DATE, columns, kScreen, form};
}

}  // namespace proc::water_list
