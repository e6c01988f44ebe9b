// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "MeasureOptions.h"
#include "PictureLevels.h"
#include "RegionLevels.h"

#include "merivon/core/RegionRules.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace merivon
{

// A region as it is counted: each edge brought inside a width x height picture (an empty region
// keeps its place on the border); the whole picture when none was given.
Rect RegionInPicture(const Rect& region, int width, int height);
std::vector<Rect> RegionsInPicture(const std::vector<Rect>& regions, int width, int height);

// The count of one region.
struct Measurement
{
    Rect Region;              // as counted, inside the picture
    int Lower = 0, Upper = 0; // the band counted
    std::int64_t BandPixels = 0;
    std::int64_t RegionPixels = 0;
    std::optional<LevelStatistics> Levels; // none for an empty region
};

// Each region (clipped to the picture) from its histogram: the band given or picked by the
// automatic threshold, its count and the region's statistics.
Measurement MeasureRegion(const MeasuredPicture& picture, const Rect& region,
                          const MeasureOptions& options);

// Every region of the options (the whole picture without one), in order.
std::vector<Measurement> MeasurePicture(const MeasuredPicture& picture,
                                        const MeasureOptions& options);

} // namespace merivon
