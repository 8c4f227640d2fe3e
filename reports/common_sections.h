// Sections the utility reports share: the group header, and the page
// footer of the water, gas, electric and cable reports.
#pragma once

#include "records/formats.h"
#include "runtime/printing/report.h"

namespace proc {

// The group header: a lone carriage return, no line.
inline constexpr rt::SectionDesc kGroupHeader{"CR"};
static_assert(rt::validSection(kGroupHeader));

// The page footer: the page number, then a form feed.
template <int kPageValue>
inline constexpr rt::PrintPiece kPageFooterPieces[] = {
    {1, 37, "PAGE"},
    {1, 42, fmt::NUM3, kPageValue},
};
template <int kPageValue>
inline constexpr rt::SectionDesc pageFooter{
    "LF CR t1 CR LF CR FF CR", {44}, kPageFooterPieces<kPageValue>};
static_assert(rt::validSection(pageFooter<1>));

}  // namespace proc
