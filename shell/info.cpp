// INFO: the program information screen.
#include "records/records.h"
#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "runtime/windows/screen_manager.h"
#include "shell/menu.h"
#include "shell/procedures.h"

namespace proc {
namespace {

using rt::Area;
using rt::Box;
using rt::Field;
using rt::Kind;
using rt::Text;

constexpr Area kAreas[] = {
    {7, 19, 14, 45, 0x30},                                    // inside the frame
    {8, 22, 1, 41, 0x31},                                     // title band
    {18, 25, 1, 2, 0x3E},                                     // the prompt's colour
    {19, 26, 1, 1, 0x3E},        {8, 64, 14, 1, 0x08, true},  // shadow: right
    {21, 20, 1, 45, 0x08, true},                              // shadow: below
};
constexpr Box kBoxes[] = {{7, 19, 14, 45, 0x30}};
constexpr Text kTexts[] = {
    {8, 36, "Program Info"},
    {10, 22, "Housetallybook Was Written By Its Team"},
    {11, 21, "As A Place To Keep The Information From"},
    {12, 21, "Our Utility Bills And To Print Out Yearly"},
    {13, 21, "Reports Showing Where The Money Went."},
    {14, 22, "This Program May Be Copied And Shared,"},
    {15, 21, "It Is Free For Anyone To Use As Wanted"},
    {16, 21, "And Comes Without Any Warranty. Thanks To"},
    {17, 21, "Everyone Who Helped Us Check The Reports."},
};
constexpr Field kFields[] = {
    {Kind::kStop, 17, 62},
    {.kind = Kind::kPause,
     .row = 19,
     .col = 26,
     .prompt = "Press ESC To Return To Main Menu",
     .help = "info"},
    {Kind::kStop, 19, 58},
};
constexpr rt::ScreenDesc kScreen{.window = {rt::rows(7, 21), rt::cols(19, 64)},
                                 .attr = 0x30,
                                 .clear = false,
                                 .areas = kAreas,
                                 .boxes = kBoxes,
                                 .texts = kTexts,
                                 .fields = kFields};

}  // namespace

void INFO() {
  rt::Window w(kScreen);
  w.hideCursor();
  w.showAll();
  for (;;) {
    if (!acceptTurn(w)) return;
    switch (w.endedField()) {
      case 1:
        if (w.lastKey() == rt::key::kEsc) return;
        break;
      case 2:
        if (w.lastKey() != rt::key::kEnter && w.lastKey() != rt::key::kCtrlEnter &&
            w.lastKey() != 0) {
          rt::Console::get().beep();
          w.select(2);
        }
        break;
      case 3: GLO.ACTION = kNone; return;
    }
  }
}

}  // namespace proc
