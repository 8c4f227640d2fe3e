// The year prompt of the utility reports: one window and one procedure for
// the five prompts, which differ in the report they run and in the corner
// of the shadow.
#pragma once

#include "records/formats.h"
#include "runtime/windows/screen_manager.h"

namespace proc {

namespace year_prompt {

using namespace rt::layout;
using rt::Element;
using rt::Field;
using rt::Kind;

// The frame, its two inside rows, the text and the year.
inline constexpr Element kWindow[] = {
    frame(rows(10, 14), cols(13, 67), 0x30),
    paint(rows(11, 12), cols(14, 66), 0x3F),  // the inside rows, white on cyan
    text(row(12), cols(20, 57), "Please Enter The Year For This Report:", 0x3F),
    paint(row(12), cols(59, 60), 0x34),  // the year
};
// The shadow: the column right of the frame keeps what lies beneath, the
// row below is blank. In the long shadow the column reaches row 15.
inline constexpr Element kLongShadow[] = {
    shadow(rows(11, 15), col(68)),
    paint(row(15), cols(14, 67), 0x08),
};
inline constexpr Element kShortShadow[] = {
    shadow(rows(11, 14), col(68)),
    paint(row(15), cols(14, 68), 0x08),
};
inline constexpr auto kLongLayout = joined(kWindow, kLongShadow);
inline constexpr auto kShortLayout = joined(kWindow, kShortShadow);

// Fields 1 and 3, of no width, tell where the user goes: 3 on when the year
// is complete, 1 when the user backs out of it.
inline constexpr Field kFields[] = {
    stop(row(12), col(58)),
    entry(row(12), col(59), fmt::NUM2, kRequired),
    stop(row(12), col(61)),
};

constexpr rt::ScreenDesc screen(std::span<const Element> layout) {
  return {.window = {rows(10, 15), cols(13, 68)},
          .attr = 0x30,
          .clear = false,
          .layout = layout,
          .fields = kFields,
          .help = "year"};
}

// Sound, with the fields runYearPrompt takes: 1 and 3 the stops, 2 the year.
constexpr bool fits(const rt::ScreenDesc& s) {
  return rt::validScreen(s) && rt::kindsAre(s, {Kind::kStop, Kind::kEntry, Kind::kStop});
}

}  // namespace year_prompt

// The phone and water prompts.
inline constexpr rt::ScreenDesc kYearPromptLong = year_prompt::screen(year_prompt::kLongLayout);
static_assert(year_prompt::fits(kYearPromptLong));
// The gas, electric and cable prompts.
inline constexpr rt::ScreenDesc kYearPromptShort = year_prompt::screen(year_prompt::kShortLayout);
static_assert(year_prompt::fits(kYearPromptShort));

// Asks for a year (not 0) into GLO.YEAR and runs `report` on it, as many
// times as the user asks; returns on Esc or Ctrl-Esc.
void runYearPrompt(const rt::ScreenDesc& screen, void (*report)());

}  // namespace proc
