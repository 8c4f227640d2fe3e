// The year prompt of the utility reports: one window and one procedure for
// the five prompts, which differ in the report they run and in the corner
// of the shadow.
#pragma once

#include "records/formats.h"
#include "runtime/windows/screen_manager.h"

namespace proc {

namespace year_prompt {

using rt::Area;
using rt::Field;
using rt::Kind;

inline constexpr rt::Box kBoxes[] = {{10, 13, 5, 55, 0x30}};
inline constexpr rt::Text kTexts[] = {{12, 20, "Please Enter The Year For This Report:"}};
// Fields 1 and 3, of no width, tell where the user goes: 3 on when the year
// is complete, 1 when the user backs out of it.
inline constexpr Field kFields[] = {
    {Kind::kStop, 12, 58},
    {.kind = Kind::kEntry, .row = 12, .col = 59, .format = &fmt::NUM2, .required = true},
    {Kind::kStop, 12, 61},
};

// The frame's rectangle, its two inside rows, the year, then the shadow:
// the column right of the frame keeps what lies beneath, the row below is
// blank. In the long shadow the column reaches row 15.
inline constexpr Area kLongShadow[] = {
    {10, 13, 5, 55, 0x30},      {11, 14, 2, 53, 0x3F}, {12, 59, 1, 2, 0x34},
    {11, 68, 5, 1, 0x08, true}, {15, 14, 1, 54, 0x08},
};
inline constexpr Area kShortShadow[] = {
    {10, 13, 5, 55, 0x30},      {11, 14, 2, 53, 0x3F}, {12, 59, 1, 2, 0x34},
    {11, 68, 4, 1, 0x08, true}, {15, 14, 1, 55, 0x08},
};

constexpr rt::ScreenDesc screen(std::span<const Area> areas) {
  return {.window = {rt::rows(10, 15), rt::cols(13, 68)},
          .attr = 0x30,
          .clear = false,
          .areas = areas,
          .boxes = kBoxes,
          .texts = kTexts,
          .fields = kFields,
          .help = "year"};
}

}  // namespace year_prompt

// The phone and water prompts.
inline constexpr rt::ScreenDesc kYearPromptLong = year_prompt::screen(year_prompt::kLongShadow);
// The gas, electric and cable prompts.
inline constexpr rt::ScreenDesc kYearPromptShort = year_prompt::screen(year_prompt::kShortShadow);

// Asks for a year (not 0) into GLO.YEAR and runs `report` on it, as many
// times as the user asks; returns on Esc or Ctrl-Esc.
void runYearPrompt(const rt::ScreenDesc& screen, void (*report)());

}  // namespace proc
