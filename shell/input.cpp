// INPUT: the choice of the utility whose bills to keep.
#include "shell/menu.h"
#include "shell/procedures.h"
#include "shell/registry.h"

namespace proc {
namespace {

using namespace rt::layout;
using rt::Element;
using rt::Item;

// The rules at rows 7 and 19 part title, items and prompt. The prompt's 40 characters fill its
// band, columns 21 to 60, so a longer text would run into the frame.
constexpr Element kLayout[] = {
    frame(rows(5, 21), cols(20, 61), rules(7, 19), 0x31),
    paint(row(6), cols(30, 54), 0x3F),  // title band
    text(row(6), col(33), "Utility Selection", 0x3F),
    paint(row(20), cols(21, 60), 0x3E),  // prompt band
    text(row(20), col(21), "Highlight Your Selection And Press ENTER", 0x3E),
    shadow(rows(6, 22), col(62)),
    shadow(row(22), cols(21, 62)),
};
// Each name is centred near column 41: Phone, with 5 characters, starts at 39 and ends at 43.
constexpr Item kItems[] = {
    {8, 40, "Gas"},    {10, 38, "Electric"}, {12, 39, "Phone"},
    {14, 39, "Water"}, {16, 39, "Cable"},    {18, 32, "Return to Main Menu"},
};
// 20 and 61 are the frame's side columns.
constexpr auto kFields = menuFields(20, 61, kItems);
constexpr rt::ScreenDesc kScreen{.window = {rows(5, 22), cols(20, 62)},
                                 .attr = 0x31,
                                 .clear = false,
                                 .layout = kLayout,
                                 .fields = kFields,
                                 .help = "input"};

// Each item runs its utility's bill list.
constexpr auto kActions = menuActions<std::size(kItems) - 1>(kItems, &UtilityProcedures::inputItem,
                                                             &UtilityProcedures::list);
// kActions is built for 6 - 1 = 5 items, the utilities; Return to Main Menu has no list to run and
// must stay last.
static_assert(kActions.fits && menuFits(kScreen, kActions.actions));

}  // namespace

void INPUT() { runMenu(kScreen, kActions.actions); }

}  // namespace proc
