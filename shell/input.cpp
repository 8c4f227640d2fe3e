// INPUT: the choice of the utility whose bills to keep.
#include "bills/procedures.h"
#include "shell/menu.h"
#include "shell/procedures.h"

namespace proc {
namespace {

using rt::Area;
using rt::Box;
using rt::Item;
using rt::Text;

constexpr Area kAreas[] = {
    {5, 20, 17, 42, 0x31},        // inside the frame
    {6, 30, 1, 25, 0x3F},         // title band
    {20, 21, 1, 40, 0x3E},        // prompt band
    {6, 62, 17, 1, 0x08, true},   // shadow: right
    {22, 21, 1, 42, 0x08, true},  // shadow: below
};
constexpr Box kBoxes[] = {{5, 20, 17, 42, 0x31, {7, 19}}};
constexpr Text kTexts[] = {
    {6, 33, "Utility Selection"},
    {20, 21, "Highlight Your Selection And Press ENTER"},
};
constexpr Item kItems[] = {
    {8, 40, "Gas"},    {10, 38, "Electric"}, {12, 39, "Phone"},
    {14, 39, "Water"}, {16, 39, "Cable"},    {18, 32, "Return to Main Menu"},
};
constexpr auto kFields = menuFields(20, 61, kItems);
constexpr rt::ScreenDesc kScreen{.window = {rt::rows(5, 22), rt::cols(20, 62)},
                                 .attr = 0x31,
                                 .clear = false,
                                 .areas = kAreas,
                                 .boxes = kBoxes,
                                 .texts = kTexts,
                                 .fields = kFields,
                                 .help = "input"};

constexpr Procedure kActions[] = {GAS, ELECT, PHONE, WATER, CABLE};

}  // namespace

void INPUT() { runMenu(kScreen, kActions); }

}  // namespace proc
