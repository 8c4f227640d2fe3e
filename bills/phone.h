// The phone list's window and parameter set (the list itself: proc::PHONE).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::phone_list {

using rt::Area;
using rt::Box;
using rt::Field;
using rt::Kind;
using rt::Text;

inline constexpr Area kAreas[] = {
    {3, 5, 21, 72, 0x1B},        // inside the frame
    {4, 33, 1, 14, 0x1F},        // title band
    {22, 12, 1, 57, 0x1E},       // hint band
    {22, 34, 1, 1, 0x1D},        // diamonds
    {22, 47, 1, 1, 0x1D},        //
    {4, 77, 21, 1, 0x08, true},  // shadow: right
    {24, 6, 1, 71, 0x08, true},  // shadow: below
};
inline constexpr Box kBoxes[] = {{3, 5, 21, 72, 0x1B, {6, 8, 21}}};
inline constexpr Text kTexts[] = {
    {4, 36, "Phone Bills"},
    {5, 35, "Find Year:"},
    {6, 14, "\xC2"},
    {7, 14, "\xB3"},
    {8, 14, "\xC1"},
    {6, 44, "\xC2"},
    {7, 44, "\xB3"},
    {8, 44, "\xC1"},
    {7, 7, "Yr  Mo"},
    {7, 16, "Line 1    L/D In    L/D Out"},
    {7, 47, "Line 2    L/D In    L/D Out"},
    {22, 20, "ENTER To Edit"},
    {22, 34, "\x04"},
    {22, 36, "INS To Add"},
    {22, 47, "\x04"},
    {22, 49, "DEL To Delete"},
};
inline constexpr Field kFields[] = {
    {.kind = Kind::kStop, .row = 9, .col = 6},
    {.kind = Kind::kStop, .row = 9, .col = 6},
    {.kind = Kind::kList, .row = 9, .col = 6, .width = 69, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 7, .format = &fmt::NUM2, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 11, .format = &fmt::NUM2, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 16, .format = &fmt::MONEY7, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 26, .format = &fmt::MONEY7, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 36, .format = &fmt::MONEY7, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 47, .format = &fmt::MONEY7, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 57, .format = &fmt::MONEY7, .repeat = kPageSize},
    {.kind = Kind::kDisplay, .row = 9, .col = 67, .format = &fmt::MONEY7, .repeat = kPageSize},
};
inline constexpr rt::ScreenDesc kScreen{.row = 3,
                                        .col = 5,
                                        .rows = 22,
                                        .cols = 73,
                                        .attr = 0x1B,
                                        .clear = false,
                                        .areas = kAreas,
                                        .boxes = kBoxes,
                                        .texts = kTexts,
                                        .fields = kFields,
                                        .help = "phone"};

// PHONE.DAT in PHO:DATE order, run with the given form.
inline BillList params(Form form) {
  static const rt::FieldRef columns[] = {::PHO.YEARE,   ::PHO.MONTH, ::PHO.AMTL1,  ::PHO.L1LDIN,
                                         ::PHO.L1LDOUT, ::PHO.AMTL2, ::PHO.L2LDIN, ::PHO.L2LDOUT};
  return BillList{::PHO, ::PHO.DATE, columns, kScreen, form};
}

}  // namespace proc::phone_list
