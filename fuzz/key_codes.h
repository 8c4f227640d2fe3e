// The key codes the program can be handed (runtime/platform/keys.h): what every key
// the decoder emits and every key a replay script names must be one of.
#pragma once

#include "runtime/platform/keys.h"

namespace fuzz {

inline bool isKeyCode(int k) {
  using namespace rt::key;
  if (k >= 32 && k <= 255) return true;  // a code page 437 character
  if (k >= kEsc && k <= kCtrlSpace) return true;
  if (k >= ctrl('A') && k <= ctrl('Z')) return true;
  if (k >= alt('A') && k <= alt('Z')) return true;
  for (int n = 1; n <= 12; ++n)
    if (k == f(n) || k == ctrlF(n) || k == altF(n) || k == shiftF(n)) return true;
  return k == kCtrlBreak;
}

}  // namespace fuzz
