// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// The least-squares problems of the bundle adjustment, shared by its fits and by the focal
// length's uncertainty, which linearises the same problem.

#include "BundleAdjustment.h"
#include "Reprojection.h"

#include <ceres/ceres.h>

namespace vistrel::metric
{

// The parameters a problem holds constant.
struct Held
{
    bool Focal = false;
    bool Radial = false;
};

// The reprojection errors of every kept track in every view, with everything but the pose of
// view 0 free; the translation of view 2 keeps unit length, which fixes the scale. The
// principal point is the parameter block `principal` when given, else held at c. With
// `translationAndFocal` (four values) view 2's translation and the focal length are one block,
// moved there from `a` and back by the caller: every camera block then has three degrees of
// freedom (the quaternions, view 1's translation, and this block's two on the sphere and one of
// focal length, held by its zero derivative when held), which lets the solver eliminate the
// points with its fixed-size code. With PointFrame::Anchored, `a` holds its points and focal
// length as ToAnchored leaves them.
void BuildProblem(ceres::Problem& problem, ceres::LossFunction* loss, Adjustment& a,
                  const ViewPixels& pixels, cv::Point2d c, double* principal, Held hold,
                  double* translationAndFocal = nullptr, PointFrame frame = PointFrame::World);

// The principal point's prior: a residual of `weight` per pixel of offset from the centre,
// outside any loss.
void AddPrincipalPointPrior(ceres::Problem& problem, double* principal, cv::Point2d centre,
                            double weight);

// The residuals' variance per degree of freedom: each track adds six residuals and three
// unknowns, the cameras eleven more (views 1 and 2 rotate, view 1 moves, view 2 on the unit
// sphere), the focal length one (and the radial coefficient one).
double ResidualVariance(const Adjustment& a, const ViewPixels& pixels, cv::Point2d c,
                        bool estimateRadial);

} // namespace vistrel::metric
