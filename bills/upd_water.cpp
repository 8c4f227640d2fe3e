// UPD_WATER: the water, sewer and trash bill entry form. One bill a month:
// the form refuses a year and month another bill has.
#include "bills/bill_form.h"
#include "bills/procedures.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc {
namespace {

using namespace rt::layout;
using rt::Element;

constexpr Element kLayout[] = {
    frame(rows(6, 18), cols(23, 58), 0x71),  // the last row and column keep what was there
    paint(row(7), cols(32, 51), 0x7F),       // title band
    text(row(7), col(32), "Update", 0x7F),
    text(row(7), col(39), "Water", 0x7E).on(cols(39, 43)),  // the utility word
    text(row(7), col(45), "Bills", 0x7F),
    paint(row(8), cols(26, 55), 0x79),  // message line
    text(row(10), col(35), "YEAR :", 0x71),
    text(row(11), col(35), "MONTH:", 0x71),
    text(row(12), col(28), "WATER AMOUNT:", 0x71),
    text(row(13), col(28), "SEWER AMOUNT:", 0x71),
    text(row(14), col(28), "TRASH AMOUNT:", 0x71),
    text(row(15), col(26), "WATER CUBIC FT:", 0x71),
    paint(rows(10, 15), col(42), 0x74),  // the entry fields' colour
    paint(row(17), cols(26, 35), 0xFE),  // the accept prompt's colour
};
// The cubic feet are shown and typed in two digits of their three.
// clang-format off
constexpr FormField kFields[] = {
    // role         field                                          record field
    {Role::kStart,  stop(row(8), col(56))},
    {Role::kYear,   entry(row(10), col(42), fmt::NUM2, kRequired), WAT.YEARE},
    {Role::kMonth,  entry(row(11), col(42), fmt::NUM2, kRequired), WAT.MONTH},
    {Role::kValue,  entry(row(12), col(42), fmt::MONEY7),          WAT.WAMT},
    {Role::kValue,  entry(row(13), col(42), fmt::MONEY7),          WAT.SAMT},
    {Role::kValue,  entry(row(14), col(42), fmt::MONEY7),          WAT.TAMT},
    {Role::kValue,  entry(row(15), col(42), fmt::NUM2, kRequired), WAT.CUFT},
    {Role::kPrompt, pause(row(17), col(26), kAcceptPrompt)},
    {Role::kStore,  stop(row(17), col(56))},
    {Role::kDelete, pause(row(17), col(56))},
};
// clang-format on
constexpr auto kWindowFields = windowFields(kFields);
constexpr rt::ScreenDesc kScreen{.window = {rows(6, 19), cols(23, 59)},
                                 .attr = 0x71,
                                 .clear = false,
                                 .layout = kLayout,
                                 .fields = kWindowFields,
                                 .help = "updwat"};

constexpr BillForm kForm{.screen = kScreen,
                         .table = kFields,
                         .file = WAT,
                         .messageRow = 8,
                         .messageCol = 26,
                         .uniqueDate = &WAT.DATE};
static_assert(formFits(kForm));

}  // namespace

void UPD_WATER() { runBillForm(kForm); }
const BillForm& waterForm() { return kForm; }

}  // namespace proc
