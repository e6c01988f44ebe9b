// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <Eigen/Core>
#include <ceres/problem.h>

#include <vector>

namespace vistrel::metric
{

// The covariance of the camera blocks (in their tangent spaces, in the given order) of a problem
// without a loss whose other blocks are points of three coordinates, each seen by residuals of
// its own: the inverse of the normal equations' Schur complement once the points are eliminated,
// which is the camera block of the whole normal matrix's inverse, at a small part of the cost of
// a general covariance. False when the normal matrix is singular: a point's block or the
// complement is.
bool CameraCovariance(ceres::Problem& problem, const std::vector<double*>& points,
                      const std::vector<double*>& cameras, Eigen::MatrixXd& covariance);

} // namespace vistrel::metric
