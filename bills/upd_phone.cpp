// UPD_PHONE: the phone bill entry form, two lines of three charges.
#include "bills/bill_form.h"
#include "bills/procedures.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc {
namespace {

using namespace rt::layout;
using rt::Element;

// The labels end in column 45: the longest, 21 characters, starts at 25. The entries start at 47
// and the seven-column amounts run to 53, so the painted strip, 46 to 54, shows one column of
// colour on either side. Rows 9 to 16 match the eight entries one for one; another charge needs
// the strip and the prompt row moved.
constexpr Element kLayout[] = {
    frame(rows(5, 19), cols(23, 58), 0x71),  // the last row and column keep what was there
    paint(row(6), cols(32, 50), 0x7F),       // title band
    text(row(6), col(32), "Update", 0x7F),
    text(row(6), col(39), "Phone", 0x7E).on(cols(39, 43)),  // the utility word
    text(row(6), col(45), "Bills", 0x7F),
    paint(row(7), cols(26, 55), 0x79),  // message line
    text(row(9), col(40), "YEAR :", 0x71),
    text(row(10), col(40), "MONTH:", 0x71),
    text(row(11), col(33), "LINE 1 LOCAL:", 0x71),
    text(row(12), col(26), "LINE 1 L/D IN STATE:", 0x71),
    text(row(13), col(25), "LINE 1 L/D OUT STATE:", 0x71),
    text(row(14), col(33), "LINE 2 LOCAL:", 0x71),
    text(row(15), col(26), "LINE 2 L/D IN STATE:", 0x71),
    text(row(16), col(25), "LINE 2 L/D OUT STATE:", 0x71),
    paint(rows(9, 16), cols(46, 54), 0x74),  // the entry fields' colour
    paint(row(18), col(26), 0xFE),           // the accept prompt's colour
};
// clang-format off
constexpr FormField kFields[] = {
    // role         field                                          record field
    {Role::kStart,  stop(row(7), col(56))},
    {Role::kYear,   entry(row(9), col(47), fmt::NUM2, kRequired),  PHO.YEARE},
    {Role::kMonth,  entry(row(10), col(47), fmt::NUM2, kRequired), PHO.MONTH},
    {Role::kValue,  entry(row(11), col(47), fmt::MONEY7),          PHO.AMTL1},
    {Role::kValue,  entry(row(12), col(47), fmt::MONEY7),          PHO.L1LDIN},
    {Role::kValue,  entry(row(13), col(47), fmt::MONEY7),          PHO.L1LDOUT},
    {Role::kValue,  entry(row(14), col(47), fmt::MONEY7),          PHO.AMTL2},
    {Role::kValue,  entry(row(15), col(47), fmt::MONEY7),          PHO.L2LDIN},
    {Role::kValue,  entry(row(16), col(47), fmt::MONEY7),          PHO.L2LDOUT},
    {Role::kPrompt, pause(row(18), col(26), kAcceptPrompt)},
    {Role::kStore,  stop(row(18), col(56))},
    {Role::kDelete, pause(row(18), col(56))},
};
// clang-format on
constexpr auto kWindowFields = windowFields(kFields);
// The window ends at row 20 and column 59, one past the frame each way. No shadow is drawn there,
// and as clear is off those cells are not blanked.
constexpr rt::ScreenDesc kScreen{.window = {rows(5, 20), cols(23, 59)},
                                 .attr = 0x71,
                                 .clear = false,
                                 .layout = kLayout,
                                 .fields = kWindowFields,
                                 .help = "updphone"};

// Row 7, column 26 is the left end of the painted message line, which ends at 55, just before the
// start stop at 56.
constexpr BillForm kForm{
    .screen = kScreen, .table = kFields, .file = PHO, .messageRow = 7, .messageCol = 26};
// Stops the build when the form's table and screen disagree.
static_assert(formFits(kForm));

}  // namespace

// The phone list is handed this function as its form, and both work on the PHO buffer.
void UPD_PHONE() { runBillForm(kForm); }
// Gives the utilities table the same constant that UPD_PHONE runs, so both follow one set of field
// rules.
const BillForm& phoneForm() { return kForm; }

}  // namespace proc
