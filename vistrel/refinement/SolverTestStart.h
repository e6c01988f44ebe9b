// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// For the solver's test and benchmark: a start on real tracks that a three-camera fit must
// travel from.

#include "BundleAdjustment.h"
#include "MetricRefinement.h"
#include "SiftTracks.h"

#include <array>
#include <stdexcept>

namespace vistrel::metric
{

struct SolverStart
{
    Adjustment Cameras;
    ViewPixels Pixels;
    cv::Point2d Centre;
    double LossScale = 0;
};

// A refinement's result as the adjustment of its kept tracks and their pixels, the loss at twice
// the mean error (about the refinement's own, two noise sigmas).
inline SolverStart Solved(const MetricReconstruction& r)
{
    SolverStart start;
    start.Centre = r.PrincipalPoint;
    start.Cameras.Focal = r.Focal;
    for (std::size_t v = 0; v < Views; ++v)
    {
        SetRotation(start.Cameras.Rotation[v], cv::Mat(r.Rotations[v]));
        for (int k = 0; k < 3; ++k)
            start.Cameras.Translation[v][static_cast<std::size_t>(k)] = r.Translations[v][k];
    }
    for (std::size_t i = 0; i < r.Points.size(); ++i)
    {
        start.Cameras.Points.push_back({r.Points[i][0], r.Points[i][1], r.Points[i][2]});
        start.Cameras.Tracks.push_back(static_cast<int>(i));
        for (std::size_t v = 0; v < Views; ++v)
            start.Pixels[v].push_back(r.Observations[i][v]);
    }
    start.LossScale = 2 * r.MeanReprojectionError;
    return start;
}

// A triplet's refinement on its scale-invariant tracks (Solved), the focal length moved 5 % off
// and every point 1 % further away.
inline SolverStart MovedSolution(const std::array<cv::Mat, 3>& grey)
{
    const auto outcome = RefineMetric(FindSiftTracks(grey), grey[0].size());
    if (!outcome.Result)
        throw std::runtime_error(outcome.Refusal);
    SolverStart start = Solved(*outcome.Result);
    start.Cameras.Focal *= 1.05;
    for (auto& X : start.Cameras.Points)
        for (double& x : X)
            x *= 1.01;
    return start;
}

} // namespace vistrel::metric
