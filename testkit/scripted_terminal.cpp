/*
 * Feeds scripted keys to the screens under test.
 */
#include "testkit/scripted_terminal.h"

#include <gtest/gtest.h>

namespace testkit {

void ScriptedTerminal::script(const std::vector<int>& k) {
  keys.assign(k.begin(), k.end());
  beeps = 0;
  atKeys.clear();
  atTicks.clear();
}

int ScriptedTerminal::readKey(const rt::Screen& screen) {
  // Recorded before the empty check, so atKeys also holds the screen that asked for one key too
  // many.
  atKeys.push_back(screen);
  if (keys.empty()) {
    ADD_FAILURE() << OutOfKeys().what();
    throw OutOfKeys();
  }
  const int k = keys.front();
  keys.pop_front();
  return k;
}

}  // namespace testkit
