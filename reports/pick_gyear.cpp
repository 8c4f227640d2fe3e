// PICK_GYEAR: the year of the gas report, asked for until Esc.
#include "reports/procedures.h"
#include "reports/year_prompt.h"

namespace proc {

void PICK_GYEAR() { runYearPrompt(kYearPromptShort, GAS_RPT); }

}  // namespace proc
