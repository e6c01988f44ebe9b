// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "merivon/core/RegionRules.h"

#include <opencv2/core.hpp>

#include <cstdint>

namespace merivon
{

// A region of any shape: its bounding box in picture pixels (columns Left to Right - 1, rows
// Top to Bottom - 1) and which pixels of the box it holds: Inside is CV_8UC1 of the box's size,
// non-zero inside; an empty Inside holds the whole box.
struct RegionMask
{
    Rect Box;
    cv::Mat Inside;

    bool Whole() const { return Inside.empty(); }
};

// The region brought inside a width x height picture: the box clipped, the mask cut with it.
RegionMask RegionInside(const RegionMask& region, int width, int height);

// The pixels the region holds.
std::int64_t RegionPixelCount(const RegionMask& region);

} // namespace merivon
