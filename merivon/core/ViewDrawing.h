// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "GreyLevels.h"
#include "Measures.h"
#include "RegionRules.h"

#include "platform/Canvas.h"

#include <array>
#include <cstdint>

namespace merivon
{

// The picture drawn over the view at (0, 0), which removes every mark, then the region drawn
// with the view's present pen and brush.
void RedrawView(platform::Canvas& view, const platform::Picture& picture, const Rect& region);

// The region's rectangle with the view's present pen and brush.
void DrawOutline(platform::Canvas& view, const Rect& region);

// A line in the given pen mode with the view's pen, leaving out its end pixel.
void DrawLine(platform::Canvas& view, platform::PenMode mode, Point from, Point to);

// How many pixels have each grey level 0..255.
std::array<std::int64_t, 256> Histogram(const GreyLevels& picture);

} // namespace merivon
