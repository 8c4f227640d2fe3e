// Turns the virtual screen into the bytes a terminal needs to show it.
//
// Pure: the caller says what the terminal shows now and what it should
// show; the renderer answers with the bytes to write. It relies on the
// terminal state that TtyTerminal sets up at entry: autowrap off (so the
// bottom-right cell can be written without scrolling) and every glyph one
// column wide.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/screen.h"

namespace rt {

class Renderer {
 public:
  // truecolor: the exact VGA palette as 24-bit colour; otherwise the 16
  // ANSI colours.
  explicit Renderer(bool truecolor) : truecolor_(truecolor) {}

  // The bytes that make a terminal showing `shown` show `next`: each run of
  // adjacent changed cells (addressed with CSI row;col H, each character in
  // UTF-8), colour sequences where the attribute differs from the one sent
  // last in this frame, then the cursor. With no `shown` (the first frame,
  // or after the terminal's contents were lost) the terminal is cleared and
  // every cell written. Empty when nothing changed.
  std::string frame(const Screen* shown, const Screen& next) const;

  // The SGR sequence that selects a PC attribute: foreground attr & 15,
  // background (attr >> 4) & 7, blink bit 7. It starts from SGR 0, so it
  // does not depend on what was selected before.
  std::string sgr(uint8_t attr) const;

 private:
  bool truecolor_;
};

}  // namespace rt
