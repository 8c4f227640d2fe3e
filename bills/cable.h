// The cable list's window and parameter set (the list itself: proc::CABLE).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::cable_list {

using rt::Area;
using rt::Box;
using rt::Text;

inline constexpr Area kBands[] = {
    {4, 29, 1, 21, 0x1F},   // title band
    {22, 24, 1, 39, 0x1E},  // hint band
    {22, 35, 1, 1, 0x1D},   // diamonds
    {22, 45, 1, 1, 0x1D},   //
};
inline constexpr auto kAreas = listAreas(17, 48, kBands);
inline constexpr Box kBoxes[] = {listFrame(17, 48)};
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
inline constexpr Column kColumns[] = {
    {21, &fmt::NUM2}, {25, &fmt::NUM2}, {32, &fmt::MONEY7}, {42, &fmt::MONEY7}, {53, &fmt::MONEY7}};
inline constexpr auto kFields = listFields(20, 41, kColumns);
inline constexpr rt::ScreenDesc kScreen =
    listScreen(17, 48, kAreas, kBoxes, kTexts, kFields, "cable");

// CABLE.DAT in CAB:DATE order, run with the given form.
inline BillList params(Form form) {
  static const rt::FieldRef columns[] = {::CAB.YEARE, ::CAB.MN, ::CAB.BAMT, ::CAB.PAMT1,
                                         ::CAB.PAMT2};
  return BillList{::CAB, ::CAB.DATE, columns, kScreen, form};
}

}  // namespace proc::cable_list
