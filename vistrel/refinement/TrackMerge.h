// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace vistrel
{

// Tracks of three views in the calibration's measured-point layout: 9 x N, CV_32F, x, y, 1 of
// view v in rows 3v to 3v+2.

// Two tracks closer than this in every view are one physical point. Duplicates of one point lie
// far closer: two corners drawn to one saddle by the sub-pixel refinement, or one feature found
// twice, differ by the trackers' noise (about a tenth of a pixel). Two distinct points cannot
// come closer than half a pixel in all three views and still be told apart by any detector,
// whose windows span several pixels, so they carry one point's information and would be
// counted twice by the adjustment and its sigma.
inline constexpr double DuplicateRadius = 0.5;

// The tracks of all the sets (each 9 x N_i, CV_32F), one per physical point: tracks within
// radius of each other in all three views are merged into one at their mean, again until no
// two are so close. The result is sorted by its pixels (view 1's x and y, then view 2's, then
// view 3's), so it depends on the tracks alone, not on the order of the sets or of their tracks.
// A track with a coordinate that is not a finite number is kept as it is, after the others, for
// the refinement to refuse.
cv::Mat MergeTracks(const std::vector<cv::Mat>& sets, double radius = DuplicateRadius);

// The pairs of tracks closer than radius to each other in every view.
int CloseTrackPairs(const cv::Mat& tracks, double radius = DuplicateRadius);

} // namespace vistrel
