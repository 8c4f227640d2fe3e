// INFO: the program information screen.
#include "records/records.h"
#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "runtime/windows/screen_manager.h"
#include "shell/menu.h"
#include "shell/procedures.h"

namespace proc {
namespace {

using namespace rt::layout;
using rt::Element;
using rt::Field;
using rt::Kind;

constexpr Element kLayout[] = {
    frame(rows(7, 20), cols(19, 63), 0x30),
    paint(row(8), cols(22, 62), 0x31),  // title band
    text(row(8), col(36), "Program Info", 0x31),
    text(row(10), col(22), "Housetallybook Was Written By Its Team", 0x30),
    text(row(11), col(21), "As A Place To Keep The Information From", 0x30),
    text(row(12), col(21), "Our Utility Bills And To Print Out Yearly", 0x30),
    text(row(13), col(21), "Reports Showing Where The Money Went.", 0x30),
    text(row(14), col(22), "This Program May Be Copied And Shared,", 0x30),
    text(row(15), col(21), "It Is Free For Anyone To Use As Wanted", 0x30),
    text(row(16), col(21), "And Comes Without Any Warranty. Thanks To", 0x30),
    text(row(17), col(21), "Everyone Who Helped Us Check The Reports.", 0x30),
    paint(row(18), cols(25, 26), 0x3E),  // painted, though nothing stands there
    paint(row(19), col(26), 0x3E),       // the prompt's colour, taken at its first cell
    shadow(rows(8, 21), col(64)),
    shadow(row(21), cols(20, 64)),
};
// kSteps and select() count fields from 1, so the prompt is field 2. Its 32 characters fill
// columns 26 to 57, and the last stop stands just after them, at 58.
constexpr Field kFields[] = {
    {Kind::kStop, 17, 62},
    {.kind = Kind::kPause,
     .row = 19,
     .col = 26,
     .prompt = "Press ESC To Return To Main Menu",
     .help = "info"},
    {Kind::kStop, 19, 58},
};
// One row and one column larger than the frame, rows 7 to 21 against 7 to 20, to hold the shadow.
constexpr rt::ScreenDesc kScreen{.window = {rows(7, 21), cols(19, 64)},
                                 .attr = 0x30,
                                 .clear = false,
                                 .layout = kLayout,
                                 .fields = kFields};
// kSteps and refuse() rely on the order stop, pause, stop, so a change of it fails to compile.
static_assert(rt::validScreen(kScreen) &&
              rt::kindsAre(kScreen, {Kind::kStop, Kind::kPause, Kind::kStop}));

// The screen's window, shown whole.
struct InfoRun : CommonSteps {
  InfoRun() : w(kScreen) {
    w.hideCursor();
    w.showAll();
  }
  // The prompt takes Enter alone; another key beeps and asks again.
  bool refuse() {
    rt::Console::get().beep();
    // Field 2 is the pause, so the next turn of INFO's loop waits at the prompt again.
    w.select(2);
    return true;
  }
  // Returning false ends INFO's loop, where refuse() keeps it going with true.
  bool done() {
    GLO.ACTION = kNone;
    return false;
  }
  rt::Window w;
};

// Enter, Ctrl-Enter and kNoKey have rows of their own for field 2, so that its kAnyKey row beeps
// only at other keys.
constexpr KeyStep<InfoRun> kSteps[] = {
    {1, rt::key::kEsc, &InfoRun::leave},      {2, rt::key::kEnter, &InfoRun::stay},
    {2, rt::key::kCtrlEnter, &InfoRun::stay}, {2, kNoKey, &InfoRun::stay},
    {2, kAnyKey, &InfoRun::refuse},           {3, kAnyKey, &InfoRun::done},
};

}  // namespace

void INFO() {
  InfoRun run;
  // The turn comes first, as endedField() and lastKey() tell how it ended; if acceptTurn() gives
  // false, no step is taken.
  while (acceptTurn(run.w) && takeStep(kSteps, run, run.w.endedField(), run.w.lastKey())) {
  }
}

}  // namespace proc
