// UPD_GAS: the gas bill entry form.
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
    {7, 23, 12, 36, 0x71},        // inside the frame; the corners beside the shadow keep theirs
    {8, 33, 1, 17, 0x7F},         // title band
    {8, 40, 1, 3, 0x7E},          // the utility word
    {9, 26, 1, 30, 0x79},         // message line
    {11, 42, 5, 1, 0x74},         // the entry fields' colour
    {17, 26, 1, 1, 0xFE},         // the accept prompt's colour
    {8, 59, 12, 1, 0x08, true},   // shadow: right
    {19, 24, 1, 36, 0x08, true},  // shadow: below
};
constexpr Box kBoxes[] = {{7, 23, 12, 36, 0x71}};
constexpr Text kTexts[] = {
    {8, 33, "Update"},  {8, 40, "Gas"},      {8, 44, "Bills"},    {11, 35, "YEAR :"},
    {12, 35, "MONTH:"}, {13, 34, "AMOUNT:"}, {14, 34, "BUDGET:"}, {15, 30, "CUBIC FEET:"},
};
constexpr FormField kFields[] = {
    {Role::kStart, {Kind::kStop, 9, 56}},
    {Role::kYear,
     {.kind = Kind::kEntry, .row = 11, .col = 42, .format = &fmt::NUM2, .required = true}},
    {Role::kMonth,
     {.kind = Kind::kEntry, .row = 12, .col = 42, .format = &fmt::NUM2, .required = true}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 13, .col = 42, .format = &fmt::MONEY7}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 14, .col = 42, .format = &fmt::MONEY7}},
    {Role::kValue,
     {.kind = Kind::kEntry, .row = 15, .col = 42, .format = &fmt::DEC6_2, .required = true}},
    {Role::kPrompt, {Kind::kPause, 17, 26, kAcceptPrompt}},
    {Role::kStore, {Kind::kStop, 17, 56}},
    {Role::kDelete, {Kind::kPause, 17, 56}},
};
static_assert(rolesFit(kFields));
constexpr auto kWindowFields = windowFields(kFields);
constexpr rt::ScreenDesc kScreen{.window = {rt::rows(7, 19), rt::cols(23, 59)},
                                 .attr = 0x71,
                                 .clear = false,
                                 .areas = kAreas,
                                 .boxes = kBoxes,
                                 .texts = kTexts,
                                 .fields = kWindowFields,
                                 .help = "updgas"};

constexpr BillField kBindings[] = {
    {2, ::GAS.YEARE}, {3, ::GAS.MONTH}, {4, ::GAS.AMT}, {5, ::GAS.BUD}, {6, ::GAS.CUFT}};
static_assert(bindingsFit(kFields, kBindings));
constexpr BillForm kForm{.screen = kScreen,
                         .table = kFields,
                         .file = ::GAS,
                         .bindings = kBindings,
                         .messageRow = 9,
                         .messageCol = 26};

}  // namespace

void UPD_GAS() { runBillForm(kForm); }

}  // namespace proc
