// REPORTS: the choice of a report.
#include "reports/procedures.h"
#include "shell/menu.h"
#include "shell/procedures.h"
#include "shell/registry.h"

namespace proc {
namespace {

using namespace rt::layout;
using rt::Element;
using rt::Item;

constexpr Element kLayout[] = {
    frame(rows(3, 21), cols(16, 64), rules(5), 0x1B),
    text(row(4), col(35), "Reports Menu", 0x1B),  // title
    shadow(rows(4, 22), col(65)),
    shadow(row(22), cols(17, 65)),
};
// Each text is centred by its own start column, so a new wording needs a new column: 22 characters
// from 30 end at 51, 18 from 32 end at 49.
constexpr Item kItems[] = {
    {7, 30, "Print Telephone Report"}, {9, 32, "Print Water Report"},
    {11, 33, "Print Gas Report"},      {13, 30, "Print Electric Report"},
    {15, 32, "Print Cable Report"},    {17, 28, "Print Grand Totals Report"},
    {19, 31, "Return To Main Menu"},
};
constexpr auto kFields = menuFields(4, 47, kItems);
// The window is one row and one column larger than the frame, to take in the shadow at row 22 and
// column 65.
constexpr rt::ScreenDesc kScreen{.window = {rows(3, 22), cols(16, 65)},
                                 .attr = 0x1B,
                                 .clear = false,
                                 .layout = kLayout,
                                 .fields = kFields,
                                 .help = "reports"};

// Each utility's item runs its year prompt; the grand totals the summary.
constexpr Procedure kOthers[] = {SUMYR_RPT};
constexpr auto kActions = menuActions<std::size(kItems) - 1>(
    kItems, &UtilityProcedures::reportItem, &UtilityProcedures::yearPrompt, kOthers);
static_assert(kActions.fits && menuFits(kScreen, kActions.actions));

}  // namespace

void REPORTS() { runMenu(kScreen, kActions.actions); }

}  // namespace proc
