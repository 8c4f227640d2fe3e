// MAIN: the main menu.
#include "shell/menu.h"
#include "shell/procedures.h"

namespace proc {
namespace {

using rt::Area;
using rt::Box;
using rt::Item;
using rt::Text;

constexpr Area kAreas[] = {
    {1, 1, 25, 80, 0x1B, false, 0xB2},  // the shaded background
    {8, 23, 11, 36, 0x1B},              // inside the frame
    {9, 59, 10, 1, 0x08, true},         // shadow: right
    {19, 24, 1, 36, 0x08, true},        // shadow: below
};
constexpr Box kBoxes[] = {{8, 23, 11, 36, 0x1B, {10}}};
constexpr Text kTexts[] = {{9, 29, "Housetallybook Main Menu"}};
constexpr Item kItems[] = {
    {11, 34, "Select Utility"},
    {13, 35, "Print Reports"},
    {15, 35, "Program Info"},
    {17, 35, "Return To DOS"},
};
constexpr auto kFields = menuFields(9, 53, kItems);
constexpr rt::ScreenDesc kScreen{.window = {rt::rows(1, 25), rt::cols(1, 80)},
                                 .attr = 0x1B,
                                 .clear = false,
                                 .areas = kAreas,
                                 .boxes = kBoxes,
                                 .texts = kTexts,
                                 .fields = kFields,
                                 .help = "main"};

constexpr Procedure kActions[] = {INPUT, REPORTS, INFO};

}  // namespace

void MAIN() { runMenu(kScreen, kActions); }

}  // namespace proc
