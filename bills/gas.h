// The gas list's window and parameter set (the list itself: proc::GAS).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::gas_list {

using rt::Area;
using rt::Box;
using rt::Field;
using rt::Kind;
using rt::Text;

inline constexpr Area kAreas[] = {
    {3, 19, 21, 43, 0x1B},        // inside the frame
    {4, 30, 1, 17, 0x1F},         // title band
    {22, 22, 1, 39, 0x1E},        // hint band
    {22, 35, 1, 2, 0x1D},         // diamonds
    {22, 45, 1, 2, 0x1D},         //
    {4, 62, 21, 1, 0x08, true},   // shadow: right
    {24, 20, 1, 42, 0x08, true},  // shadow: below
};
inline constexpr Box kBoxes[] = {{3, 19, 21, 43, 0x1B, {6, 8, 21}}};
inline constexpr Text kTexts[] = {
    {4, 36, "Gas Bills"},
    {5, 34, "Find Year:"},
    {6, 31, "\xC2"},
    {7, 31, "\xB3"},
    {8, 31, "\xC1"},
    {7, 22, "Yr  Mo"},
    {7, 34, "Amount    Budget    Cu Ft"},
    {22, 24, "ENTER=Edit"},
    {22, 35, "\x04"},
    {22, 37, "INS=Add"},
    {22, 45, "\x04"},
    {22, 47, "DEL=Delete"},
};
inline constexpr Field kFields[] = {
    {.kind = Kind::kStop, .row = 9, .col = 21},
    {.kind = Kind::kStop, .row = 9, .col = 21},
    {.kind = Kind::kList, .row = 9, .col = 21, .width = 39, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 22, .format = &fmt::NUM2, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 26, .format = &fmt::NUM2, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 33, .format = &fmt::MONEY7, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 43, .format = &fmt::MONEY7, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 53, .format = &fmt::DEC6_2, .repeat = kPageSize},
};
inline constexpr rt::ScreenDesc kScreen{.row = 3,
                                        .col = 19,
                                        .rows = 22,
                                        .cols = 44,
                                        .attr = 0x1B,
                                        .clear = false,
                                        .areas = kAreas,
                                        .boxes = kBoxes,
                                        .texts = kTexts,
                                        .fields = kFields,
                                        .help = "gas"};

// GAS.DAT in GAS:DATE order, run with the given form.
inline BillList params(Form form) {
  static const rt::FieldRef columns[] = {::GAS.YEARE, ::GAS.MONTH, ::GAS.AMT, ::GAS.BUD,
                                         ::GAS.CUFT};
  return BillList{::GAS, ::GAS.DATE, columns, kScreen, form};
}

}  // namespace proc::gas_list
