// UPD_ELE: the electric bill entry form.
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

// Each area is row, column, height, width and attribute, so {7, 23, 12, 36} covers rows 7 to 18
// and columns 23 to 58. The utility word's nine columns, 38 to 46, lie inside the title band's 30
// to 51, so the word's area comes after the band's.
constexpr Area kAreas[] = {
    {7, 23, 12, 36, 0x71},       // inside the frame; the row below it keeps what was there
    {8, 30, 1, 22, 0x7F},        // title band
    {8, 38, 1, 9, 0x7E},         // the utility word
    {9, 26, 1, 30, 0x79},        // message line
    {11, 42, 5, 1, 0x74},        // the entry fields' colour
    {17, 26, 1, 1, 0xFE},        // the accept prompt's colour
    {8, 59, 12, 1, 0x08, true},  // shadow: right only
};
constexpr Box kBoxes[] = {{7, 23, 12, 36, 0x71}};
constexpr Text kTexts[] = {
    {8, 31, "Update"},  {8, 38, "Electric"}, {8, 47, "Bills"},      {11, 35, "YEAR :"},
    {12, 35, "MONTH:"}, {13, 34, "AMOUNT:"}, {14, 32, "KWH USED:"}, {15, 36, "LOAD:"},
};
// Store and delete share row 17, column 56; the role tells them apart, not the place. The usage
// must be filled in, while the amount and the load may stay zero.
constexpr FormField kFields[] = {
    {Role::kStart, {Kind::kStop, 9, 56}},
    {Role::kYear,
     {.kind = Kind::kEntry, .row = 11, .col = 42, .format = &fmt::NUM2, .required = true}},
    {Role::kMonth,
     {.kind = Kind::kEntry, .row = 12, .col = 42, .format = &fmt::NUM2, .required = true}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 13, .col = 42, .format = &fmt::MONEY7}},
    {Role::kValue,
     {.kind = Kind::kEntry, .row = 14, .col = 42, .format = &fmt::DEC6_1, .required = true}},
    {Role::kValue, {.kind = Kind::kEntry, .row = 15, .col = 42, .format = &fmt::DEC5_2}},
    {Role::kPrompt, {Kind::kPause, 17, 26, kAcceptPrompt}},
    {Role::kStore, {Kind::kStop, 17, 56}},
    {Role::kDelete, {Kind::kPause, 17, 56}},
};
static_assert(rolesFit(kFields));
constexpr auto kWindowFields = windowFields(kFields);
// One row and one column larger than the box, which leaves column 59 for the shadow.
constexpr rt::ScreenDesc kScreen{.window = {rt::rows(7, 19), rt::cols(23, 59)},
                                 .attr = 0x71,
                                 .clear = false,
                                 .areas = kAreas,
                                 .boxes = kBoxes,
                                 .texts = kTexts,
                                 .fields = kWindowFields,
                                 .help = "updele"};

// The numbers count the rows of kFields from one: 2 is the year, since the start stop is 1, and 6
// is the load. A row put in above the load shifts these numbers.
constexpr BillField kBindings[] = {
    {2, ELE.YEARE}, {3, ELE.MONTH}, {4, ELE.AMT}, {5, ELE.KW}, {6, ELE.LOAD}};
static_assert(bindingsFit(kFields, kBindings));
// The message position is the left end of the message line area, row 9 from column 26; move both
// together.
constexpr BillForm kForm{.screen = kScreen,
                         .table = kFields,
                         .file = ELE,
                         .bindings = kBindings,
                         .messageRow = 9,
                         .messageCol = 26};

}  // namespace

void UPD_ELE() { runBillForm(kForm); }

}  // namespace proc
