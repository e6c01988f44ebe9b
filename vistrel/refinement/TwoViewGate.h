// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "BundleAdjustment.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace vistrel
{

struct MetricRefinementOptions;

namespace metric
{

// The robust two-view geometry of the three pairs and the tracks it keeps.
struct TwoViewGeometry
{
    std::vector<cv::Matx33d> Fundamentals;  // of the pairs, in their order
    std::vector<int> Tracks;                // the inliers of every pair, ascending
    std::vector<double> InlierDistances;    // their Sampson distances in every pair, in pixels
    std::array<int, 3> PairInliers{};       // the tracks within the threshold of each pair's F
    std::vector<double> SquaredDistances02; // every track's squared Sampson distance, views 1-3
};

// The two-view geometry at a gate that follows the tracks' noise; returns why there is none, or
// nothing. The first pass at options.InlierThreshold measures the noise sigma of its inliers;
// when OutlierSigmas * sqrt(2) sigma is wider, the geometry is found again at that gate: a track
// off by the outlier rounds' limit in each of two views is at most sqrt(2) times it from their
// epipolar geometry, so the gate drops no track the rounds would keep, and it grows with the
// noise of a larger or softer picture as the rounds' limit does. One widening only: widened again
// from its own inliers, the gate would grow with the wrong tracks it let in (on softer copies of
// a sample triplet to 25-60 pixels, its outliers then raising the rounds' noise).
Refusal TwoViewGate(const ViewPixels& pixels, const MetricRefinementOptions& options,
                    TwoViewGeometry& geometry, double& gate);

// Whether one homography explains views 1 and 3 better than their fundamental matrix: a plane,
// or views that only rotate, which say nothing of the focal length. A plane with parallax off it
// leaves the homography errors that the fundamental matrix does not have.
bool PlaneOrRotation(const ViewPixels& pixels, const TwoViewGeometry& twoView, double threshold,
                     double sigma);

// Why the tracks that every pair shares do not hold a result: a view that agrees with the
// others on too few tracks (another scene), or nothing.
Refusal PairsDisagree(const TwoViewGeometry& twoView, double agreement);

} // namespace metric

} // namespace vistrel
