// The world the program talks to: a screen to show and a keyboard to read.
// A real terminal (TtyTerminal) and a replay script (ReplayTerminal) stand
// behind the same interface; the program sees only the virtual Screen and
// key codes (runtime/keys.h).
#pragma once

#include "runtime/platform/screen.h"

namespace rt {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Makes the terminal show `screen` as it now stands.
  virtual void show(const Screen& screen) = 0;
  // Waits for a key and returns its code. `screen` is what is on show (a
  // replay writes it as a snapshot where the script asks). May end the
  // program (a replay whose keys have run out).
  virtual int readKey(const Screen& screen) = 0;
  // Shows `screen` and waits for a key: show(), then readKey(). A terminal
  // that writes the screen as it starts to wait may skip what show() does
  // for a screen left waiting.
  virtual int showAndReadKey(const Screen& screen) {
    show(screen);
    return readKey(screen);
  }
  // True when a key has been typed and not yet read; never waits.
  virtual bool keyWaiting() = 0;
  // A descriptor that turns readable when a key is typed, for a wait that
  // polls other things too (the printer's) and looks at keyWaiting() when
  // it stirs; -1 when there is none (such a wait looks every few ms).
  virtual int keyFd() { return -1; }
  // Sounds the beep (150 Hz for 0.16 s unless told otherwise).
  virtual void beep(int hertz = 150, int hundredths = 16) = 0;
  // Waits until the clock's next tick (18.2 a second, as the PC's), so at
  // most about 55 ms. A virtual terminal's clock moves on at once.
  virtual void pauseTick() {}
  // The program ends: the terminal is given back (or the last snapshot
  // written). Called once, on every way out; must be safe to call again.
  virtual void finish(const Screen& screen) = 0;
};

}  // namespace rt
