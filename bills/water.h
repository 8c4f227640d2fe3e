// The water list's window and parameter set (the list itself: proc::WATER).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::water_list {

using namespace rt::layout;
using rt::Element;

// The window: rows 3 to 24, columns 17 to 65; the heading divider at
// column 27; help topic "water".
inline constexpr rt::Cols kWindow = cols(17, 65);
inline constexpr int kDividers[] = {27};
inline constexpr Element kRows[] = {
    text(row(4), col(27), "Water, Sewer, And Trash Bills", 0x1F).on(cols(25, 57)),  // title
    text(row(5), col(35), "Find Year:", 0x1B),  // a label: no field follows it
    text(row(7), col(20), "Yr Mo", 0x1B),       // headings
    text(row(7), col(31), "Water    Sewer    Trash   CuFt", 0x1B),
    text(row(22), col(25), "ENTER=Edit", 0x1E).on(cols(24, 63)),  // hints
    text(row(22), col(38), "INS=Add", 0x1E),
    text(row(22), col(48), "DEL=Delete", 0x1E),
    text(row(22), col(36), "\x04", 0x1D).on(col(36)),  // diamonds
    text(row(22), col(46), "\x04", 0x1D).on(col(46)),
};
inline constexpr auto kLayout = listLayout(kWindow, kDividers, kRows);

// The list field over columns 19 to 60 of the list rows, and the columns:
// where, in which format, which field of the bill.
inline constexpr rt::Cols kListCols = cols(19, 60);
// clang-format off
inline constexpr Column kColumns[] = {
    // where       format        field
    {cols(20, 21), &fmt::NUM2,   WAT.YEARE},
    {cols(23, 24), &fmt::NUM2,   WAT.MONTH},
    {cols(30, 36), &fmt::MONEY7, WAT.WAMT},
    {cols(39, 45), &fmt::MONEY7, WAT.SAMT},
    {cols(48, 54), &fmt::MONEY7, WAT.TAMT},
    {cols(58, 59), &fmt::NUM2,   WAT.CUFT},
};
// clang-format on
inline constexpr auto kFields = listFields(kListCols, kColumns);
inline constexpr rt::ScreenDesc kScreen = listScreen(kWindow, kLayout, kFields, "water");
static_assert(listFits(kScreen, kColumns));

// WATER.DAT in WAT:DATE order, run with the given form.
inline BillList params(Form form) { return BillList{WAT, WAT.DATE, kColumns, kScreen, form}; }

}  // namespace proc::water_list
