#include "ThreeViewSolver.h"

#include <ceres/loss_function.h>
#include <ceres/manifold.h>
#include <ceres/product_manifold.h>
#include <ceres/sphere_manifold.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

namespace vistrel::metric
{

namespace
{

// The trust region's settings: Ceres' defaults, which every other fit keeps.
constexpr double InitialRadius = 1e4;
constexpr double MaxRadius = 1e16;
constexpr double MinRadius = 1e-32;
constexpr double MinDiagonal = 1e-6;
constexpr double MaxDiagonal = 1e32;
constexpr double MinRelativeDecrease = 1e-3;
constexpr int MaxInvalidSteps = 5;

// The cameras' tangent coordinates: view 1's rotation and translation, view 2's translation on
// the sphere and the focal length, view 2's rotation. Each view's residual then depends on one
// span of them: view 0's on the focal length's block (6 to 8), view 1's on 0 to 8, view 2's on
// 6 to 11.
constexpr int CameraSize = 12;
constexpr int FocalColumn = 6, SecondRotationColumn = 9;
using CameraRow = Eigen::Matrix<double, 2, CameraSize, Eigen::RowMajor>;
using PointRow = Eigen::Matrix<double, 2, 3, Eigen::RowMajor>;
using CameraVector = Eigen::Matrix<double, CameraSize, 1>;
using CameraMatrix = Eigen::Matrix<double, CameraSize, CameraSize>;

const ceres::QuaternionManifold Quaternion;
const ceres::ProductManifold<ceres::SphereManifold<3>, ceres::EuclideanManifold<1>>
    TranslationAndFocal;

// Everything a fit moves.
struct State
{
    std::vector<std::array<double, 3>> Points;
    std::array<double, 4> Rotation1, Rotation2, TranslationFocal;
    std::array<double, 3> Translation1;

    double SquaredNorm() const
    {
        double sum = 0;
        for (const auto& X : Points)
            sum += X[0] * X[0] + X[1] * X[1] + X[2] * X[2];
        for (const auto* block : {&Rotation1, &Rotation2, &TranslationFocal})
            for (const double q : *block)
                sum += q * q;
        for (const double t : Translation1)
            sum += t * t;
        return sum;
    }
    // The distance to another state in the parameters' own (ambient) coordinates.
    double Distance(const State& other) const
    {
        double sum = 0;
        for (std::size_t i = 0; i < Points.size(); ++i)
            for (int k = 0; k < 3; ++k)
                sum += std::pow(Points[i][k] - other.Points[i][k], 2);
        for (int k = 0; k < 4; ++k)
            sum += std::pow(Rotation1[k] - other.Rotation1[k], 2) +
                   std::pow(Rotation2[k] - other.Rotation2[k], 2) +
                   std::pow(TranslationFocal[k] - other.TranslationFocal[k], 2);
        for (int k = 0; k < 3; ++k)
            sum += std::pow(Translation1[k] - other.Translation1[k], 2);
        return std::sqrt(sum);
    }
};

// A tangent vector: three per point, then the cameras'.
State Plus(const State& x, const Eigen::VectorXd& delta)
{
    State moved = x;
    for (std::size_t i = 0; i < x.Points.size(); ++i)
        for (int k = 0; k < 3; ++k)
            moved.Points[i][k] += delta[static_cast<Eigen::Index>(3 * i) + k];
    const double* camera = delta.data() + 3 * x.Points.size();
    Quaternion.Plus(x.Rotation1.data(), camera, moved.Rotation1.data());
    for (int k = 0; k < 3; ++k)
        moved.Translation1[k] += camera[3 + k];
    TranslationAndFocal.Plus(x.TranslationFocal.data(), camera + FocalColumn,
                             moved.TranslationFocal.data());
    Quaternion.Plus(x.Rotation2.data(), camera + SecondRotationColumn, moved.Rotation2.data());
    return moved;
}

// The residuals and derivatives at one state, corrected by the loss as Ceres corrects them (the
// Cauchy loss's curvature is negative, so its correction is the square root of its slope on
// both), in tangent coordinates; three views per track, in the order of the tracks.
struct Linearisation
{
    std::vector<Eigen::Vector2d> Residuals;
    std::vector<PointRow> ByPoint;
    std::vector<CameraRow> ByCameras;
    Eigen::VectorXd Gradient; // of the cost, unscaled
};

class Problem
{
public:
    Problem(const Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double lossScale,
            bool holdFocal, PointFrame frame)
        : Loss(lossScale)
    {
        for (const int track : a.Tracks)
        {
            const auto k = static_cast<std::size_t>(track);
            Costs.emplace_back(pixels[0][k], c, false, false, FocalBlock::AfterOtherTranslation,
                               holdFocal, frame);
            Costs.emplace_back(pixels[1][k], c, true, false, FocalBlock::AfterOtherTranslation,
                               holdFocal, frame);
            Costs.emplace_back(pixels[2][k], c, true, false, FocalBlock::AfterOwnTranslation,
                               holdFocal, frame);
        }
        Radial = a.Radial;
    }

    std::size_t Tracks() const { return Costs.size() / 3; }

    // The robust cost at x; with `into`, the linearisation there. False when an evaluation is not
    // finite.
    bool Evaluate(const State& x, double& cost, Linearisation* into) const
    {
        cost = 0;
        const std::size_t n = Tracks();
        Eigen::Matrix<double, 4, 3, Eigen::RowMajor> rotation1, rotation2, translationFocal;
        if (into)
        {
            Quaternion.PlusJacobian(x.Rotation1.data(), rotation1.data());
            Quaternion.PlusJacobian(x.Rotation2.data(), rotation2.data());
            TranslationAndFocal.PlusJacobian(x.TranslationFocal.data(), translationFocal.data());
            into->Residuals.resize(3 * n);
            into->ByPoint.resize(3 * n);
            into->ByCameras.resize(3 * n);
            into->Gradient = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(3 * n) + CameraSize);
        }
        for (std::size_t i = 0; i < n; ++i)
            for (int v = 0; v < Views; ++v)
            {
                const std::size_t row = 3 * i + static_cast<std::size_t>(v);
                const double* point = x.Points[i].data();
                const double* tf = x.TranslationFocal.data();
                const double* world[] = {point, tf, &Radial};
                const double* first[] = {x.Rotation1.data(), x.Translation1.data(), point, tf,
                                         &Radial};
                const double* second[] = {x.Rotation2.data(), tf, point, &Radial};
                const double* const* parameters = v == 0 ? world : v == 1 ? first : second;
                Eigen::Vector2d r;
                Eigen::Matrix<double, 2, 4, Eigen::RowMajor> byRotation, byTf;
                Eigen::Matrix<double, 2, 3, Eigen::RowMajor> byTranslation, byPoint;
                double* worldJacobians[] = {byPoint.data(), byTf.data(), nullptr};
                double* firstJacobians[] = {byRotation.data(), byTranslation.data(), byPoint.data(),
                                            byTf.data(), nullptr};
                double* secondJacobians[] = {byRotation.data(), byTf.data(), byPoint.data(),
                                             nullptr};
                double** jacobians = !into    ? nullptr
                                     : v == 0 ? worldJacobians
                                     : v == 1 ? firstJacobians
                                              : secondJacobians;
                if (!Costs[row].Evaluate(parameters, r.data(), jacobians) || !r.allFinite())
                    return false;
                const double s = r.squaredNorm();
                double rho[3];
                Loss.Evaluate(s, rho);
                cost += 0.5 * rho[0];
                if (!into)
                    continue;
                const double scaling = std::sqrt(rho[1]);
                CameraRow camera = CameraRow::Zero();
                camera.block<2, 3>(0, FocalColumn) = byTf * translationFocal;
                if (v == 1)
                {
                    camera.block<2, 3>(0, 0) = byRotation * rotation1;
                    camera.block<2, 3>(0, 3) = byTranslation;
                }
                else if (v == 2)
                    camera.block<2, 3>(0, SecondRotationColumn) = byRotation * rotation2;
                if (!camera.allFinite() || !byPoint.allFinite())
                    return false;
                into->Residuals[row] = scaling * r;
                into->ByPoint[row] = scaling * byPoint;
                into->ByCameras[row] = scaling * camera;
                into->Gradient.segment<3>(static_cast<Eigen::Index>(3 * i)) +=
                    into->ByPoint[row].transpose() * into->Residuals[row];
                into->Gradient.tail<CameraSize>() +=
                    into->ByCameras[row].transpose() * into->Residuals[row];
            }
        return std::isfinite(cost);
    }

private:
    std::deque<ReprojectionCost> Costs; // a cost function is neither copied nor moved
    ceres::CauchyLoss Loss;
    double Radial = 0;
};

// The squared norm of every column of the linearisation's derivatives.
Eigen::VectorXd SquaredColumnNorms(const Linearisation& l)
{
    const std::size_t n = l.ByPoint.size() / 3;
    Eigen::VectorXd norms = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(3 * n) + CameraSize);
    for (std::size_t row = 0; row < l.ByPoint.size(); ++row)
    {
        norms.segment<3>(static_cast<Eigen::Index>(3 * (row / 3))) +=
            l.ByPoint[row].colwise().squaredNorm().transpose();
        norms.tail<CameraSize>() += l.ByCameras[row].colwise().squaredNorm().transpose();
    }
    return norms;
}

void ScaleColumns(Linearisation& l, const Eigen::VectorXd& scale)
{
    const auto cameras = scale.tail<CameraSize>().asDiagonal();
    for (std::size_t row = 0; row < l.ByPoint.size(); ++row)
    {
        l.ByPoint[row] = l.ByPoint[row] *
                         scale.segment<3>(static_cast<Eigen::Index>(3 * (row / 3))).asDiagonal();
        l.ByCameras[row] = l.ByCameras[row] * cameras;
    }
}

// What one view's rows add to the normal equations of one track, over the span of camera
// columns they depend on (outside it their derivatives are zero): to the cameras' block, the
// point's coupling to the cameras and the cameras' right side.
template <int First, int Width>
void AddView(const PointRow& byPoint, const CameraRow& byCameras, const Eigen::Vector2d& residual,
             CameraMatrix& reduced, Eigen::Matrix<double, 3, CameraSize>& coupling,
             CameraVector& right)
{
    const auto span = byCameras.template block<2, Width>(0, First);
    reduced.template block<Width, Width>(First, First) += span.transpose().lazyProduct(span);
    coupling.template block<3, Width>(0, First) += byPoint.transpose().lazyProduct(span);
    right.template segment<Width>(First) += span.transpose() * residual;
}

// The step y of least |J y - r|^2 + |D y|^2 with the points eliminated: per track the 3 x 3
// block of its point, the cameras' 12 x 12 Schur complement solved by Cholesky, then every point
// by back substitution. Nothing when the complement is not positive definite.
std::optional<Eigen::VectorXd> DampedStep(const Linearisation& l, const Eigen::VectorXd& D)
{
    const std::size_t n = l.ByPoint.size() / 3;
    const auto points = static_cast<Eigen::Index>(3 * n);
    CameraMatrix reduced = CameraMatrix::Zero();
    CameraVector right = CameraVector::Zero();
    std::vector<Eigen::Matrix3d> inverses(n);
    std::vector<Eigen::Matrix<double, 3, CameraSize>> couplings(n);
    std::vector<Eigen::Vector3d> pointRights(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        Eigen::Matrix3d block = Eigen::Matrix3d::Zero();
        auto& coupling = couplings[i];
        coupling.setZero();
        Eigen::Vector3d pointRight = Eigen::Vector3d::Zero();
        for (std::size_t row = 3 * i; row < 3 * i + 3; ++row)
        {
            block += l.ByPoint[row].transpose().lazyProduct(l.ByPoint[row]);
            pointRight += l.ByPoint[row].transpose() * l.Residuals[row];
        }
        AddView<FocalColumn, 3>(l.ByPoint[3 * i], l.ByCameras[3 * i], l.Residuals[3 * i], reduced,
                                coupling, right);
        AddView<0, 9>(l.ByPoint[3 * i + 1], l.ByCameras[3 * i + 1], l.Residuals[3 * i + 1], reduced,
                      coupling, right);
        AddView<FocalColumn, 6>(l.ByPoint[3 * i + 2], l.ByCameras[3 * i + 2],
                                l.Residuals[3 * i + 2], reduced, coupling, right);
        block.diagonal() +=
            D.segment<3>(static_cast<Eigen::Index>(3 * i)).array().square().matrix();
        // Positive definite with the damping (its determinant positive): its inverse by cofactors.
        if (!(block.determinant() > 0))
            return std::nullopt;
        inverses[i] = block.inverse();
        const Eigen::Matrix<double, 3, CameraSize> solved = inverses[i] * coupling;
        reduced -= coupling.transpose().lazyProduct(solved);
        right -= coupling.transpose() * (inverses[i] * pointRight);
        pointRights[i] = pointRight;
    }
    reduced.diagonal() += D.tail<CameraSize>().array().square().matrix();
    const Eigen::LLT<CameraMatrix> cholesky(reduced);
    if (cholesky.info() != Eigen::Success)
        return std::nullopt;
    Eigen::VectorXd y(points + CameraSize);
    const CameraVector cameras = cholesky.solve(right);
    y.tail<CameraSize>() = cameras;
    for (std::size_t i = 0; i < n; ++i)
        y.segment<3>(static_cast<Eigen::Index>(3 * i)) =
            inverses[i] * (pointRights[i] - couplings[i] * cameras);
    if (!y.allFinite())
        return std::nullopt;
    return y;
}

// J y for the linearisation's (scaled) derivatives.
std::vector<Eigen::Vector2d> Times(const Linearisation& l, const Eigen::VectorXd& y)
{
    std::vector<Eigen::Vector2d> product(l.ByPoint.size());
    const CameraVector cameras = y.tail<CameraSize>();
    for (std::size_t row = 0; row < l.ByPoint.size(); ++row)
        product[row] = l.ByPoint[row] * y.segment<3>(static_cast<Eigen::Index>(3 * (row / 3))) +
                       l.ByCameras[row] * cameras;
    return product;
}

double MaxNorm(const State& a, const State& b)
{
    double largest = 0;
    for (std::size_t i = 0; i < a.Points.size(); ++i)
        for (int k = 0; k < 3; ++k)
            largest = std::max(largest, std::abs(a.Points[i][k] - b.Points[i][k]));
    for (int k = 0; k < 4; ++k)
        largest = std::max({largest, std::abs(a.Rotation1[k] - b.Rotation1[k]),
                            std::abs(a.Rotation2[k] - b.Rotation2[k]),
                            std::abs(a.TranslationFocal[k] - b.TranslationFocal[k])});
    for (int k = 0; k < 3; ++k)
        largest = std::max(largest, std::abs(a.Translation1[k] - b.Translation1[k]));
    return largest;
}

} // namespace

FitResult SolveThreeViews(Adjustment& a, std::array<double, 4>& translationAndFocal,
                          const ViewPixels& pixels, cv::Point2d c, double lossScale, bool holdFocal,
                          PointFrame frame, const FitSettings& settings)
{
    const Problem problem(a, pixels, c, lossScale, holdFocal, frame);
    State x{a.Points, a.Rotation[1], a.Rotation[2], translationAndFocal, a.Translation[1]};
    const auto written = [&](const State& best)
    {
        a.Points = best.Points;
        a.Rotation[1] = best.Rotation1;
        a.Rotation[2] = best.Rotation2;
        a.Translation[1] = best.Translation1;
        translationAndFocal = best.TranslationFocal;
    };

    // Iteration zero: the cost, the derivatives and the columns' scale.
    double cost = 0;
    Linearisation l;
    if (!problem.Evaluate(x, cost, &l))
        return {cost, false};
    const Eigen::VectorXd scale = (1.0 / (1.0 + SquaredColumnNorms(l).array().sqrt())).matrix();
    ScaleColumns(l, scale);
    const auto gradientMaxNorm = [&] { return MaxNorm(x, Plus(x, -l.Gradient)); };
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
        if (successful && gradientNorm <= settings.GradientTolerance)
            return {cost, true};
        if (radius <= MinRadius)
            return {cost, true};

        // The Levenberg-Marquardt step in the scaled columns, and the cost change its model
        // predicts.
        if (!reuseDiagonal)
            diagonal = SquaredColumnNorms(l).cwiseMax(MinDiagonal).cwiseMin(MaxDiagonal);
        const Eigen::VectorXd D = (diagonal / radius).array().sqrt().matrix();
        std::optional<Eigen::VectorXd> y = DampedStep(l, D);
        reuseDiagonal = true;
        double modelChange = 0;
        if (y)
        {
            *y = -*y;
            const auto model = Times(l, *y);
            for (std::size_t row = 0; row < model.size(); ++row)
                modelChange -= model[row].dot(l.Residuals[row] + model[row] / 2.0);
        }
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
        const Eigen::VectorXd delta = y->cwiseProduct(scale);
        const State candidate = Plus(x, delta);
        double candidateCost = 0;
        if (!problem.Evaluate(candidate, candidateCost, nullptr))
            candidateCost = std::numeric_limits<double>::max();

        // The stop rules: a step below a part in 1e10 of the parameters, or a cost change below
        // the function tolerance; the parameters stay at the last step taken.
        if (x.Distance(candidate) <=
                settings.ParameterTolerance * (xNorm + settings.ParameterTolerance) ||
            std::abs(cost - candidateCost) <= settings.FunctionTolerance * cost)
        {
            written(x);
            return {cost, true};
        }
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
        xNorm = std::sqrt(x.SquaredNorm());
        if (!problem.Evaluate(x, cost, &l))
            return {cost, false};
        ScaleColumns(l, scale);
        gradientNorm = gradientMaxNorm();
        written(x);
        radius = std::min(MaxRadius,
                          radius / std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * quality - 1.0, 3)));
        decreaseFactor = 2;
        reuseDiagonal = false;
    }
}

} // namespace vistrel::metric
