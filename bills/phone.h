// The phone list's window and parameter set (the list itself: proc::PHONE).
#pragma once

#include "bills/bill_list.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc::phone_list {

using namespace rt::layout;
using rt::Element;

// The window: rows 3 to 24, columns 5 to 77; the heading dividers at
// columns 14 and 44; help topic "phone".
inline constexpr rt::Cols kWindow = cols(5, 77);
inline constexpr int kDividers[] = {14, 44};
inline constexpr Element kRows[] = {
    text(row(4), col(36), "Phone Bills", 0x1F).on(cols(33, 46)),  // title
    text(row(5), col(35), "Find Year:", 0x1B),                    // a label: no field follows it
    text(row(7), col(7), "Yr  Mo", 0x1B),                         // headings
    text(row(7), col(16), "Line 1    L/D In    L/D Out", 0x1B),
    text(row(7), col(47), "Line 2    L/D In    L/D Out", 0x1B),
    text(row(22), col(20), "ENTER To Edit", 0x1E).on(cols(12, 68)),  // hints
    text(row(22), col(36), "INS To Add", 0x1E),
    text(row(22), col(49), "DEL To Delete", 0x1E),
    text(row(22), col(34), "\x04", 0x1D).on(col(34)),  // diamonds
    text(row(22), col(47), "\x04", 0x1D).on(col(47)),
};
inline constexpr auto kLayout = listLayout(kWindow, kDividers, kRows);

// The list field over columns 6 to 74 of the list rows, and the columns:
// where, in which format, which field of the bill.
inline constexpr rt::Cols kListCols = cols(6, 74);
// clang-format off
inline constexpr Column kColumns[] = {
    // where       format        field
    {cols(7, 8),   &fmt::NUM2,   PHO.YEARE},
    {cols(11, 12), &fmt::NUM2,   PHO.MONTH},
    {cols(16, 22), &fmt::MONEY7, PHO.AMTL1},
    {cols(26, 32), &fmt::MONEY7, PHO.L1LDIN},
    {cols(36, 42), &fmt::MONEY7, PHO.L1LDOUT},
    {cols(47, 53), &fmt::MONEY7, PHO.AMTL2},
    {cols(57, 63), &fmt::MONEY7, PHO.L2LDIN},
    {cols(67, 73), &fmt::MONEY7, PHO.L2LDOUT},
};
// clang-format on
inline constexpr auto kFields = listFields(kListCols, kColumns);
inline constexpr rt::ScreenDesc kScreen = listScreen(kWindow, kLayout, kFields, "phone");
static_assert(listFits(kScreen, kColumns));

// PHONE.DAT in PHO:DATE order, run with the given form.
inline BillList params(Form form) { return BillList{PHO, PHO.DATE, kColumns, kScreen, form}; }

}  // namespace proc::phone_list
