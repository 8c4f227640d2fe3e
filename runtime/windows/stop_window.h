// The stop window: a message over the current screen, with "Press Esc to
// quit program, Enter to continue".
#pragma once

#include <string_view>

namespace rt {

// The stop window: `message` in apostrophes, cut to 46 characters, over the
// current screen, with "Press Esc to quit program, Enter to continue". Esc
// or Ctrl-Esc end the program with `quitStatus` (1 where the program was
// refused what it needed to go on); Enter or Ctrl-Enter close the window,
// which puts back what was under it, and return.
void stopWindow(std::string_view message, int quitStatus = 0);
// The same window, 72 columns wide, for a message that must be read whole
// (a printer's reason): wrapped at blanks over up to three lines.
void stopWindowWide(std::string_view message, int quitStatus = 0);
// The same window for a Ctrl-Break: the message "Ctrl-Break", no apostrophes.
void ctrlBreakWindow();

}  // namespace rt
