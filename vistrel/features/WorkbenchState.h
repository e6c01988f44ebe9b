// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/Picture.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <vector>

namespace vistrel
{

// The most points a table may hold, and so the largest corner request: 100000. The eight tables
// then take 6.4 MB; the calibration takes at most 1000 correspondences, so a request a hundred
// times that is past any use, while a count like 50000000 would reserve gigabytes for nothing.
inline constexpr int MaxPointCapacity = 100000;

// What the workbench's handlers share: the three image slots, their display bitmaps, the point
// tables and their counters. Lives as long as the window.
struct WorkbenchState
{
    explicit WorkbenchState(int capacity) : Capacity(std::clamp(capacity, 0, MaxPointCapacity))
    {
        for (auto& table : Points)
            table.assign(static_cast<std::size_t>(Capacity), cv::Point2f());
    }

    int Capacity = 0; // entries per point table; fixed for the life of the state
    // 8-bit one-channel grey images; empty = not loaded. RightImageCopy is the source of the
    // templates cut by right-view clicks.
    cv::Mat LeftImage, MiddleImage, RightImage, RightImageCopy;
    platform::Picture LeftBitmap, MiddleBitmap, RightBitmap; // as stored in the files (colour)
    // MatchedPoints of Image k (k = 0, 1, 2) at Points[k]; CornerPoints of Image k at Points[5 +
    // k]. Tables 3 and 4 are spare and never filled; they stay, so that every table keeps the
    // number the workbench's documentation gives it.
    std::array<std::vector<cv::Point2f>, 8> Points;
    std::array<int, 3> CornerCount{};
    int CorrespondenceCount = 0;
};

inline constexpr int MatchedTable(int image)
{
    return image;
}
inline constexpr int CornerTable(int image)
{
    return 5 + image;
}

} // namespace vistrel
