#include "reports/year_prompt.h"

#include "records/records.h"
#include "runtime/keys.h"

namespace proc {

void runYearPrompt(const rt::ScreenDesc& screen, void (*report)()) {
  using namespace rt::key;
  rt::Window w(screen);
  w.bindNumber(2, GLO.YEAR);
  w.hideCursor();
  w.showAll();
  for (;;) {
    w.clearHotKeys();
    w.addHotKey(kCtrlEnter);
    w.addHotKey(kCtrlEsc);
    w.accept();
    if (w.lastKey() == kCtrlEsc) return;
    if (w.lastKey() == kCtrlEnter) {
      // The year as typed; the following turns run on to field 3 unasked.
      w.takeAll();
      w.selectEnded();
      w.completeRun();
      continue;
    }
    switch (w.endedField()) {
      case 1:
        if (w.lastKey() == kEsc) return;
        break;
      case 3:
        if (GLO.ACTION == 3) {
          GLO.ACTION = 0;
          return;
        }
        GLO.ACTION = 2;
        report();
        if (GLO.ACTION == 0) return;
        w.select(2);  // ready for the next year
        break;
    }
  }
}

}  // namespace proc
