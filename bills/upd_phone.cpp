// UPD_PHONE: the phone bill entry form, two lines of three charges.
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
    {5, 23, 15, 36, 0x71},  // inside the frame; the last row and column keep what was there
    {6, 32, 1, 19, 0x7F},   // title band
    {6, 39, 1, 5, 0x7E},    // the utility word
    {7, 26, 1, 30, 0x79},   // message line
    {9, 46, 8, 9, 0x74},    // the entry fields' colour
    {18, 26, 1, 1, 0xFE},   // the accept prompt's colour
};
constexpr Box kBoxes[] = {{5, 23, 15, 36, 0x71}};
constexpr Text kTexts[] = {
    {6, 32, "Update"},
    {6, 39, "Phone"},
    {6, 45, "Bills"},
    {9, 40, "YEAR :"},
    {10, 40, "MONTH:"},
    {11, 33, "LINE 1 LOCAL:"},
    {12, 26, "LINE 1 L/D IN STATE:"},
    {13, 25, "LINE 1 L/D OUT STATE:"},
    {14, 33, "LINE 2 LOCAL:"},
    {15, 26, "LINE 2 L/D IN STATE:"},
    {16, 25, "LINE 2 L/D OUT STATE:"},
};
constexpr FormField kFields[] = {
    {Role::kStart, {Kind::kStop, 7, 56}},
    {Role::kYear,
     {.kind = Kind::kEntry, .row = 9, .col = 47, .format = &fmt::NUM2, .required = true}},
    {Role::kMonth,
     {.kind = Kind::kEntry, .row = 10, .col = 47, .format = &fmt::NUM2, .required = true}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 11, .col = 47, .format = &fmt::MONEY7}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 12, .col = 47, .format = &fmt::MONEY7}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 13, .col = 47, .format = &fmt::MONEY7}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 14, .col = 47, .format = &fmt::MONEY7}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 15, .col = 47, .format = &fmt::MONEY7}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 16, .col = 47, .format = &fmt::MONEY7}},
    {Role::kPrompt, {Kind::kPause, 18, 26, kAcceptPrompt}},
    {Role::kStore, {Kind::kStop, 18, 56}},
    {Role::kDelete, {Kind::kPause, 18, 56}},
};
static_assert(rolesFit(kFields));
constexpr auto kWindowFields = windowFields(kFields);
constexpr rt::ScreenDesc kScreen{.window = {rt::rows(5, 20), rt::cols(23, 59)},
                                 .attr = 0x71,
                                 .clear = false,
                                 .areas = kAreas,
                                 .boxes = kBoxes,
                                 .texts = kTexts,
                                 .fields = kWindowFields,
                                 .help = "updphone"};

constexpr BillField kBindings[] = {{2, PHO.YEARE},  {3, PHO.MONTH},   {4, PHO.AMTL1},
                                   {5, PHO.L1LDIN}, {6, PHO.L1LDOUT}, {7, PHO.AMTL2},
                                   {8, PHO.L2LDIN}, {9, PHO.L2LDOUT}};
static_assert(bindingsFit(kFields, kBindings));
constexpr BillForm kForm{.screen = kScreen,
                         .table = kFields,
                         .file = PHO,
                         .bindings = kBindings,
                         .messageRow = 7,
                         .messageCol = 26};

}  // namespace

void UPD_PHONE() { runBillForm(kForm); }

}  // namespace proc
