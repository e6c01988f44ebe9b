// SPDX-License-Identifier: BSD-3-Clause
#include "CameraCovariance.h"

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

#include <cmath>

namespace vistrel::metric
{

namespace
{

// Row r of the Jacobian: its point (-1 for none) with the point's three entries, and the
// cameras' entries.
int SplitRow(const ceres::CRSMatrix& J, int r, int pointColumns, Eigen::Vector3d& jp,
             Eigen::VectorXd& jc)
{
    int point = -1;
    jp.setZero();
    jc.setZero();
    for (int k = J.rows[static_cast<std::size_t>(r)]; k < J.rows[static_cast<std::size_t>(r) + 1];
         ++k)
    {
        const int column = J.cols[static_cast<std::size_t>(k)];
        const double value = J.values[static_cast<std::size_t>(k)];
        if (column < pointColumns)
        {
            point = column / 3;
            jp[column % 3] = value;
        }
        else
            jc[column - pointColumns] = value;
    }
    return point;
}

// Regular: positive definite, with a reciprocal condition number of at least 1e-14 once scaled
// to a unit diagonal, so that the units of the parameters (pixels of focal length, radians of
// turn) do not count.
bool Regular(const Eigen::MatrixXd& matrix)
{
    const Eigen::VectorXd diagonal = matrix.diagonal();
    if (!(diagonal.minCoeff() > 0))
        return false;
    const Eigen::VectorXd scale = diagonal.cwiseSqrt().cwiseInverse();
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(scale.asDiagonal() * matrix *
                                                               scale.asDiagonal());
    const Eigen::VectorXd values = eigen.eigenvalues();
    return eigen.info() == Eigen::Success && values.minCoeff() >= 1e-14 * values.maxCoeff();
}

double Weight(const LinearisedFit& fit, int row)
{
    return fit.Weights.empty() ? 1 : fit.Weights[static_cast<std::size_t>(row)];
}

// Every row's change per unit change of the cameras (in their tangent spaces) by `cameras`, the
// points following as the fit moves them.
Eigen::VectorXd RowChanges(const LinearisedFit& fit, const Eigen::VectorXd& cameras)
{
    const auto points = fit.PointBlocks.size();
    std::vector<Eigen::Vector3d> dp(points);
    for (std::size_t i = 0; i < points; ++i)
        dp[i] = -fit.PointFactors[i].solve(fit.PointCamera[i] * cameras);
    Eigen::VectorXd changes = fit.RowByCameras * cameras;
    for (std::size_t r = 0; r < fit.RowPoint.size(); ++r)
        if (const int point = fit.RowPoint[r]; point >= 0)
            changes[static_cast<Eigen::Index>(r)] +=
                fit.RowByPoint[r].dot(dp[static_cast<std::size_t>(point)]);
    return changes;
}

} // namespace

double SandwichVariance(const LinearisedFit& fit, Eigen::Index camera)
{
    // The coordinate's change per unit change of row r is w_r times row r of J (J^T W J)^-1 e:
    // the rows' changes for the cameras' column e of the covariance.
    const Eigen::VectorXd changes = RowChanges(fit, fit.Covariance.col(camera));
    double variance = 0;
    for (int r = 0; r < fit.Jacobian.num_rows; ++r)
        variance += std::pow(Weight(fit, r) * changes[r], 2);
    return variance;
}

bool Linearise(ceres::Problem& problem, const std::vector<double*>& points,
               const std::vector<double*>& cameras, LinearisedFit& fit)
{
    ceres::Problem::EvaluateOptions evaluate;
    evaluate.parameter_blocks = points;
    evaluate.parameter_blocks.insert(evaluate.parameter_blocks.end(), cameras.begin(),
                                     cameras.end());
    ceres::CRSMatrix& J = fit.Jacobian;
    if (!problem.Evaluate(evaluate, nullptr, nullptr, nullptr, &J))
        return false;
    const int pointColumns = 3 * static_cast<int>(points.size());
    const int m = J.num_cols - pointColumns;
    fit.PointBlocks.assign(points.size(), Eigen::Matrix3d::Zero());
    fit.PointCamera.assign(points.size(), Eigen::Matrix<double, 3, Eigen::Dynamic>::Zero(3, m));
    Eigen::MatrixXd lower = Eigen::MatrixXd::Zero(m, m); // the cameras' block, its lower half
    Eigen::Vector3d jp;
    Eigen::VectorXd jc(m);
    fit.RowPoint.resize(static_cast<std::size_t>(J.num_rows));
    fit.RowByPoint.resize(static_cast<std::size_t>(J.num_rows));
    fit.RowByCameras.resize(J.num_rows, m);
    for (int r = 0; r < J.num_rows; ++r)
    {
        const int point = SplitRow(J, r, pointColumns, jp, jc);
        fit.RowPoint[static_cast<std::size_t>(r)] = point;
        fit.RowByPoint[static_cast<std::size_t>(r)] = jp;
        fit.RowByCameras.row(r) = jc.transpose();
        const double w = Weight(fit, r);
        lower.selfadjointView<Eigen::Lower>().rankUpdate(jc, w);
        if (point >= 0)
        {
            fit.PointBlocks[static_cast<std::size_t>(point)] += w * jp * jp.transpose();
            fit.PointCamera[static_cast<std::size_t>(point)] += w * jp * jc.transpose();
        }
    }
    Eigen::MatrixXd S = lower.selfadjointView<Eigen::Lower>();
    fit.PointFactors.clear();
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        if (!Regular(fit.PointBlocks[i]))
            return false;
        fit.PointFactors.emplace_back(fit.PointBlocks[i]);
        S -= fit.PointCamera[i].transpose() * fit.PointFactors[i].solve(fit.PointCamera[i]);
    }
    if (!Regular(S))
        return false;
    fit.Covariance = S.ldlt().solve(Eigen::MatrixXd::Identity(m, m));
    return fit.Covariance.allFinite();
}

Eigen::VectorXd CameraResponse(const LinearisedFit& fit, const Eigen::VectorXd& pattern,
                               Eigen::VectorXd& leftOver)
{
    const auto points = fit.PointBlocks.size();
    const auto rows = fit.RowPoint.size();
    // The gradient J^T W pattern, the points eliminated from it, the cameras' step, then the
    // points' steps given the cameras'.
    std::vector<Eigen::Vector3d> gp(points, Eigen::Vector3d::Zero());
    Eigen::VectorXd weighted(static_cast<Eigen::Index>(rows));
    for (std::size_t r = 0; r < rows; ++r)
    {
        const auto row = static_cast<Eigen::Index>(r);
        weighted[row] = Weight(fit, static_cast<int>(r)) * pattern[row];
        if (const int point = fit.RowPoint[r]; point >= 0)
            gp[static_cast<std::size_t>(point)] += weighted[row] * fit.RowByPoint[r];
    }
    Eigen::VectorXd reduced = fit.RowByCameras.transpose() * weighted;
    std::vector<Eigen::Vector3d> pointSteps(points);
    for (std::size_t i = 0; i < points; ++i)
    {
        pointSteps[i] = fit.PointFactors[i].solve(gp[i]);
        reduced -= fit.PointCamera[i].transpose() * pointSteps[i];
    }
    const Eigen::VectorXd cameras = fit.Covariance * reduced;
    // The rows' change: the cameras' with the points following them, and the points' own steps.
    leftOver = pattern - RowChanges(fit, cameras);
    for (std::size_t r = 0; r < rows; ++r)
        if (const int point = fit.RowPoint[r]; point >= 0)
            leftOver[static_cast<Eigen::Index>(r)] -=
                fit.RowByPoint[r].dot(pointSteps[static_cast<std::size_t>(point)]);
    return cameras;
}

bool CameraCovariance(ceres::Problem& problem, const std::vector<double*>& points,
                      const std::vector<double*>& cameras, Eigen::MatrixXd& covariance)
{
    LinearisedFit fit;
    if (!Linearise(problem, points, cameras, fit))
        return false;
    covariance = std::move(fit.Covariance);
    return true;
}

} // namespace vistrel::metric
