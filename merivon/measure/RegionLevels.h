// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "merivon/core/RegionRules.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace merivon
{

// How many pixels of each grey level a region holds: 256 counts for an 8-bit picture (CV_8UC1),
// 65536 for a 16-bit one (CV_16UC1). The region is clipped to the picture.
using LevelCounts = std::vector<std::int64_t>;
LevelCounts RegionHistogram(const cv::Mat& levels, const Rect& region);
// Only the pixels of the region's box where inside (CV_8UC1 of the box's size) is not 0; all of
// them when inside is empty. The box must lie inside the picture.
LevelCounts RegionHistogram(const cv::Mat& levels, const Rect& box, const cv::Mat& inside);

// The pixels whose level lies in lower..upper, both included; none when lower > upper.
std::int64_t BandCount(const LevelCounts& histogram, int lower, int upper);

// The statistics of a region's grey levels; none for an empty region.
struct LevelStatistics
{
    double Mean = 0;
    double StdDev = 0; // the sample standard deviation (n - 1 in the denominator); 0 for one pixel
    int Min = 0, Max = 0;
    double Median = 0; // the middle level, or the mean of the two middle levels
};
std::optional<LevelStatistics> Statistics(const LevelCounts& histogram);

} // namespace merivon
