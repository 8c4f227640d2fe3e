// MAIN: the main menu.
#include "shell/menu.h"
#include "shell/procedures.h"

namespace proc {
namespace {

using namespace rt::layout;
using rt::Element;
using rt::Item;

// The fill covers all 25 rows and 80 columns, so it comes first and the frame, shadows and title
// go over it.
constexpr Element kLayout[] = {
    fill(rows(1, 25), cols(1, 80), 0xB2, 0x1B),  // the shaded background
    frame(rows(8, 18), cols(23, 58), rules(10), 0x1B),
    shadow(rows(9, 18), col(59)),
    shadow(row(19), cols(24, 59)),
    text(row(9), col(29), "Housetallybook Main Menu", 0x1B),  // title
};
constexpr Item kItems[] = {
    {11, 34, "Select Utility"},
    {13, 35, "Print Reports"},
    {15, 35, "Program Info"},
    {17, 35, "Return To DOS"},
};
// The three fields share the position 9,53; the items carry screen positions of their own.
constexpr auto kFields = menuFields(9, 53, kItems);
constexpr rt::ScreenDesc kScreen{.window = {rows(1, 25), cols(1, 80)},
                                 .attr = 0x1B,
                                 .clear = false,
                                 .layout = kLayout,
                                 .fields = kFields,
                                 .help = "main"};

// Three procedures for four items: "Return To DOS" is item 3 + 1 = 4, which makes runMenu return,
// and MAIN with it.
constexpr Procedure kActions[] = {INPUT, REPORTS, INFO};
static_assert(menuFits(kScreen, kActions));

}  // namespace

void MAIN() { runMenu(kScreen, kActions); }

}  // namespace proc
