// The console: the program's virtual screen and its terminal, the keyboard
// with Ctrl-Break (which opens the stop window), the colour setting, plain
// output outside screens, and the way out.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "runtime/platform/screen.h"
#include "runtime/platform/terminal.h"

namespace rt {

class Console {
 public:
  // The terminal the program runs on, until it ends.
  static void install(Terminal* terminal);
  static Console& get();

  Screen& screen() { return screen_; }
  // Shows the screen as it now stands.
  void refresh();
  // Waits for a key. Ctrl-Break is taken here: the stop window opens, and
  // the key after it is read once the user goes on.
  int readKey();
  // A key has been typed and not read (a Ctrl-Break among them is taken).
  bool keyWaiting();
  // A decision of the running procedure: where a Ctrl-Break is noticed.
  void decision() { keyWaiting(); }
  // The same while the program waits on something outside it (a printer):
  // every key typed is read, so that a Ctrl-Break behind other keys is
  // noticed; the others are kept, in order, for the screens.
  void waitDecision() { readAhead(true); }
  // The terminal's descriptor that turns readable when a key is typed; -1
  // when there is none.
  int keyFd();
  void beep(int hertz = 150, int hundredths = 16);
  // A silent wait, with the screen shown: until the clock's next tick.
  void pauseTick();

  // The colour setting: while on, cleared areas and written texts take its
  // colour instead of the screen's own.
  void setColours(int foreground, int background);
  void coloursOff() { coloursOn_ = false; }

  // Plain output outside any screen, in the current colours (light grey on
  // black when the setting is off).
  void clear(int row, int col, int rows, int cols);
  void writeText(int row, int col, std::string_view cp437);

  // Ends the program with `status`: the terminal is given back (a replay
  // writes its last snapshot) and the files are closed.
  [[noreturn]] void quit(int status);
  // Gives the terminal back; for the fatal-error report. Safe to repeat.
  void finishTerminal();

 private:
  Screen screen_;
  Terminal* terminal_ = nullptr;
  bool finished_ = false;
  bool coloursOn_ = false;
  uint8_t colour_ = 0x07;
  void readAhead(bool all);
  std::deque<int> ahead_;  // keys read ahead of the screens and not yet taken
};

// The text padded with blanks or cut to n characters and centred, an odd
// spare blank on the left.
std::string centred(std::string_view text, int n);

}  // namespace rt
