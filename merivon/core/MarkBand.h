// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "GreyLevels.h"
#include "RegionRules.h"

#include "platform/Picture.h"

#include <cstdint>

namespace merivon
{

// Paints red every view pixel inside the region whose grey level lies in lower..upper (both
// included; none when lower > upper) and returns how many there are. Only pixels inside both the
// picture and the view are read and painted, wherever the region reaches. Earlier marks stay.
std::int64_t MarkBand(const GreyLevels& picture, const Rect& region, int lower, int upper,
                      platform::Picture& view);

// The region's part that lies inside a width x height picture (empty when none does).
Rect ClippedRegion(const Rect& region, int width, int height);

} // namespace merivon
