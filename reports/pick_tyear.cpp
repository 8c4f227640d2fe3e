// PICK_TYEAR: the year of the phone report, asked for until Esc.
#include "reports/procedures.h"
#include "reports/year_prompt.h"

namespace proc {

void PICK_TYEAR() { runYearPrompt(kYearPromptLong, TELE_RPT); }

}  // namespace proc
