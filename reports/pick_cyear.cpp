// PICK_CYEAR: the year of the cable report, asked for until Esc.
#include "reports/procedures.h"
#include "reports/year_prompt.h"

namespace proc {

void PICK_CYEAR() { runYearPrompt(kYearPromptShort, CABLE_RPT); }

}  // namespace proc
