// The electric list's window and parameter set (the list itself: proc::ELECT).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::electric_list {

using namespace rt::layout;
using rt::Element;

// The window: rows 3 to 24, columns 18 to 63; the heading divider at
// column 31; help topic "elect".
inline constexpr rt::Cols kWindow = cols(18, 63);
inline constexpr int kDividers[] = {31};
inline constexpr Element kRows[] = {
    text(row(4), col(34), "Electric Bills", 0x1F).on(cols(29, 49)),  // title
    text(row(5), col(34), "Find Year:", 0x1B),                       // a label: no field follows it
    text(row(7), col(22), "Yr  Mo", 0x1B),                           // headings
    text(row(7), col(34), "Amount   KWHours    Load", 0x1B),
    text(row(22), col(24), "ENTER=Edit", 0x1E).on(cols(21, 61)),  // hints
    text(row(22), col(37), "INS=Add", 0x1E),
    text(row(22), col(47), "DEL=Delete", 0x1E),
    text(row(22), col(35), "\x04", 0x1D).on(col(35)),  // diamonds
    text(row(22), col(45), "\x04", 0x1D).on(col(45)),
};
inline constexpr auto kLayout = listLayout(kWindow, kDividers, kRows);

// The list field over columns 21 to 59 of the list rows, and the columns:
// where, in which format, which field of the bill.
inline constexpr rt::Cols kListCols = cols(21, 59);
// clang-format off
inline constexpr Column kColumns[] = {
    // where       format        field
    {cols(22, 23), &fmt::NUM2,   ELE.YEARE},
    {cols(26, 27), &fmt::NUM2,   ELE.MONTH},
    {cols(33, 39), &fmt::MONEY7, ELE.AMT},
    {cols(44, 49), &fmt::DEC6_1, ELE.KW},
    {cols(54, 58), &fmt::DEC5_2, ELE.LOAD},
};
// clang-format on
inline constexpr auto kFields = listFields(kListCols, kColumns);
inline constexpr rt::ScreenDesc kScreen = listScreen(kWindow, kLayout, kFields, "elect");
static_assert(listFits(kScreen, kColumns));

// ELEC.DAT in ELE:DATE order, run with the given form.
inline BillList params(Form form) { return BillList{ELE, ELE.DATE, kColumns, kScreen, form}; }

}  // namespace proc::electric_list
