// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <opencv2/core.hpp>

#include <array>

namespace vistrel
{

// The corner tracker follows a patch under pure translation: where the picture's scale changes
// between views (a camera that steps back) the patch's texture shrinks about its centre and the
// tracked position drifts towards the patch's strongest texture, a bias of a few tenths of a
// pixel to pixels. An affine fit of Image 1's patch into a later view removes that bias: the
// patch may shrink, shear and turn, and its brightness may change by a gain and an offset.

// The half side of the fitted patch: that of the tracker's window (21 pixels), so the fit sees
// the texture the tracker found and followed.
inline constexpr int AffinePatchRadius = 10;

// The corner tracks (9 x N, CV_32F, x, y, 1 of view v in rows 3v to 3v+2) with their positions
// in views 2 and 3 replaced by the affine fit of Image 1's patch into each, and without the
// tracks where either fit failed or moved the position by more than a quarter of the patch (a
// different texture then fills most of it). The fit: inverse-compositional Gauss-Newton over
// the six parameters of the warp, the gain and offset projected out, started at the tracked
// position; it fails where the patch leaves a picture, does not converge or collapses, or the
// aligned patch does not correlate with the original (the .cpp says where each limit lies).
// grey: the three pictures (CV_8U). For the metric refinement only: the linear calibration keeps
// the tracker's positions.
cv::Mat RefineCornerTracks(const cv::Mat& tracks, const std::array<cv::Mat, 3>& grey);

} // namespace vistrel
