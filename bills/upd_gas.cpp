// UPD_GAS: the gas bill entry form.
#include "bills/bill_form.h"
#include "bills/procedures.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc {
namespace {

using namespace rt::layout;
using rt::Element;

// Rows and columns here are repeated by hand in kFields and kForm: the entry colour at column 42,
// rows 11 to 15, lies under the five entry fields, and row 17, column 26 under the accept prompt.
// Moving a field means changing both tables.
constexpr Element kLayout[] = {
    frame(rows(7, 18), cols(23, 58), 0x71),  // the corners beside the shadow keep theirs
    paint(row(8), cols(33, 49), 0x7F),       // title band
    text(row(8), col(33), "Update", 0x7F),
    text(row(8), col(40), "Gas", 0x7E).on(cols(40, 42)),  // the utility word
    text(row(8), col(44), "Bills", 0x7F),
    paint(row(9), cols(26, 55), 0x79),  // message line
    text(row(11), col(35), "YEAR :", 0x71),
    text(row(12), col(35), "MONTH:", 0x71),
    text(row(13), col(34), "AMOUNT:", 0x71),
    text(row(14), col(34), "BUDGET:", 0x71),
    text(row(15), col(30), "CUBIC FEET:", 0x71),
    paint(rows(11, 15), col(42), 0x74),  // the entry fields' colour
    paint(row(17), col(26), 0xFE),       // the accept prompt's colour
    shadow(rows(8, 19), col(59)),
    shadow(row(19), cols(24, 59)),
};
// clang-format off
constexpr FormField kFields[] = {
    // role         field                                            record field
    {Role::kStart,  stop(row(9), col(56))},
    {Role::kYear,   entry(row(11), col(42), fmt::NUM2, kRequired),   GAS.YEARE},
    {Role::kMonth,  entry(row(12), col(42), fmt::NUM2, kRequired),   GAS.MONTH},
    {Role::kValue,  entry(row(13), col(42), fmt::MONEY7),            GAS.AMT},
    {Role::kValue,  entry(row(14), col(42), fmt::MONEY7),            GAS.BUD},
    {Role::kValue,  entry(row(15), col(42), fmt::DEC6_2, kRequired), GAS.CUFT},
    {Role::kPrompt, pause(row(17), col(26), kAcceptPrompt)},
    {Role::kStore,  stop(row(17), col(56))},
    {Role::kDelete, pause(row(17), col(56))},
};
// clang-format on
constexpr auto kWindowFields = windowFields(kFields);
// The window is one row and one column larger than the frame (rows 7 to 18, columns 23 to 58),
// which leaves row 19 and column 59 for the shadow.
constexpr rt::ScreenDesc kScreen{.window = {rows(7, 19), cols(23, 59)},
                                 .attr = 0x71,
                                 .clear = false,
                                 .layout = kLayout,
                                 .fields = kWindowFields,
                                 .help = "updgas"};

// The message position is the left end of the message line painted in kLayout. Unlike the water
// form, this one sets no uniqueDate.
constexpr BillForm kForm{
    .screen = kScreen, .table = kFields, .file = GAS, .messageRow = 9, .messageCol = 26};
// Checked at compile time, so a table that formFits rejects stops the build.
static_assert(formFits(kForm));

}  // namespace

// Works on the shared GAS buffer, the same one the gas list hands to its list.
void UPD_GAS() { runBillForm(kForm); }
// kForm is local to this file; the reference stays valid for the whole run.
const BillForm& gasForm() { return kForm; }

}  // namespace proc
