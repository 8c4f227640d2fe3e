// The electric list's window and parameter set (the list itself: proc::ELECT).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::electric_list {

using rt::Area;
using rt::Box;
using rt::Text;

inline constexpr Area kBands[] = {
    {4, 29, 1, 21, 0x1F},   // title band
    {22, 21, 1, 41, 0x1E},  // hint band
    {22, 35, 1, 1, 0x1D},   // diamonds
    {22, 45, 1, 1, 0x1D},   //
};
inline constexpr auto kAreas = listAreas(18, 46, kBands);
inline constexpr Box kBoxes[] = {listFrame(18, 46)};
inline constexpr Text kTexts[] = {
    {4, 34, "Electric Bills"},
    {5, 34, "Find Year:"},
    {6, 31, "\xC2"},
    {7, 31, "\xB3"},
    {8, 31, "\xC1"},
    {7, 22, "Yr  Mo"},
    {7, 34, "Amount   KWHours    Load"},
    {22, 24, "ENTER=Edit"},
    {22, 35, "\x04"},
    {22, 37, "INS=Add"},
    {22, 45, "\x04"},
    {22, 47, "DEL=Delete"},
};
inline constexpr Column kColumns[] = {
    {22, &fmt::NUM2}, {26, &fmt::NUM2}, {33, &fmt::MONEY7}, {44, &fmt::DEC6_1}, {54, &fmt::DEC5_2}};
inline constexpr auto kFields = listFields(21, 39, kColumns);
inline constexpr rt::ScreenDesc kScreen =
    listScreen(18, 46, kAreas, kBoxes, kTexts, kFields, "elect");

// ELEC.DAT in ELE:DATE order, run with the given form.
inline BillList params(Form form) {
  static const rt::FieldRef columns[] = {::ELE.YEARE, ::ELE.MONTH, ::ELE.AMT, ::ELE.KW, ::ELE.LOAD};
  return BillList{::ELE, ::ELE.DATE, columns, kScreen, form};
}

}  // namespace proc::electric_list
