// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "vistrel/features/WorkbenchState.h"
#include "vistrel/geometry/CalibrationRun.h"
#include "vistrel/geometry/GeometryState.h"
#include "vistrel/geometry/PointSeries.h"

#include "platform/Canvas.h"
#include "platform/LogLines.h"

#include <opencv2/core.hpp>

#include <optional>

namespace vistrel
{

// Where a calibration writes besides the geometry state: the log, and where a window shows them,
// the chart's point series and the pictures of the two views on which the epipolar lines are
// drawn. A run without a series or a view (the command line) charts or draws nothing there.
struct CalibrationOutputs
{
    platform::LogLines& Log;
    PointSeries* Series = nullptr;
    platform::Canvas* LeftView = nullptr;  // shows Image 1
    platform::Canvas* RightView = nullptr; // shows Image 3
};

// The fewest correspondences the linear calibration takes: the eight-point fundamental matrix.
inline constexpr int MinimumCorrespondences = 8;

// The initial calibration guess for an image: focal lengths 1.5 * width and 1.5 * height, the
// principal point at (width / 2, height / 2) in integer division.
cv::Mat InitialK(int width, int height);

// The guess of one calibration and its LU inverse.
struct InitialGuess
{
    cv::Mat K;
    cv::Mat KInverse;
};

// The linear calibration runs in two halves around the correspondence step, which fills the
// matched point tables in between.

// Before the correspondences: without Image 1 or Image 3 it refuses with one log line and changes
// nothing; otherwise it clears the series, sets CorrespondenceCount to 0 and logs the guess from
// the size of Image 1 and then its inverse.
std::optional<InitialGuess> StartCalibration(WorkbenchState& workbench,
                                             const CalibrationOutputs& outputs);

// After them: the fundamental matrix of Image 1 and Image 3 and its epipolar lines, the two-view
// start, the three-view refinement and the Euclidean upgrade, every matrix logged and the results
// left in the geometry state. Refuses fewer than 8 correspondences or more than the point sets
// hold with one log line, the geometry state untouched. A floating-point error raises
// platform::PlatformError and ends the run where it occurred, keeping what was logged, stored and
// plotted before.
std::optional<CalibrationRun> CalibrateFromCorrespondences(GeometryState& geometry,
                                                           const WorkbenchState& workbench,
                                                           const InitialGuess& guess,
                                                           const CalibrationOutputs& outputs);

} // namespace vistrel
