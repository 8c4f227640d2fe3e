// The cable list's window and parameter set (the list itself: proc::CABLE).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::cable_list {

using namespace rt::layout;
using rt::Element;

// The window: rows 3 to 24, columns 17 to 64; the heading divider at
// column 29; help topic "cable".
inline constexpr rt::Cols kWindow = cols(17, 64);
inline constexpr int kDividers[] = {29};
inline constexpr Element kRows[] = {
    text(row(4), col(34), "Cable TV Bills", 0x1F).on(cols(29, 49)),  // title
    text(row(5), col(34), "Find Year:", 0x1B),                       // a label: no field follows it
    text(row(7), col(21), "Yr  Mo", 0x1B),                           // headings
    text(row(7), col(32), "Basic     Prem 1     Prem 2", 0x1B),
    text(row(22), col(24), "ENTER=EDIT", 0x1E).on(cols(24, 62)),  // hints
    text(row(22), col(37), "INS=ADD", 0x1E),
    text(row(22), col(47), "DEL=DELETE", 0x1E),
    text(row(22), col(35), "\x04", 0x1D).on(col(35)),  // diamonds
    text(row(22), col(45), "\x04", 0x1D).on(col(45)),
};
inline constexpr auto kLayout = listLayout(kWindow, kDividers, kRows);

// The list field over columns 20 to 60 of the list rows, and the columns:
// where, in which format, which field of the bill.
inline constexpr rt::Cols kListCols = cols(20, 60);
// clang-format off
inline constexpr Column kColumns[] = {
    // where       format        field
    {cols(21, 22), &fmt::NUM2,   CAB.YEARE},
    {cols(25, 26), &fmt::NUM2,   CAB.MN},
    {cols(32, 38), &fmt::MONEY7, CAB.BAMT},
    {cols(42, 48), &fmt::MONEY7, CAB.PAMT1},
    {cols(53, 59), &fmt::MONEY7, CAB.PAMT2},
};
// clang-format on
inline constexpr auto kFields = listFields(kListCols, kColumns);
inline constexpr rt::ScreenDesc kScreen = listScreen(kWindow, kLayout, kFields, "cable");
static_assert(listFits(kScreen, kColumns));

// CABLE.DAT in CAB:DATE order, run with the given form.
inline BillList params(Form form) { return BillList{CAB, CAB.DATE, kColumns, kScreen, form}; }

}  // namespace proc::cable_list
