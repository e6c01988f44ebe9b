// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "MeasureOptions.h"
#include "PictureLevels.h"
#include "RegionLevels.h"

#include "merivon/analysis/RoiFile.h"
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
    Rect Region;              // as counted, inside the picture; a ROI's box
    int Lower = 0, Upper = 0; // the band counted
    std::int64_t BandPixels = 0;
    std::int64_t RegionPixels = 0;
    std::optional<LevelStatistics> Levels; // none for an empty region
    cv::Mat Inside =
        {}; // a ROI's pixels in its box (as RegionMask holds them); empty for a --region
    std::string Roi = {}; // the ROI's name; empty for a --region
};

// Each region (clipped to the picture) from its histogram: the band given or picked by the
// automatic threshold, its count and the region's statistics.
Measurement MeasureRegion(const MeasuredPicture& picture, const Rect& region,
                          const MeasureOptions& options);

// A region of any shape, as counted: its pixels inside the picture.
Measurement MeasureRegion(const MeasuredPicture& picture, const RegionMask& region,
                          const MeasureOptions& options);

// Every region of the options (the whole picture without one, unless ROIs are given), in order,
// then each ROI's, filled inside the picture.
std::vector<Measurement> MeasurePicture(const MeasuredPicture& picture,
                                        const MeasureOptions& options,
                                        const std::vector<Roi>& rois = {});

// The region a measurement counted.
RegionMask MeasuredRegion(const Measurement& m);

} // namespace merivon
