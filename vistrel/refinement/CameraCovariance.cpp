// SPDX-License-Identifier: BSD-3-Clause
#include "CameraCovariance.h"

#include <Eigen/Eigenvalues>
#include <ceres/crs_matrix.h>

namespace vistrel::metric
{

bool CameraCovariance(ceres::Problem& problem, const std::vector<double*>& points,
                      const std::vector<double*>& cameras, Eigen::MatrixXd& covariance)
{
    ceres::Problem::EvaluateOptions evaluate;
    evaluate.parameter_blocks = points;
    evaluate.parameter_blocks.insert(evaluate.parameter_blocks.end(), cameras.begin(),
                                     cameras.end());
    ceres::CRSMatrix J;
    if (!problem.Evaluate(evaluate, nullptr, nullptr, nullptr, &J))
        return false;
    const int pointColumns = 3 * static_cast<int>(points.size());
    const int m = J.num_cols - pointColumns;
    std::vector<Eigen::Matrix3d> Hpp(points.size(), Eigen::Matrix3d::Zero());
    std::vector<Eigen::Matrix<double, 3, Eigen::Dynamic>> Hpc(
        points.size(), Eigen::Matrix<double, 3, Eigen::Dynamic>::Zero(3, m));
    Eigen::MatrixXd lower = Eigen::MatrixXd::Zero(m, m); // the cameras' block, its lower half
    Eigen::VectorXd jc(m);
    for (int r = 0; r < J.num_rows; ++r)
    {
        Eigen::Vector3d jp = Eigen::Vector3d::Zero();
        int point = -1;
        jc.setZero();
        for (int k = J.rows[static_cast<std::size_t>(r)];
             k < J.rows[static_cast<std::size_t>(r) + 1]; ++k)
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
        lower.selfadjointView<Eigen::Lower>().rankUpdate(jc);
        if (point >= 0)
        {
            Hpp[static_cast<std::size_t>(point)] += jp * jp.transpose();
            Hpc[static_cast<std::size_t>(point)] += jp * jc.transpose();
        }
    }
    Eigen::MatrixXd S = lower.selfadjointView<Eigen::Lower>();
    // Regular: positive definite, with a reciprocal condition number of at least 1e-14 once
    // scaled to a unit diagonal, so that the units of the parameters (pixels of focal length,
    // radians of turn) do not count.
    const auto regular = [](const Eigen::MatrixXd& matrix)
    {
        const Eigen::VectorXd diagonal = matrix.diagonal();
        if (!(diagonal.minCoeff() > 0))
            return false;
        const Eigen::VectorXd scale = diagonal.cwiseSqrt().cwiseInverse();
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(scale.asDiagonal() * matrix *
                                                                   scale.asDiagonal());
        const Eigen::VectorXd values = eigen.eigenvalues();
        return eigen.info() == Eigen::Success && values.minCoeff() >= 1e-14 * values.maxCoeff();
    };
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        if (!regular(Hpp[i]))
            return false;
        S -= Hpc[i].transpose() * Hpp[i].ldlt().solve(Hpc[i]);
    }
    if (!regular(S))
        return false;
    covariance = S.ldlt().solve(Eigen::MatrixXd::Identity(m, m));
    return covariance.allFinite();
}

} // namespace vistrel::metric
