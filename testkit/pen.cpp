/*
 * Writes a Pen as one line of text.
 */
#include "testkit/pen.h"

namespace testkit {

std::ostream& operator<<(std::ostream& os, const Pen& p) {
  auto colour = [&](int v) -> std::ostream& {
    // The flag bit stays in: kRgb | 0xff0000 prints as 1ff0000.
    return v >= kRgb ? os << std::hex << v << std::dec : os << v;
  };
  os << "fg ";
  colour(p.fg) << " bg ";
  return colour(p.bg) << (p.blink ? " blink" : "");
}

}  // namespace testkit
