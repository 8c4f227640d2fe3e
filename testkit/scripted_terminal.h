// A terminal for tests of the screens, run in the test's own process: its
// keys are a script, and it keeps what the screens showed.
#pragma once

#include <deque>
#include <stdexcept>
#include <vector>

#include "runtime/platform/screen.h"
#include "runtime/platform/terminal.h"

namespace testkit {

// Hands out the keys of its script from the front. Reading a key past the
// script's end fails the test and throws OutOfKeys, out of the procedure
// that read it. Keeps the screen as it stood at each key read and at each
// clock tick, and counts the beeps.
class ScriptedTerminal : public rt::Terminal {
 public:
  struct OutOfKeys : std::runtime_error {
    OutOfKeys() : std::runtime_error("a key was read that the script does not have") {}
  };

  // Starts a new script: the keys, and nothing seen or heard yet.
  void script(const std::vector<int>& keys);

  std::deque<int> keys;  // the keys not read yet
  // While set, the keys count as typed before they are read: keyWaiting()
  // answers whether any are left.
  bool typedAhead = false;
  int beeps = 0;
  std::vector<rt::Screen> atKeys;   // the screen at each key read
  std::vector<rt::Screen> atTicks;  // the screen at each clock tick

  void show(const rt::Screen& screen) override { shown_ = screen; }
  int readKey(const rt::Screen& screen) override;
  bool keyWaiting() override { return typedAhead && !keys.empty(); }
  void beep(int, int) override { ++beeps; }
  void pauseTick() override { atTicks.push_back(shown_); }
  void finish(const rt::Screen&) override {}

 private:
  rt::Screen shown_;  // the screen last shown: a tick shows the screen first
};

}  // namespace testkit
