// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace vistrel
{

// Pictures of more pixels than this have their corners found in strips (CornersInStrips): the
// detector's whole-picture buffers take 28 bytes a pixel (two gradients, their three products,
// the strength and its dilation), 670 MB at 24 Mpx and 3.4 GB at 121 Mpx; the strips take about
// 60 MB and 8 bytes a candidate corner. Smaller pictures keep the detector itself.
inline constexpr std::size_t CornersInStripsFrom = std::size_t{1} << 23; // 8.4 Mpx

// The corners cv::goodFeaturesToTrack gives for a grey 8-bit image, without a mask, block and
// gradient 3, the minimal-eigenvalue measure, in its order, without its whole-picture buffers:
// the strength is computed a strip of stripRows rows at a time (with the rows its filters reach
// beyond), twice: for its largest value, then for the local maxima above the threshold that sets.
std::vector<cv::Point2f> CornersInStrips(const cv::Mat& image, int maxCorners, double quality,
                                         double minDistance, int stripRows);

} // namespace vistrel
