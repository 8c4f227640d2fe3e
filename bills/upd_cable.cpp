// UPD_CABLE: the cable TV bill entry form.
#include "bills/bill_form.h"
#include "bills/procedures.h"
#include "records/formats.h"
#include "records/records.h"

namespace proc {
namespace {

using rt::Area;
using rt::Box;
using rt::Kind;
using rt::Text;

constexpr Area kAreas[] = {
    {8, 23, 11, 36, 0x71},        // inside the frame; the corners beside the shadow keep theirs
    {9, 29, 1, 24, 0x7F},         // title band
    {9, 38, 1, 7, 0x7E},          // the utility word
    {10, 26, 1, 30, 0x79},        // message line
    {11, 42, 5, 1, 0x74},         // the entry fields' colour
    {17, 26, 1, 1, 0xFE},         // the accept prompt's colour
    {9, 59, 10, 1, 0x08, true},   // shadow: right
    {19, 24, 1, 36, 0x08, true},  // shadow: below
};
constexpr Box kBoxes[] = {{8, 23, 11, 36, 0x71}};
constexpr Text kTexts[] = {
    {9, 32, "Update"},  {9, 39, "Cable"},         {9, 45, "Bills"},        {11, 36, "YEAR:"},
    {12, 35, "MONTH:"}, {13, 29, "BASIC CABLE:"}, {14, 30, "PREMIUM #1:"}, {15, 30, "PREMIUM #2:"},
};
// The month may be left at zero here; the form's month check refuses it.
constexpr FormField kFields[] = {
    {Role::kStart, {Kind::kStop, 10, 56}},
    {Role::kYear,
     {.kind = Kind::kEntry, .row = 11, .col = 42, .format = &fmt::NUM2, .required = true}},
    {Role::kMonth, {.kind = Kind::kEntry, .row = 12, .col = 42, .format = &fmt::NUM2}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 13, .col = 42, .format = &fmt::MONEY7}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 14, .col = 42, .format = &fmt::MONEY7}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 15, .col = 42, .format = &fmt::MONEY7}},
    {Role::kPrompt, {Kind::kPause, 17, 26, kAcceptPrompt}},
    {Role::kStore, {Kind::kStop, 17, 56}},
    {Role::kDelete, {Kind::kPause, 17, 56}},
};
static_assert(rolesFit(kFields));
constexpr auto kWindowFields = windowFields(kFields);
constexpr rt::ScreenDesc kScreen{.window = {rt::rows(8, 19), rt::cols(23, 59)},
                                 .attr = 0x71,
                                 .clear = false,
                                 .areas = kAreas,
                                 .boxes = kBoxes,
                                 .texts = kTexts,
                                 .fields = kWindowFields,
                                 .help = "updcable"};

constexpr BillField kBindings[] = {
    {2, CAB.YEARE}, {3, CAB.MN}, {4, CAB.BAMT}, {5, CAB.PAMT1}, {6, CAB.PAMT2}};
static_assert(bindingsFit(kFields, kBindings));
constexpr BillForm kForm{.screen = kScreen,
                         .table = kFields,
                         .file = CAB,
                         .bindings = kBindings,
                         .messageRow = 10,
                         .messageCol = 26};

}  // namespace

void UPD_CABLE() { runBillForm(kForm); }

}  // namespace proc
