// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "CalibrationRun.h"
#include "GeometryState.h"

#include "platform/LogLines.h"

#include <vector>

namespace vistrel
{

// The stop rules of the refinement loop.
inline constexpr int MaxRefinementIterations = 30; // the counter m stops there
inline constexpr float ErrorGoal = 0.0001f;        // mean error in pixels
inline constexpr float ChangeGoal = 0.00001f;

// The bookkeeping of the refinement loop: the mean error of every iteration and the rules that
// decide whether another one runs.
class RefinementProgress
{
public:
    RefinementProgress();
    // Another iteration runs while the error is above its goal, it changes by more than its goal
    // and fewer than 29 iterations have run.
    bool Continue() const;
    // The mean error of the iteration just run; an error above the one before counts as no
    // change, which ends the loop (the first iteration compares with 100 pixels).
    void Record(float error);
    // Entry 0 is 100, entry m the error of iteration m.
    const std::vector<float>& History() const { return history; }
    int Iterations() const { return m - 1; }

private:
    float meanError = 10;
    float change = 10;
    int m = 1;
    std::vector<float> history;
};

// Whether a camera is turned away from the scene: its depth sign vote over count points (see
// SignVote) shows more points behind it than in front by more than half of count (rounded down).
bool FacesAway(int vote, int count);

// Alternates camera resection (every view but the first) with inverse-depth estimation along the
// rays of view 0 in normalised coordinates, votes on each camera's sign and measures the mean
// reprojection error in pixels; stops when the error is small, grows or stops changing, or after
// 29 iterations. Fills CameraStack, ProjectivePoints and ErrorHistory of the run, copies the
// points into ThreeViewPoints and logs the cameras of views 0 and 1. Zero depths raise the
// division errors.
void RefineProjective(GeometryState& geometry, CalibrationRun& run, platform::LogLines& log);

} // namespace vistrel
