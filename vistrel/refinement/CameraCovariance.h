// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <ceres/crs_matrix.h>
#include <ceres/problem.h>

#include <vector>

namespace vistrel::metric
{

// A least-squares problem without a loss, linearised at its solution, whose blocks other than
// the cameras are points of three coordinates, each seen by residuals of its own: the Jacobian
// and the parts of the normal equations that eliminating the points needs.
struct LinearisedFit
{
    ceres::CRSMatrix Jacobian; // the points' columns first, then the cameras'
    // The weight of every row (empty: all 1): a robust fit's, whose normal equations are
    // J^T W J and whose gradient is J^T W r.
    std::vector<double> Weights;
    std::vector<Eigen::Matrix3d> PointBlocks;                          // J_p^T J_p of each point
    std::vector<Eigen::Matrix<double, 3, Eigen::Dynamic>> PointCamera; // J_p^T J_c of each point
    // The Jacobian split by rows once, for the responses to many patterns: each row's point (-1
    // for none), its three entries there and its cameras' entries (a row of RowByCameras); and
    // the factorisation of every point's block.
    std::vector<int> RowPoint;
    std::vector<Eigen::Vector3d> RowByPoint;
    Eigen::MatrixXd RowByCameras;
    std::vector<Eigen::LDLT<Eigen::Matrix3d>> PointFactors;
    // The inverse of the Schur complement: the cameras' covariance per unit residual variance.
    Eigen::MatrixXd Covariance;
};

// The linearised problem at the current values of its blocks, its rows weighted by fit.Weights.
// False when the normal matrix is singular: a point's block or the complement is.
bool Linearise(ceres::Problem& problem, const std::vector<double*>& points,
               const std::vector<double*>& cameras, LinearisedFit& fit);

// The variance of camera coordinate `camera` per unit variance of every residual, independent
// from row to row: the sandwich (J^T W J)^-1 J^T W^2 J (J^T W J)^-1, least squares' own
// covariance when every weight is 1.
double SandwichVariance(const LinearisedFit& fit, Eigen::Index camera);

// How the (weighted) least-squares solution answers a change `pattern` of every residual (one value
// per row of the Jacobian): the cameras' change (in their tangent spaces), and in `leftOver` the
// part of the pattern that no change of the parameters absorbs (the pattern less its fit).
Eigen::VectorXd CameraResponse(const LinearisedFit& fit, const Eigen::VectorXd& pattern,
                               Eigen::VectorXd& leftOver);

// The covariance of the camera blocks (in their tangent spaces, in the given order): the inverse
// of the normal equations' Schur complement once the points are eliminated, which is the camera
// block of the whole normal matrix's inverse, at a small part of the cost of a general
// covariance. False when the normal matrix is singular.
bool CameraCovariance(ceres::Problem& problem, const std::vector<double*>& points,
                      const std::vector<double*>& cameras, Eigen::MatrixXd& covariance);

} // namespace vistrel::metric
