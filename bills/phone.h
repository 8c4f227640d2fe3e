// The phone list's window and parameter set (the list itself: proc::PHONE).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::phone_list {

using rt::Area;
using rt::Box;
using rt::Text;

inline constexpr Area kBands[] = {
    {4, 33, 1, 14, 0x1F},   // title band
    {22, 12, 1, 57, 0x1E},  // hint band
    {22, 34, 1, 1, 0x1D},   // diamonds
    {22, 47, 1, 1, 0x1D},   //
};
inline constexpr auto kAreas = listAreas(5, 73, kBands);
inline constexpr Box kBoxes[] = {listFrame(5, 73)};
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
inline constexpr Column kColumns[] = {{7, &fmt::NUM2},    {11, &fmt::NUM2},   {16, &fmt::MONEY7},
                                      {26, &fmt::MONEY7}, {36, &fmt::MONEY7}, {47, &fmt::MONEY7},
                                      {57, &fmt::MONEY7}, {67, &fmt::MONEY7}};
inline constexpr auto kFields = listFields(6, 69, kColumns);
inline constexpr rt::ScreenDesc kScreen =
    listScreen(5, 73, kAreas, kBoxes, kTexts, kFields, "phone");

// PHONE.DAT in PHO:DATE order, run with the given form.
inline BillList params(Form form) {
  static const rt::FieldRef columns[] = {::PHO.YEARE,   ::PHO.MONTH, ::PHO.AMTL1,  ::PHO.L1LDIN,
                                         ::PHO.L1LDOUT, ::PHO.AMTL2, ::PHO.L2LDIN, ::PHO.L2LDOUT};
  return BillList{::PHO, ::PHO.DATE, columns, kScreen, form};
}

}  // namespace proc::phone_list
