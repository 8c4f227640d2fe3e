// UPD_WATER: the water, sewer and trash bill entry form. One bill a month:
// the form refuses a year and month another bill has.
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
    {6, 23, 13, 36, 0x71},  // inside the frame; the last row and column keep what was there
    {7, 32, 1, 20, 0x7F},   // title band
    {7, 39, 1, 5, 0x7E},    // the utility word
    {8, 26, 1, 30, 0x79},   // message line
    {10, 42, 6, 1, 0x74},   // the entry fields' colour
    {17, 26, 1, 10, 0xFE},  // the accept prompt's colour
};
constexpr Box kBoxes[] = {{6, 23, 13, 36, 0x71}};
constexpr Text kTexts[] = {
    {7, 32, "Update"},         {7, 39, "Water"},          {7, 45, "Bills"},
    {10, 35, "YEAR :"},        {11, 35, "MONTH:"},        {12, 28, "WATER AMOUNT:"},
    {13, 28, "SEWER AMOUNT:"}, {14, 28, "TRASH AMOUNT:"}, {15, 26, "WATER CUBIC FT:"},
};
constexpr FormField kFields[] = {
    {Role::kStart, {Kind::kStop, 8, 56}},
    {Role::kYear,
     {.kind = Kind::kEntry, .row = 10, .col = 42, .format = &fmt::NUM2, .required = true}},
    {Role::kMonth,
     {.kind = Kind::kEntry, .row = 11, .col = 42, .format = &fmt::NUM2, .required = true}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 12, .col = 42, .format = &fmt::MONEY7}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 13, .col = 42, .format = &fmt::MONEY7}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 14, .col = 42, .format = &fmt::MONEY7}},
    {Role::kValue,
     {.kind = Kind::kEntry, .row = 15, .col = 42, .format = &fmt::NUM2, .required = true}},
    {Role::kPrompt, {Kind::kPause, 17, 26, kAcceptPrompt}},
    {Role::kStore, {Kind::kStop, 17, 56}},
    {Role::kDelete, {Kind::kPause, 17, 56}},
};
static_assert(rolesFit(kFields));
constexpr auto kWindowFields = windowFields(kFields);
constexpr rt::ScreenDesc kScreen{.window = {rt::rows(6, 19), rt::cols(23, 59)},
                                 .attr = 0x71,
                                 .clear = false,
                                 .areas = kAreas,
                                 .boxes = kBoxes,
                                 .texts = kTexts,
                                 .fields = kWindowFields,
                                 .help = "updwat"};

// The cubic feet are shown and typed in two digits of their three.
constexpr BillField kBindings[] = {{2, WAT.YEARE}, {3, WAT.MONTH}, {4, WAT.WAMT},
                                   {5, WAT.SAMT},  {6, WAT.TAMT},  {7, WAT.CUFT}};
static_assert(bindingsFit(kFields, kBindings));
constexpr BillForm kForm{.screen = kScreen,
                         .table = kFields,
                         .file = WAT,
                         .bindings = kBindings,
                         .messageRow = 8,
                         .messageCol = 26,
                         .uniqueDate = &WAT.DATE};

}  // namespace

void UPD_WATER() { runBillForm(kForm); }

}  // namespace proc
