// Turns the virtual screen into the bytes a terminal needs to show it.
//
// Pure: the caller says what the terminal shows now and what it should
// show; the renderer answers with the bytes to write. It relies on the
// terminal state that TtyTerminal sets up at entry: autowrap off (so the
// bottom-right cell can be written without scrolling) and every glyph one
// column wide.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/platform/screen.h"

namespace rt {

class Renderer {
 public:
  // truecolor: the exact VGA palette as 24-bit colour; otherwise the 16
  // ANSI colours. utf8: each character as its glyph in UTF-8; otherwise as
  // its ASCII stand-in (cp437ToAscii), for a terminal whose character set
  // is not UTF-8.
  explicit Renderer(bool truecolor, bool utf8 = true) : truecolor_(truecolor), utf8_(utf8) {}

  // The bytes that make a terminal showing `shown` show `next`: each run of
  // adjacent changed cells (addressed with CSI row;col H, each character one
  // column), colour sequences where the attribute differs from the one sent
  // last in this frame (a blank cell is sent without blink), then the
  // cursor: at its place when it is shown; hidden, back at row 1, column 1
  // after anything was written. With no `shown` (the first frame,
  // or after the terminal's contents were lost) the terminal is cleared and
  // every cell written. Empty when nothing changed.
  std::string frame(const Screen* shown, const Screen& next) const;

  // The SGR sequence that selects a PC attribute: foreground attr & 15,
  // background (attr >> 4) & 7, blink bit 7. It starts from SGR 0, so it
  // does not depend on what was selected before.
  std::string sgr(uint8_t attr) const;

 private:
  bool truecolor_;
  bool utf8_;
};

// The screen a terminal should show, the one it shows, and since when they
// differ. Screens given in quick succession (a window taken down, then the
// highlight bar drawn again) are written as one frame, in which each
// changed cell is written once; the caller chooses the moment, this class
// keeps no clock.
class Painter {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a screen waits for the ones that follow it before it is due.
  static constexpr Clock::duration kDelay = std::chrono::milliseconds(50);

  explicit Painter(Renderer renderer) : renderer_(renderer) {}

  // The terminal should show `screen`, from the next paint() on.
  void want(const Screen& screen, Clock::time_point now);
  // A screen is waiting to be written.
  bool waiting() const { return since_.has_value(); }
  // When the waiting screen is due: kDelay after the first change that
  // has not been written.
  Clock::time_point dueAt() const { return *since_ + kDelay; }
  bool due(Clock::time_point now) const { return waiting() && now >= dueAt(); }
  // The bytes that bring the terminal to the screen wanted last; nothing
  // waits afterwards.
  std::string paint();
  // The terminal's contents are lost (cleared, resized, covered by other
  // text): the next paint() draws everything. Nothing waits until the next
  // want().
  void lost();
  const Screen& wanted() const { return wanted_; }

 private:
  Renderer renderer_;
  Screen wanted_;
  std::optional<Screen> shown_;  // none: unknown
  std::optional<Clock::time_point> since_;
};

}  // namespace rt
