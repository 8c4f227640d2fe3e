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
  // is not UTF-8. scrolls: a block of rows that moved up or down may be
  // brought there by the terminal (a scroll region and lines deleted or
  // inserted); without it every changed cell is written.
  explicit Renderer(bool truecolor, bool utf8 = true, bool scrolls = true)
      : truecolor_(truecolor), utf8_(utf8), scrolls_(scrolls) {}

  // The bytes that make a terminal showing `shown` show `next`. When a
  // block of rows moved and the terminal moving it costs fewer bytes, it
  // is moved first: SGR 0, a scroll region around the block, lines deleted
  // (CSI n M) or inserted (CSI n L) at its top, the region reset. (Lines
  // deleted and inserted rather than CSI n S and T: the Linux console has
  // the region and these, not those; every terminal measured has them.) The lines
  // that brings in are taken as unknown (a terminal fills them with its
  // default background or the one selected) and written in full. Then each
  // run of adjacent changed cells (each character one column), reached by
  // the shortest cursor move (CSI row;col H, or relative: CSI n A/B/C/D),
  // with colour sequences where the attribute differs from the one selected
  // last in this frame (only what changes, or from SGR 0 when that is
  // shorter; a blank cell is sent without blink), then the cursor: at its
  // place when it is shown; hidden, back at row 1, column 1 after anything
  // was written. A frame starts from the cursor where the frame before left
  // it (the shown cursor's place, or the top left); after a character in
  // the 80th column, or a scroll, the cursor's place is unknown and the
  // next move is absolute. With no `shown` (the first frame, or after the
  // terminal's contents were lost) the terminal is cleared and every cell
  // written. Empty when nothing changed.
  std::string frame(const Screen* shown, const Screen& next) const;

  // The SGR sequence that selects a PC attribute: foreground attr & 15,
  // background (attr >> 4) & 7, blink bit 7. It starts from SGR 0, so it
  // does not depend on what was selected before.
  std::string sgr(uint8_t attr) const;

 private:
  class Writer;
  void writeCells(Writer& w, const Screen* base, uint32_t unknownRows, const Screen& next) const;
  void appendColours(std::string& out, int fg, int bg) const;

  bool truecolor_;
  bool utf8_;
  bool scrolls_;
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
