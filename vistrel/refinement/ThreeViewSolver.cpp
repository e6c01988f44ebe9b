// SPDX-License-Identifier: BSD-3-Clause
#include "ThreeViewSolver.h"

#include "ThreeViewProblem.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace vistrel::metric
{

namespace
{

using namespace threeview;

// The trust region's settings: Ceres' defaults, which every other fit keeps.
constexpr double InitialRadius = 1e4;
constexpr double MaxRadius = 1e16;
constexpr double MinRadius = 1e-32;
constexpr double MinDiagonal = 1e-6;
constexpr double MaxDiagonal = 1e32;
constexpr double MinRelativeDecrease = 1e-3;
constexpr int MaxInvalidSteps = 5;

// The squared norm of every column of the linearisation's derivatives.
template <bool P> Eigen::VectorXd SquaredColumnNorms(const Linearisation<P>& l)
{
    constexpr int Size = Layout<P>::Size;
    const std::size_t n = l.ByPoint.size() / 3;
    Eigen::VectorXd norms = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(3 * n) + Size);
    for (std::size_t row = 0; row < l.ByPoint.size(); ++row)
    {
        norms.segment<3>(static_cast<Eigen::Index>(3 * (row / 3))) +=
            l.ByPoint[row].colwise().squaredNorm().transpose();
        norms.template tail<Size>() += l.ByCameras[row].colwise().squaredNorm().transpose();
    }
    norms.template tail<Size>() += l.PriorByCameras.colwise().squaredNorm().transpose();
    return norms;
}

template <bool P> void ScaleColumns(Linearisation<P>& l, const Eigen::VectorXd& scale)
{
    const auto cameras = scale.tail<Layout<P>::Size>().asDiagonal();
    for (std::size_t row = 0; row < l.ByPoint.size(); ++row)
    {
        l.ByPoint[row] = l.ByPoint[row] *
                         scale.segment<3>(static_cast<Eigen::Index>(3 * (row / 3))).asDiagonal();
        l.ByCameras[row] = l.ByCameras[row] * cameras;
    }
    l.PriorByCameras = l.PriorByCameras * cameras;
}

// What one view's rows add to the normal equations of one track, over the span of camera
// columns they depend on (outside it their derivatives are zero): to the cameras' block, the
// point's coupling to the cameras and the cameras' right side.
template <const int* Span, typename Row, typename Matrix, typename Coupling, typename Vector>
void AddView(const PointRow& byPoint, const Row& byCameras, const Eigen::Vector2d& residual,
             Matrix& reduced, Coupling& coupling, Vector& right)
{
    constexpr int First = Span[0], Width = Span[1];
    const auto span = byCameras.template block<2, Width>(0, First);
    reduced.template block<Width, Width>(First, First) += span.transpose().lazyProduct(span);
    coupling.template block<3, Width>(0, First) += byPoint.transpose().lazyProduct(span);
    right.template segment<Width>(First) += span.transpose() * residual;
}

// The step y of least |J y - r|^2 + |D y|^2 with the points eliminated: per track the 3 x 3
// block of its point, the cameras' Schur complement solved by Cholesky, then every point by back
// substitution. Nothing when the complement is not positive definite.
template <bool P>
std::optional<Eigen::VectorXd> DampedStep(const Linearisation<P>& l, const Eigen::VectorXd& D)
{
    using L = Layout<P>;
    using CameraMatrix = Eigen::Matrix<double, L::Size, L::Size>;
    using CameraVector = Eigen::Matrix<double, L::Size, 1>;
    using Coupling = Eigen::Matrix<double, 3, L::Size>;
    const std::size_t n = l.ByPoint.size() / 3;
    const auto points = static_cast<Eigen::Index>(3 * n);
    CameraMatrix reduced = l.PriorByCameras.transpose().lazyProduct(l.PriorByCameras);
    CameraVector right = l.PriorByCameras.transpose() * l.PriorResidual;
    std::vector<Eigen::Matrix3d> inverses(n);
    std::vector<Coupling> couplings(n);
    std::vector<Eigen::Vector3d> pointRights(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        Eigen::Matrix3d block = Eigen::Matrix3d::Zero();
        Coupling& coupling = couplings[i];
        coupling.setZero();
        Eigen::Vector3d pointRight = Eigen::Vector3d::Zero();
        for (std::size_t row = 3 * i; row < 3 * i + 3; ++row)
        {
            block += l.ByPoint[row].transpose().lazyProduct(l.ByPoint[row]);
            pointRight += l.ByPoint[row].transpose() * l.Residuals[row];
        }
        AddView<L::Span0>(l.ByPoint[3 * i], l.ByCameras[3 * i], l.Residuals[3 * i], reduced,
                          coupling, right);
        AddView<L::Span1>(l.ByPoint[3 * i + 1], l.ByCameras[3 * i + 1], l.Residuals[3 * i + 1],
                          reduced, coupling, right);
        AddView<L::Span2>(l.ByPoint[3 * i + 2], l.ByCameras[3 * i + 2], l.Residuals[3 * i + 2],
                          reduced, coupling, right);
        block.diagonal() +=
            D.segment<3>(static_cast<Eigen::Index>(3 * i)).array().square().matrix();
        // Positive definite with the damping (its determinant positive): its inverse by cofactors.
        if (!(block.determinant() > 0))
            return std::nullopt;
        inverses[i] = block.inverse();
        const Coupling solved = inverses[i] * coupling;
        reduced -= coupling.transpose().lazyProduct(solved);
        right -= coupling.transpose() * (inverses[i] * pointRight);
        pointRights[i] = pointRight;
    }
    reduced.diagonal() += D.tail<L::Size>().array().square().matrix();
    const Eigen::LLT<CameraMatrix> cholesky(reduced);
    if (cholesky.info() != Eigen::Success)
        return std::nullopt;
    Eigen::VectorXd y(points + L::Size);
    const CameraVector cameras = cholesky.solve(right);
    y.tail<L::Size>() = cameras;
    for (std::size_t i = 0; i < n; ++i)
        y.segment<3>(static_cast<Eigen::Index>(3 * i)) =
            inverses[i] * (pointRights[i] - couplings[i] * cameras);
    if (!y.allFinite())
        return std::nullopt;
    return y;
}

// The cost change that the linear model predicts for the (scaled) step y: -(J y)'(r + J y / 2).
template <bool P> double ModelChange(const Linearisation<P>& l, const Eigen::VectorXd& y)
{
    const Eigen::Matrix<double, Layout<P>::Size, 1> cameras = y.tail<Layout<P>::Size>();
    double change = 0;
    for (std::size_t row = 0; row < l.ByPoint.size(); ++row)
    {
        const Eigen::Vector2d model =
            l.ByPoint[row] * y.segment<3>(static_cast<Eigen::Index>(3 * (row / 3))) +
            l.ByCameras[row] * cameras;
        change -= model.dot(l.Residuals[row] + model / 2.0);
    }
    const Eigen::Vector2d prior = l.PriorByCameras * cameras;
    return change - prior.dot(l.PriorResidual + prior / 2.0);
}

// Levenberg-Marquardt as Ceres' trust-region solver takes its steps (its default radius, damping
// and step quality, Jacobi scaling from the first derivatives, its stop rules in its order), on a
// problem and a start; x ends at the last step taken.
template <bool P>
FitResult Minimise(const Problem<P>& problem, State& x, const FitSettings& settings)
{
    double cost = 0;
    Linearisation<P> l;
    if (!problem.Evaluate(x, cost, &l))
        return {cost, false};
    const Eigen::VectorXd scale = (1.0 / (1.0 + SquaredColumnNorms(l).array().sqrt())).matrix();
    ScaleColumns(l, scale);
    const auto gradientMaxNorm = [&] { return x.Distance<P>(Plus<P>(x, -l.Gradient)).second; };
    double gradientNorm = gradientMaxNorm();
    double xNorm = -1; // as the trust-region solver starts: no step is small before the first
    double radius = InitialRadius, decreaseFactor = 2;
    bool reuseDiagonal = false, successful = true;
    Eigen::VectorXd diagonal;
    int invalidSteps = 0;
    for (int iteration = 0;; ++iteration)
    {
        if (iteration >= settings.MaxIterations)
            return {cost, false};
        if ((successful && gradientNorm <= settings.GradientTolerance) || radius <= MinRadius)
            return {cost, true};

        // The step in the scaled columns, and the cost change its model predicts.
        if (!reuseDiagonal)
            diagonal = SquaredColumnNorms(l).cwiseMax(MinDiagonal).cwiseMin(MaxDiagonal);
        const Eigen::VectorXd D = (diagonal / radius).array().sqrt().matrix();
        std::optional<Eigen::VectorXd> y = DampedStep(l, D);
        reuseDiagonal = true;
        const double modelChange = y ? ModelChange(l, *y = -*y) : 0;
        if (!y || !(modelChange > 0))
        {
            if (++invalidSteps >= MaxInvalidSteps)
                return {cost, false};
            radius /= decreaseFactor;
            decreaseFactor *= 2;
            successful = false;
            continue;
        }
        invalidSteps = 0;
        const State candidate = Plus<P>(x, y->cwiseProduct(scale));
        double candidateCost = 0;
        if (!problem.Evaluate(candidate, candidateCost, nullptr))
            candidateCost = std::numeric_limits<double>::max();

        // The stop rules: a step below a part in 1e10 of the parameters, or a cost change below
        // the function tolerance; x stays at the last step taken.
        if (x.Distance<P>(candidate).first <=
                settings.ParameterTolerance * (xNorm + settings.ParameterTolerance) ||
            std::abs(cost - candidateCost) <= settings.FunctionTolerance * cost)
            return {cost, true};
        const double quality = candidateCost >= std::numeric_limits<double>::max()
                                   ? std::numeric_limits<double>::lowest()
                                   : (cost - candidateCost) / modelChange;
        successful = quality > MinRelativeDecrease;
        if (!successful)
        {
            radius /= decreaseFactor;
            decreaseFactor *= 2;
            continue;
        }
        x = candidate;
        xNorm = x.Norm<P>();
        if (!problem.Evaluate(x, cost, &l))
            return {cost, false};
        ScaleColumns(l, scale);
        gradientNorm = gradientMaxNorm();
        radius = std::min(MaxRadius,
                          radius / std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * quality - 1.0, 3)));
        decreaseFactor = 2;
        reuseDiagonal = false;
    }
}

State StateOf(const Adjustment& a)
{
    State x;
    x.Points = a.Points;
    x.Rotation1 = a.Rotation[1];
    x.Rotation2 = a.Rotation[2];
    x.Translation1 = a.Translation[1];
    std::copy(a.Translation[2].begin(), a.Translation[2].end(), x.Translation2.begin());
    x.Focal = a.Focal;
    return x;
}

void WriteState(const State& x, Adjustment& a)
{
    a.Points = x.Points;
    a.Rotation[1] = x.Rotation1;
    a.Rotation[2] = x.Rotation2;
    a.Translation[1] = x.Translation1;
}

} // namespace

FitResult SolveThreeViews(Adjustment& a, std::array<double, 4>& translationAndFocal,
                          const ViewPixels& pixels, cv::Point2d c, double lossScale, bool holdFocal,
                          PointFrame frame, const FitSettings& settings)
{
    const Problem<false> problem(a, pixels, c, lossScale, holdFocal, frame);
    State x = StateOf(a);
    x.Translation2 = translationAndFocal;
    const FitResult result = Minimise(problem, x, settings);
    WriteState(x, a);
    translationAndFocal = x.Translation2;
    return result;
}

FitResult SolveThreeViewsWithPrincipalPoint(Adjustment& a, const ViewPixels& pixels, cv::Point2d c,
                                            double lossScale, double weight, cv::Point2d& principal)
{
    const Problem<true> problem(a, pixels, c, lossScale, false, PointFrame::World, {c, weight});
    State x = StateOf(a);
    x.Translation2[3] = 0; // not a parameter here
    x.Principal = {principal.x, principal.y};
    const FitResult result = Minimise(problem, x, {});
    WriteState(x, a);
    std::copy_n(x.Translation2.begin(), 3, a.Translation[2].begin());
    a.Focal = x.Focal;
    principal = {x.Principal[0], x.Principal[1]};
    return result;
}

} // namespace vistrel::metric
