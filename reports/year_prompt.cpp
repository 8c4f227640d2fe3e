#include "reports/year_prompt.h"

#include "records/records.h"
#include "runtime/platform/keys.h"
#include "screens/cycle.h"

namespace proc {

void runYearPrompt(const rt::ScreenDesc& screen, void (*report)()) {
  rt::Window w(screen);
  w.bindNumber(2, GLO.YEAR);
  w.hideCursor();
  w.showAll();
  for (;;) {
    // Ctrl-Enter takes the year as typed and runs on to field 3 unasked.
    if (!acceptTurn(w)) return;
    switch (w.endedField()) {
      case 1:
        if (w.lastKey() == rt::key::kEsc) return;
        break;
      case 3:
        if (GLO.ACTION == kDelete) {
          GLO.ACTION = kNone;
          return;
        }
        GLO.ACTION = kChange;
        report();
        if (GLO.ACTION == kNone) return;
        w.select(2);  // ready for the next year
        break;
    }
  }
}

}  // namespace proc
