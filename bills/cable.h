// The cable list's window and parameter set (the list itself: proc::CABLE).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::cable_list {

using rt::Area;
using rt::Box;
using rt::Field;
using rt::Kind;
using rt::Text;

inline constexpr Area kAreas[] = {
    {3, 17, 21, 47, 0x1B},        // inside the frame
    {4, 29, 1, 21, 0x1F},         // title band
    {22, 24, 1, 39, 0x1E},        // hint band
    {22, 35, 1, 1, 0x1D},         // diamonds
    {22, 45, 1, 1, 0x1D},         //
    {4, 64, 21, 1, 0x08, true},   // shadow: right
    {24, 18, 1, 47, 0x08, true},  // shadow: below
};
inline constexpr Box kBoxes[] = {{3, 17, 21, 47, 0x1B, {6, 8, 21}}};
inline constexpr Text kTexts[] = {
    {4, 34, "Cable TV Bills"},
    {5, 34, "Find Year:"},
    {6, 29, "\xC2"},
    {7, 29, "\xB3"},
    {8, 29, "\xC1"},
    {7, 21, "Yr  Mo"},
    {7, 32, "Basic     Prem 1     Prem 2"},
    {22, 24, "ENTER=EDIT"},
    {22, 35, "\x04"},
    {22, 37, "INS=ADD"},
    {22, 45, "\x04"},
    {22, 47, "DEL=DELETE"},
};
inline constexpr Field kFields[] = {
    {.kind = Kind::kStop, .row = 9, .col = 20},
    {.kind = Kind::kStop, .row = 9, .col = 20},
    {.kind = Kind::kList, .row = 9, .col = 20, .width = 41, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 21, .format = &fmt::NUM2, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 25, .format = &fmt::NUM2, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 32, .format = &fmt::MONEY7, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 42, .format = &fmt::MONEY7, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 53, .format = &fmt::MONEY7, .repeat = kPageSize},
};
inline constexpr rt::ScreenDesc kScreen{.row = 3,
                                        .col = 17,
                                        .rows = 22,
                                        .cols = 48,
                                        .attr = 0x1B,
                                        .clear = false,
                                        .areas = kAreas,
                                        .boxes = kBoxes,
                                        .texts = kTexts,
                                        .fields = kFields,
                                        .help = "cable"};

// CABLE.DAT in CAB:DATE order, run with the given form.
inline BillList params(Form form) {
  static const rt::FieldRef columns[] = {::CAB.YEARE, ::CAB.MN, ::CAB.BAMT, ::CAB.PAMT1,
                                         ::CAB.PAMT2};
  return BillList{::CAB, ::CAB.DATE, columns, kScreen, form};
}

}  // namespace proc::cable_list
