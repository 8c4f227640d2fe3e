// REPORTS: the choice of a report.
#include "reports/procedures.h"
#include "shell/menu.h"
#include "shell/procedures.h"

namespace proc {
namespace {

using rt::Area;
using rt::Box;
using rt::Item;
using rt::Text;

constexpr Area kAreas[] = {
    {3, 16, 19, 49, 0x1B},        // inside the frame
    {4, 65, 19, 1, 0x08, true},   // shadow: right
    {22, 17, 1, 49, 0x08, true},  // shadow: below
};
constexpr Box kBoxes[] = {{3, 16, 19, 49, 0x1B, {5}}};
constexpr Text kTexts[] = {{4, 35, "Reports Menu"}};
constexpr Item kItems[] = {
    {7, 30, "Print Telephone Report"}, {9, 32, "Print Water Report"},
    {11, 33, "Print Gas Report"},      {13, 30, "Print Electric Report"},
    {15, 32, "Print Cable Report"},    {17, 28, "Print Grand Totals Report"},
    {19, 31, "Return To Main Menu"},
};
constexpr auto kFields = menuFields(4, 47, kItems);
constexpr rt::ScreenDesc kScreen{.window = {rt::rows(3, 22), rt::cols(16, 65)},
                                 .attr = 0x1B,
                                 .clear = false,
                                 .areas = kAreas,
                                 .boxes = kBoxes,
                                 .texts = kTexts,
                                 .fields = kFields,
                                 .help = "reports"};

constexpr Procedure kActions[] = {PICK_TYEAR, PICK_WYEAR, PICK_GYEAR,
                                  PICK_EYEAR, PICK_CYEAR, SUMYR_RPT};

}  // namespace

void REPORTS() { runMenu(kScreen, kActions); }

}  // namespace proc
