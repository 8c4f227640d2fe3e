#include "shell/menu.h"

#include <array>

#include "runtime/platform/keys.h"

namespace proc {
namespace {

// A running menu: its window, with the choice bound to the menu field, and
// the procedures of its items.
class MenuRun : public CommonSteps {
 public:
  MenuRun(const rt::ScreenDesc& screen, std::span<const Procedure> actions)
      : w(screen), actions_(actions) {
    w.hideCursor();
    choice_.fill(' ');
    w.bindMenu(3, choice_);
  }

  bool back() {
    w.selectBeforeEnded();
    return true;
  }
  bool onward() {
    w.selectAfterEnded();
    return true;
  }
  // The item chosen: its procedure, or the last item, which returns.
  bool choose() {
    const int returnItem = static_cast<int>(actions_.size()) + 1;
    const int item = w.chosenItem();
    if (item == returnItem) return false;
    if (item >= 1 && item < returnItem && actions_[item - 1]) actions_[item - 1]();
    return true;
  }

  rt::Window w;

 private:
  std::span<const Procedure> actions_;
  std::array<char, 32> choice_;
};

constexpr KeyStep<MenuRun> kSteps[] = {
    {1, rt::key::kEsc, &MenuRun::leave},
    {2, rt::key::kEsc, &MenuRun::back},
    {2, kAnyKey, &MenuRun::onward},
    {3, kAnyKey, &MenuRun::choose},
};

}  // namespace

void runMenu(const rt::ScreenDesc& screen, std::span<const Procedure> actions) {
  MenuRun run(screen, actions);
  while (acceptTurn(run.w) && takeStep(kSteps, run, run.w.endedField(), run.w.lastKey())) {
  }
}

}  // namespace proc
