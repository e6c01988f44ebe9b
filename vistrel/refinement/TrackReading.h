// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "BundleAdjustment.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace vistrel::metric
{

// The three pairs of views, in the order of every per-pair result.
inline constexpr std::array<std::array<int, 2>, 3> Pairs = {{{0, 1}, {1, 2}, {0, 2}}};

// The pixels of every track in each view; or why the tracks cannot make a metric reconstruction.
Refusal ReadTracks(const cv::Mat& measured, cv::Size imageSize, ViewPixels& pixels);

// The tracks in an order of their own content (lexicographic in their six coordinates): the
// robust estimates sample tracks by their place, so the result would otherwise depend on the
// order in which they were given. Returns the given number of each sorted track.
std::vector<int> SortTracks(ViewPixels& pixels);

} // namespace vistrel::metric
