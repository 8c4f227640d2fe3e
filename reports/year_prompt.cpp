#include "reports/year_prompt.h"

#include "records/records.h"
#include "runtime/platform/keys.h"
#include "screens/cycle.h"

namespace proc {
namespace {

// A running prompt: its window, with the year bound to field 2, and the
// report it runs.
class PromptRun : public CommonSteps {
 public:
  PromptRun(const rt::ScreenDesc& screen, void (*report)()) : w(screen), report_(report) {
    w.bindNumber(2, GLO.YEAR);
    w.hideCursor();
    w.showAll();
  }

  // The year taken: the report, then the prompt again for the next year,
  // unless the report asks to leave.
  bool runReport() {
    if (GLO.ACTION == kDelete) {
      GLO.ACTION = kNone;
      return false;
    }
    GLO.ACTION = kChange;
    report_();
    if (GLO.ACTION == kNone) return false;
    w.select(2);  // ready for the next year
    return true;
  }

  rt::Window w;

 private:
  void (*report_)();
};

constexpr KeyStep<PromptRun> kSteps[] = {
    {1, rt::key::kEsc, &PromptRun::leave},
    {3, kAnyKey, &PromptRun::runReport},
};

}  // namespace

void runYearPrompt(const rt::ScreenDesc& screen, void (*report)()) {
  PromptRun run(screen, report);
  // Ctrl-Enter takes the year as typed and runs on to field 3 unasked.
  while (acceptTurn(run.w) && takeStep(kSteps, run, run.w.endedField(), run.w.lastKey())) {
  }
}

}  // namespace proc
