#pragma once

#include "CalibrationRun.h"
#include "GeometryState.h"
#include "PointSeries.h"

#include "platform/Canvas.h"
#include "platform/LogLines.h"
#include "vistrel/features/WorkbenchState.h"

#include <opencv2/core.hpp>

#include <functional>
#include <optional>

namespace vistrel
{

// What the calibration reaches outside the geometry: the log, the chart's point series, the
// correspondence step (it fills the matched point tables and CorrespondenceCount of the
// workbench state) and the pictures of the two views on which the epipolar lines are drawn.
struct CalibrationPorts
{
    platform::LogLines& Log;
    PointSeries& Series;
    std::function<void()> FindCorrespondences;
    platform::Canvas& LeftView;  // shows Image 1
    platform::Canvas& RightView; // shows Image 3
};

// The initial calibration guess for an image: focal lengths 1.5 * width and 1.5 * height, the
// principal point at (width / 2, height / 2) in integer division.
cv::Mat InitialK(int width, int height);

// The epipolar line a x + b y + c = 0 drawn with a one-pixel pen (colour and mode as they are)
// from (0, -c / b) to (width, -(c + a width) / b), the ends truncated toward zero. A line with
// b = 0 is drawn as the vertical x = -c / a; one whose ends lie beyond the integer range is
// clipped to the picture first; one that cannot be placed is skipped.
void DrawEpiline(const cv::Vec3f& line, int width, platform::Canvas& canvas);

// The whole "Calibrate" run: the initial guess, the correspondences, the fundamental matrix and
// its epipolar lines, the two-view start, the refinement and the Euclidean upgrade, every matrix
// logged. Returns the matrices of the run, or nothing when it refuses (Image 1 or Image 3
// missing, fewer than 8 or more than the point sets hold) with one log line and the geometry
// state untouched. A floating-point error raises platform::PlatformError and ends the run where
// it occurred, keeping what was logged, stored and plotted before.
std::optional<CalibrationRun> CalibrateButtonClick(GeometryState& geometry,
                                                   WorkbenchState& workbench,
                                                   const CalibrationPorts& ports);

} // namespace vistrel
