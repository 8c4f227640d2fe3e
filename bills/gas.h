// The gas list's window and parameter set (the list itself: proc::GAS).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::gas_list {

using rt::Area;
using rt::Box;
using rt::Text;

inline constexpr Area kBands[] = {
    {4, 30, 1, 17, 0x1F},   // title band
    {22, 22, 1, 39, 0x1E},  // hint band
    {22, 35, 1, 2, 0x1D},   // diamonds
    {22, 45, 1, 2, 0x1D},   //
};
inline constexpr auto kAreas = listAreas(19, 44, kBands);
inline constexpr Box kBoxes[] = {listFrame(19, 44)};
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
inline constexpr Column kColumns[] = {
    {22, &fmt::NUM2}, {26, &fmt::NUM2}, {33, &fmt::MONEY7}, {43, &fmt::MONEY7}, {53, &fmt::DEC6_2}};
inline constexpr auto kFields = listFields(21, 39, kColumns);
inline constexpr rt::ScreenDesc kScreen =
    listScreen(19, 44, kAreas, kBoxes, kTexts, kFields, "gas");

// GAS.DAT in GAS:DATE order, run with the given form.
inline BillList params(Form form) {
  static const rt::FieldRef columns[] = {::GAS.YEARE, ::GAS.MONTH, ::GAS.AMT, ::GAS.BUD,
                                         ::GAS.CUFT};
  return BillList{::GAS, ::GAS.DATE, columns, kScreen, form};
}

}  // namespace proc::gas_list
