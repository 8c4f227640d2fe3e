// PICK_WYEAR: the year of the water report, asked for until Esc.
#include "reports/procedures.h"
#include "reports/year_prompt.h"

namespace proc {

void PICK_WYEAR() { runYearPrompt(kYearPromptLong, WATER_RPT); }

}  // namespace proc
