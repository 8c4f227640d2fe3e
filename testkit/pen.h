// A cell's colours as a terminal takes them from the SGR sequences it is
// sent: for tests that read back what a terminal shows.
#pragma once

#include <ostream>

namespace testkit {

// A colour is an SGR code (30-37 and 90-97 for the foreground, 40-47 for the
// background), or kRgb | 0xRRGGBB for a 24-bit colour; -1 is the default.
inline constexpr int kRgb = 1 << 24;

struct Pen {
  int fg = -1, bg = -1;
  bool blink = false;
  bool operator==(const Pen&) const = default;
};

// SGR codes in decimal, 24-bit colours in hex.
std::ostream& operator<<(std::ostream& os, const Pen& p);

}  // namespace testkit
