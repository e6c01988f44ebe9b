// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "BundleAdjustment.h"
#include "Reprojection.h"

#include <array>

namespace vistrel::metric
{

// The adjustment of three views whose every camera block has three degrees of freedom (view 1's
// rotation and translation, view 2's rotation, and view 2's translation on the unit sphere joined
// with the focal length in translationAndFocal, as Adjust joins them when the radial coefficient
// is held), every track seen in all three views through one Cauchy loss of scale lossScale.
// Levenberg-Marquardt steps of our own: the points eliminated per track into a 12 x 12 system of
// the cameras (14 with the principal point below), solved by Cholesky, with the damping, the Jacobi
// scaling, the loss's correction and the stop rules of Ceres' trust-region solver with its dense
// Schur complement, so a fit ends at the same minimum; what this saves is Ceres' general
// bookkeeping (its problem of a residual block per observation, its checks of every evaluation and
// its locks, taken with one thread too). With holdFocal the focal length's derivative is zero and
// it stays where it is; with PointFrame::Anchored the points and focal length are as
// ReprojectionCost takes them. The parameters end at the last step taken; the cost is the robust
// cost there.
FitResult SolveThreeViews(Adjustment& a, std::array<double, 4>& translationAndFocal,
                          const ViewPixels& pixels, cv::Point2d c, double lossScale, bool holdFocal,
                          PointFrame frame, const FitSettings& settings);

// The same solver on AdjustPrincipalPoint's problem: everything free but the radial coefficient,
// the focal length its own parameter, and the principal point too (14 camera coordinates), under
// its prior about c (a residual of `weight` per pixel of offset, outside the loss). `principal`
// starts at c and gets the result.
FitResult SolveThreeViewsWithPrincipalPoint(Adjustment& a, const ViewPixels& pixels, cv::Point2d c,
                                            double lossScale, double weight,
                                            cv::Point2d& principal);

} // namespace vistrel::metric
