// The real terminal: the program's screen on the terminal it was started
// in, its keys from the keyboard.
//
// While it owns the terminal: raw mode (no echo, no line editing; Ctrl-C,
// Ctrl-Z, Ctrl-\ and Ctrl-Q arrive as keys), the alternate screen, no
// cursor, no autowrap, the keypad in application mode (so that keypad
// Enter is not LF, which reads as Ctrl-J), extended key reporting
// requested (modifyOtherKeys and the kitty keyboard protocol). Every way
// out gives the terminal back as it was: finish(), the destructor, the
// signals that end the program (TERM, INT, HUP, QUIT, SEGV, ABRT, BUS, FPE,
// ILL: restored, then the signal goes on to its earlier action, normally
// ending the program), and restoreTerminalNow() for the fatal-error report.
// A stop sent from outside (SIGTSTP; Ctrl-Z itself is a key) gives the
// terminal back while stopped; SIGCONT takes it again and redraws. A resize
// (SIGWINCH) redraws.
//
// Screens are written as the terminal can show them: in UTF-8 when the
// locale's character set is UTF-8, otherwise with ASCII stand-ins for the
// code page 437 glyphs. Screens shown in quick succession make one frame: a
// screen is written when the program waits for a key or pauses, or at the
// latest Painter::kDelay after it was shown, by a thread of the terminal's
// own when the program is busy meanwhile. That thread sleeps on a timer set
// when a screen starts to wait and cleared when it is written, so that a key
// answered at once wakes nothing but the program; a screen shown as the
// program starts to wait for a key (showAndReadKey) is written then and
// sets no timer.
//
// While the terminal is smaller than 80x25 it shows a request to make it
// larger; keys typed meanwhile would act on a screen no one sees, so they
// are dropped with a beep, and a Ctrl-Break is kept until the screen is
// back.
//
// One TtyTerminal at a time: the signal handlers need the terminal's state
// in one place.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>

#include "runtime/platform/key_decoder.h"
#include "runtime/platform/renderer.h"
#include "runtime/platform/terminal.h"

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

  // Makes `screen` the one to show; it is written with what changes after
  // it until the program waits, or Painter::kDelay has passed. After a
  // resize or a resume the whole screen is written at once.
  void show(const Screen& screen) override;
  // Writes the screen waiting to be shown, then waits for a key. `screen`
  // is redrawn if the terminal is resized meanwhile. When standard input
  // ends (the terminal is gone), gives the terminal back and ends the
  // program with std::exit(1): objects with static storage are destroyed
  // and open files flushed; the stack is not unwound.
  int readKey(const Screen& screen) override;
  // The same, the screen written as it starts to wait, without the
  // painting thread's timer unless a key typed ahead is taken first.
  int showAndReadKey(const Screen& screen) override;
  // A read that emptied standard input, or a look that found it empty,
  // less than kFreshRead ago stands for a look at it.
  bool keyWaiting() override;
  // Standard input.
  int keyFd() override;
  // The terminal's bell; it has no pitch or length.
  void beep(int hertz, int hundredths) override;
  // Writes the screen waiting to be shown, then waits for the clock.
  void pauseTick() override;
  void finish(const Screen& screen) override;

  bool truecolor() const { return truecolor_; }
  // The locale's character set is UTF-8: glyphs are written as they are.
  bool utf8() const { return utf8_; }

 private:
  using Clock = Painter::Clock;

  // Under mutex_: `screen` is the one to show; it is written at once when
  // due or after a resize, else it waits, with the painting thread's timer
  // set if `mayWait`.
  void wantLocked(const Screen& screen, bool mayWait);
  // Under mutex_: takes in a resize or resume noted by the signal
  // handlers.
  void takeWakeupsLocked();
  // Under mutex_: the painting thread's timer, set to go off at `at`, or
  // cleared.
  void setTimerLocked(Clock::time_point at);
  void clearTimerLocked();
  // Under mutex_: asks the terminal's size; everything is drawn anew.
  void measureLocked();
  // Under mutex_: brings the terminal up to date with the screen wanted
  // (after a resize, in full; while it is too small, the request to make
  // it larger).
  void paintLocked();
  // Paints if a resize or resume asks for it, or if a screen waits and
  // `force` is set or it is due.
  void paintIfNeeded(bool force);
  // The painting thread: writes each screen that waits once it is due.
  void paintWhenDue();
  // Reads what standard input holds and feeds it to the decoder; waits at
  // most timeoutMs (-1: no limit). Returns false on a timeout.
  bool readInput(int timeoutMs);
  // True when a key may go to the program; while the screen is hidden,
  // the keys read so far are dropped (with a beep) or held (Ctrl-Break).
  bool keyReady();
  // The next key for the program; 0 when there is none.
  int takeKey();
  [[noreturn]] void terminalGone();
  void showTooSmall();

  const bool truecolor_;
  const bool utf8_;
  // The reading thread's own.
  KeyDecoder decoder_;
  Clock::time_point lastByte_;
  static constexpr auto kFreshRead = std::chrono::milliseconds(1);
  bool drained_ = false;  // the last read emptied standard input, at drainedAt_
  Clock::time_point drainedAt_;
  bool breakHeld_ = false;  // a Ctrl-Break typed while the screen was hidden
  bool finished_ = false;

  // Shared with the painting thread, under mutex_.
  std::mutex mutex_;
  Painter painter_;
  int timerFd_ = -1;  // wakes the painting thread: a screen is due, or it should stop
  bool timerSet_ = false;
  bool redraw_ = false;  // ask the size again and draw everything
  int rows_ = kRows, cols_ = kCols;
  bool tooSmall_ = false;       // the terminal cannot show the screen
  bool tooSmallShown_ = false;  // the request to make it larger is on show
  bool stopping_ = false;

  std::thread painting_;
  int wakeRead_ = -1, wakeWrite_ = -1;  // the self-pipe the signal handlers write to
};

// Gives the terminal back now if a TtyTerminal holds it: the leave sequence,
// then the saved terminal settings. Async-signal-safe; does nothing the
// second time.
void restoreTerminalNow();

// Whether the locale's character set (from LC_ALL, LC_CTYPE, LANG) is
// UTF-8: what glyphs the terminal can be sent.
bool localeIsUtf8();

}  // namespace rt
