// UPD_CABLE: the cable TV bill entry form.
#include "bills/bill_form.h"
#include "bills/procedures.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc {
namespace {

using namespace rt::layout;
using rt::Element;

constexpr Element kLayout[] = {
    frame(rows(8, 18), cols(23, 58), 0x71),  // the corners beside the shadow keep theirs
    paint(row(9), cols(29, 52), 0x7F),       // title band
    text(row(9), col(32), "Update", 0x7F),
    text(row(9), col(39), "Cable", 0x7E).on(cols(38, 44)),  // the utility word
    text(row(9), col(45), "Bills", 0x7F),
    paint(row(10), cols(26, 55), 0x79),  // message line
    text(row(11), col(36), "YEAR:", 0x71),
    text(row(12), col(35), "MONTH:", 0x71),
    text(row(13), col(29), "BASIC CABLE:", 0x71),
    text(row(14), col(30), "PREMIUM #1:", 0x71),
    text(row(15), col(30), "PREMIUM #2:", 0x71),
    paint(rows(11, 15), col(42), 0x74),  // the entry fields' colour
    paint(row(17), col(26), 0xFE),       // the accept prompt's colour
    shadow(rows(9, 18), col(59)),
    shadow(row(19), cols(24, 59)),
};
// The month may be left at zero here; the form's month check refuses it.
// clang-format off
constexpr FormField kFields[] = {
    // role         field                                          record field
    {Role::kStart,  stop(row(10), col(56))},
    {Role::kYear,   entry(row(11), col(42), fmt::NUM2, kRequired), CAB.YEARE},
    {Role::kMonth,  entry(row(12), col(42), fmt::NUM2),            CAB.MN},
    {Role::kValue,  entry(row(13), col(42), fmt::MONEY7),          CAB.BAMT},
    {Role::kValue,  entry(row(14), col(42), fmt::MONEY7),          CAB.PAMT1},
    {Role::kValue,  entry(row(15), col(42), fmt::MONEY7),          CAB.PAMT2},
    {Role::kPrompt, pause(row(17), col(26), kAcceptPrompt)},
    {Role::kStore,  stop(row(17), col(56))},
    {Role::kDelete, pause(row(17), col(56))},
};
// clang-format on
constexpr auto kWindowFields = windowFields(kFields);
constexpr rt::ScreenDesc kScreen{.window = {rows(8, 19), cols(23, 59)},
                                 .attr = 0x71,
                                 .clear = false,
                                 .layout = kLayout,
                                 .fields = kWindowFields,
                                 .help = "updcable"};

constexpr BillForm kForm{
    .screen = kScreen, .table = kFields, .file = CAB, .messageRow = 10, .messageCol = 26};
static_assert(formFits(kForm));

}  // namespace

void UPD_CABLE() { runBillForm(kForm); }
const BillForm& cableForm() { return kForm; }

}  // namespace proc
