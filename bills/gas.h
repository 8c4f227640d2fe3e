// The gas list's window and parameter set (the list itself: proc::GAS_LIST).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::gas_list {

using namespace rt::layout;
using rt::Element;

// The window: rows 3 to 24, columns 19 to 62; the heading divider at
// column 31; help topic "gas".
inline constexpr rt::Cols kWindow = cols(19, 62);
inline constexpr int kDividers[] = {31};
inline constexpr Element kRows[] = {
    text(row(4), col(36), "Gas Bills", 0x1F).on(cols(30, 46)),  // title
    text(row(5), col(34), "Find Year:", 0x1B),                  // a label: no field follows it
    text(row(7), col(22), "Yr  Mo", 0x1B),                      // headings
    text(row(7), col(34), "Amount    Budget    Cu Ft", 0x1B),
    text(row(22), col(24), "ENTER=Edit", 0x1E).on(cols(22, 60)),  // hints
    text(row(22), col(37), "INS=Add", 0x1E),
    text(row(22), col(47), "DEL=Delete", 0x1E),
    text(row(22), col(35), "\x04", 0x1D).on(cols(35, 36)),  // diamonds
    text(row(22), col(45), "\x04", 0x1D).on(cols(45, 46)),
};
inline constexpr auto kLayout = listLayout(kWindow, kDividers, kRows);

// The list field over columns 21 to 59 of the list rows, and the columns:
// where, in which format, which field of the bill.
inline constexpr rt::Cols kListCols = cols(21, 59);
// clang-format off
inline constexpr Column kColumns[] = {
    // where       format        field
    {cols(22, 23), &fmt::NUM2,   GAS.YEARE},
    {cols(26, 27), &fmt::NUM2,   GAS.MONTH},
    {cols(33, 39), &fmt::MONEY7, GAS.AMT},
    {cols(43, 49), &fmt::MONEY7, GAS.BUD},
    {cols(53, 58), &fmt::DEC6_2, GAS.CUFT},
};
// clang-format on
inline constexpr auto kFields = listFields(kListCols, kColumns);
inline constexpr rt::ScreenDesc kScreen = listScreen(kWindow, kLayout, kFields, "gas");
static_assert(listFits(kScreen, kColumns));

// GAS.DAT in GAS:DATE order, run with the given form.
inline BillList params(Form form) { return BillList{GAS, GAS.DATE, kColumns, kScreen, form}; }

}  // namespace proc::gas_list
