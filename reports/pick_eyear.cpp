// PICK_EYEAR: the year of the electric report, asked for until Esc.
#include "reports/procedures.h"
#include "reports/year_prompt.h"

namespace proc {

void PICK_EYEAR() { runYearPrompt(kYearPromptShort, ELECT_RPT); }

}  // namespace proc
