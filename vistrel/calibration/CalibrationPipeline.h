// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "LinearCalibration.h"

#include "vistrel/features/Correspondence.h"
#include "vistrel/features/FeatureParameters.h"
#include "vistrel/refinement/MetricRefinement.h"
#include "vistrel/refinement/SiftTracks.h"

#include <functional>
#include <optional>

namespace vistrel
{

// What one calibration reads besides the images: the corner parameters, each text read when the
// correspondence step needs it, and whether the metric refinement follows.
struct CalibrationSettings
{
    FeatureParameters Features;
    bool Refine = false;
    double KnownFocal = 0; // pixels: the refinement holds it; 0: the refinement estimates it
    // The images whose corners are detected: all three in the window, which shows them.
    CornerImages Corners = CornerImages::All;
};

struct CalibrationResult
{
    cv::Size ImageSize;                   // of Image 1: the initial guess and the refinement use it
    std::optional<CalibrationRun> Linear; // nothing when the calibration refused
    // The refinement and its refusal, when it was asked for and the linear calibration finished.
    std::optional<MetricRefinementOutcome> Refinement;
    // The refinement's scale-invariant features, for the exported model's feature database.
    SiftFeatures Features;
};

// The refinement's tracks: the workbench's corner tracks (9 x N, the calibration's measured
// points), their positions in Images 2 and 3 refitted with an affine patch (RefineCornerTracks:
// the tracker's positions drift where the picture's scale changes), and the refinement's own
// scale-invariant ones through the three grey pictures, one per physical point, in an order that
// depends on the tracks alone. Each kind finds what the other misses: the corners cover the
// textured parts densely, the scale-invariant features follow motions and scales that the corner
// tracker loses. features, when given, receives every scale-invariant feature detected.
cv::Mat RefinementTracks(const cv::Mat& cornerTracks, const std::array<cv::Mat, 3>& grey,
                         SiftFeatures* features = nullptr);
// The same from the scale-invariant tracks found already (FindSiftTracks).
cv::Mat RefinementTracks(const cv::Mat& cornerTracks, const std::array<cv::Mat, 3>& grey,
                         const cv::Mat& siftTracks);

// The whole calibration of Image 1, 2 and 3 of the workbench, as "Calibrate" runs it: the initial
// guess logged, the automatic correspondence (which asks for Image 2 through requestMiddleImage,
// after the guess is logged), the linear calibration, and on request the metric refinement with
// its block in the log (on RefinementTracks, whose scale-invariant part is found from the moment
// Image 2 is loaded, beside the rest). The log of a refusal ends with its reason; errors of
// the correspondence step or the geometry (floating-point, conversions, a picture that cannot be
// loaded) are raised where they occur, keeping what was written before.
CalibrationResult CalibrateThreeViews(GeometryState& geometry, WorkbenchState& workbench,
                                      const CalibrationSettings& settings,
                                      const CalibrationOutputs& outputs,
                                      const std::function<void()>& requestMiddleImage);

} // namespace vistrel
