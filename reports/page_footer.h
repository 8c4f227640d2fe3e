// The page footer of the water, gas, electric and cable reports: the page
// number, then a form feed.
#pragma once

#include "records/formats.h"
#include "runtime/report.h"

namespace proc {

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
