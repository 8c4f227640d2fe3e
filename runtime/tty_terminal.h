// The real terminal: the program's screen on the terminal it was started
// in, its keys from the keyboard.
//
// While it owns the terminal: raw mode (no echo, no line editing; Ctrl-C,
// Ctrl-Z, Ctrl-\ and Ctrl-Q arrive as keys), the alternate screen, no
// cursor, no autowrap, extended key reporting requested (modifyOtherKeys
// and the kitty keyboard protocol). Every way out gives the terminal back
// as it was: finish(), the destructor, the signals that end the program
// (TERM, INT, HUP, QUIT, SEGV, ABRT, BUS, FPE, ILL: restored, then the
// signal goes on to its earlier action, normally ending the program), and
// restoreTerminalNow() for the fatal-error report. A stop sent from outside
// (SIGTSTP; Ctrl-Z itself is a key) gives the terminal back while stopped;
// SIGCONT takes it again and redraws. A resize (SIGWINCH) redraws.
//
// One TtyTerminal at a time: the signal handlers need the terminal's state
// in one place.
#pragma once

#include <chrono>
#include <optional>

#include "runtime/key_decoder.h"
#include "runtime/renderer.h"
#include "runtime/terminal.h"

namespace rt {

class TtyTerminal : public Terminal {
 public:
  // Takes over the terminal on standard input and output. Throws
  // std::runtime_error when either is not a terminal, or a TtyTerminal
  // already exists. Colours are 24-bit when COLORTERM is truecolor or 24bit.
  TtyTerminal();
  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  // Writes what changed since the last frame, or the whole screen after a
  // resize or a resume. While the terminal is smaller than 80x25, shows a
  // request to make it larger instead, and the screen once it is.
  void show(const Screen& screen) override;
  // Waits for a key. `screen` is redrawn if the terminal is resized
  // meanwhile. When standard input ends (the terminal is gone), gives the
  // terminal back and ends the program with std::exit(1): objects with
  // static storage are destroyed and open files flushed; the stack is not
  // unwound.
  int readKey(const Screen& screen) override;
  bool keyWaiting() override;
  // Standard input.
  int keyFd() override;
  // The terminal's bell; it has no pitch or length.
  void beep(int hertz, int hundredths) override;
  void pauseTick() override;
  void finish(const Screen& screen) override;

  bool truecolor() const { return truecolor_; }

 private:
  // Takes in a resize or resume noted by the signal handlers.
  void takeWakeups();
  // Brings the terminal up to date with wanted_ (after a resize, in full).
  void refresh();
  // Reads what standard input holds and feeds it to the decoder; waits at
  // most timeoutMs (-1: no limit). Returns false on a timeout.
  bool readInput(int timeoutMs);
  [[noreturn]] void terminalGone();
  void showTooSmall();

  bool truecolor_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::chrono::steady_clock::time_point lastByte_;
  Screen wanted_;                       // the screen last given to show()
  std::optional<Screen> onDisplay_;     // what the terminal shows; none: unknown
  int wakeRead_ = -1, wakeWrite_ = -1;  // the self-pipe the signal handlers write to
  bool redraw_ = true;                  // ask the size again and draw everything
  int rows_ = kRows, cols_ = kCols;
  bool tooSmallShown_ = false;
  bool finished_ = false;
};

// Gives the terminal back now if a TtyTerminal holds it: the leave sequence,
// then the saved terminal settings. Async-signal-safe; does nothing the
// second time.
void restoreTerminalNow();

}  // namespace rt
