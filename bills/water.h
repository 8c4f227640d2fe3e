// The water list's window and parameter set (the list itself: proc::WATER).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::water_list {

using rt::Area;
using rt::Box;
using rt::Text;

inline constexpr Area kBands[] = {
    {4, 25, 1, 33, 0x1F},   // title band
    {22, 24, 1, 40, 0x1E},  // hint band
    {22, 36, 1, 1, 0x1D},   // diamonds
    {22, 46, 1, 1, 0x1D},   //
};
inline constexpr auto kAreas = listAreas(17, 49, kBands);
inline constexpr Box kBoxes[] = {listFrame(17, 49)};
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
inline constexpr Column kColumns[] = {{20, &fmt::NUM2},   {23, &fmt::NUM2},   {30, &fmt::MONEY7},
                                      {39, &fmt::MONEY7}, {48, &fmt::MONEY7}, {58, &fmt::NUM2}};
inline constexpr auto kFields = listFields(19, 42, kColumns);
inline constexpr rt::ScreenDesc kScreen =
    listScreen(17, 49, kAreas, kBoxes, kTexts, kFields, "water");

// WATER.DAT in WAT:DATE order, run with the given form.
inline BillList params(Form form) {
  static const rt::FieldRef columns[] = {::WAT.YEARE, ::WAT.MONTH, ::WAT.WAMT,
                                         ::WAT.SAMT,  ::WAT.TAMT,  ::WAT.CUFT};
  return BillList{::WAT, ::WAT.DATE, columns, kScreen, form};
}

}  // namespace proc::water_list
