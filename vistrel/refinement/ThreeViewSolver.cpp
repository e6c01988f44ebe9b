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

// The cameras' tangent coordinates, in one of two layouts. Joined (12): view 1's rotation and
// translation, view 2's translation on the sphere with the focal length, view 2's rotation. With
// the principal point (14): view 1's rotation and translation, the focal length, the principal
// point, view 2's translation on the sphere, view 2's rotation. Either way each view's residual
// depends on one span of them (its derivatives are zero outside): view 0 on Span0, view 1 on
// Span1 and view 2 on Span2, as (first, width).
template <bool Principal> struct Layout
{
    static constexpr int Size = Principal ? 14 : 12;
    static constexpr int Focal = 6;  // the focal length's column (joined: its block's first)
    static constexpr int Centre = 7; // the principal point's (with it)
    static constexpr int SecondTranslation = Principal ? 9 : 6;
    static constexpr int SecondRotation = Principal ? 11 : 9;
    static constexpr int Span0[2] = {6, 3};
    static constexpr int Span1[2] = {0, 9};
    static constexpr int Span2[2] = {6, Principal ? 8 : 6};
};

using PointRow = Eigen::Matrix<double, 2, 3, Eigen::RowMajor>;

const ceres::QuaternionManifold Quaternion;
const ceres::SphereManifold<3> Sphere;
const ceres::ProductManifold<ceres::SphereManifold<3>, ceres::EuclideanManifold<1>>
    TranslationAndFocal;

// Everything a fit moves: view 2's translation holds the focal length as its fourth value when
// joined; with the principal point free, the focal length and the point are their own.
struct State
{
    std::vector<std::array<double, 3>> Points;
    std::array<double, 4> Rotation1, Rotation2, Translation2;
    std::array<double, 3> Translation1;
    double Focal = 0;
    std::array<double, 2> Principal{};

    // The values of the parameter blocks of a fit, in order, for the norms of the stop rules.
    template <bool P, typename F> void ForEachValue(const F& f) const
    {
        for (const auto& X : Points)
            for (const double x : X)
                f(x);
        for (const double q : Rotation1)
            f(q);
        for (const double t : Translation1)
            f(t);
        for (const double q : Rotation2)
            f(q);
        for (int k = 0; k < (P ? 3 : 4); ++k)
            f(Translation2[static_cast<std::size_t>(k)]);
        if constexpr (P)
        {
            f(Focal);
            f(Principal[0]);
            f(Principal[1]);
        }
    }
    template <bool P> double Norm() const
    {
        double sum = 0;
        ForEachValue<P>([&](double x) { sum += x * x; });
        return std::sqrt(sum);
    }
    // The distance to another state in the parameters' own (ambient) coordinates, and the largest
    // difference of one value.
    template <bool P> std::pair<double, double> Distance(const State& other) const
    {
        std::vector<double> mine, theirs;
        ForEachValue<P>([&](double x) { mine.push_back(x); });
        other.ForEachValue<P>([&](double x) { theirs.push_back(x); });
        double sum = 0, largest = 0;
        for (std::size_t k = 0; k < mine.size(); ++k)
        {
            const double d = mine[k] - theirs[k];
            sum += d * d;
            largest = std::max(largest, std::abs(d));
        }
        return {std::sqrt(sum), largest};
    }
};

// A tangent vector: three per point, then the cameras'.
template <bool P> State Plus(const State& x, const Eigen::VectorXd& delta)
{
    using L = Layout<P>;
    State moved = x;
    for (std::size_t i = 0; i < x.Points.size(); ++i)
        for (int k = 0; k < 3; ++k)
            moved.Points[i][static_cast<std::size_t>(k)] +=
                delta[static_cast<Eigen::Index>(3 * i) + k];
    const double* camera = delta.data() + 3 * x.Points.size();
    Quaternion.Plus(x.Rotation1.data(), camera, moved.Rotation1.data());
    for (std::size_t k = 0; k < 3; ++k)
        moved.Translation1[k] += camera[3 + k];
    if constexpr (P)
    {
        moved.Focal += camera[L::Focal];
        moved.Principal[0] += camera[L::Centre];
        moved.Principal[1] += camera[L::Centre + 1];
        Sphere.Plus(x.Translation2.data(), camera + L::SecondTranslation,
                    moved.Translation2.data());
    }
    else
        TranslationAndFocal.Plus(x.Translation2.data(), camera + L::SecondTranslation,
                                 moved.Translation2.data());
    Quaternion.Plus(x.Rotation2.data(), camera + L::SecondRotation, moved.Rotation2.data());
    return moved;
}

// The residuals and derivatives at one state, corrected by the loss as Ceres corrects them (the
// Cauchy loss's curvature is negative, so its correction is the square root of its slope on
// both), in tangent coordinates; three views per track, in the order of the tracks, then the
// principal point's prior (two rows, zero without it).
template <bool P> struct Linearisation
{
    using CameraRow = Eigen::Matrix<double, 2, Layout<P>::Size, Eigen::RowMajor>;
    std::vector<Eigen::Vector2d> Residuals;
    std::vector<PointRow> ByPoint;
    std::vector<CameraRow> ByCameras;
    Eigen::Vector2d PriorResidual = Eigen::Vector2d::Zero();
    CameraRow PriorByCameras = CameraRow::Zero();
    Eigen::VectorXd Gradient; // of the cost, unscaled
};

// The principal point's prior of a fit that frees it: a residual of Weight per pixel of offset
// from Centre, outside the loss.
struct PrincipalPrior
{
    cv::Point2d Centre;
    double Weight = 0;
};

template <bool P> class Problem
{
public:
    using L = Layout<P>;
    Problem(const Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double lossScale,
            bool holdFocal, PointFrame frame, PrincipalPrior prior = {})
        : Loss(lossScale), Radial(a.Radial), Prior(prior)
    {
        const FocalBlock focal0 = P ? FocalBlock::Own : FocalBlock::AfterOtherTranslation;
        const FocalBlock focal2 = P ? FocalBlock::Own : FocalBlock::AfterOwnTranslation;
        for (const int track : a.Tracks)
        {
            const auto k = static_cast<std::size_t>(track);
            Costs.emplace_back(pixels[0][k], c, false, P, focal0, holdFocal, frame);
            Costs.emplace_back(pixels[1][k], c, true, P, focal0, holdFocal, frame);
            Costs.emplace_back(pixels[2][k], c, true, P, focal2, holdFocal, frame);
        }
    }

    std::size_t Tracks() const { return Costs.size() / 3; }

    // The robust cost at x; with `into`, the linearisation there. False when an evaluation is not
    // finite.
    bool Evaluate(const State& x, double& cost, Linearisation<P>* into) const
    {
        using CameraRow = typename Linearisation<P>::CameraRow;
        cost = 0;
        const std::size_t n = Tracks();
        Eigen::Matrix<double, 4, 3, Eigen::RowMajor> rotation1, rotation2, translation2;
        Eigen::Matrix<double, 3, 2, Eigen::RowMajor> sphere;
        if (into)
        {
            Quaternion.PlusJacobian(x.Rotation1.data(), rotation1.data());
            Quaternion.PlusJacobian(x.Rotation2.data(), rotation2.data());
            if constexpr (P)
                Sphere.PlusJacobian(x.Translation2.data(), sphere.data());
            else
                TranslationAndFocal.PlusJacobian(x.Translation2.data(), translation2.data());
            into->Residuals.resize(3 * n);
            into->ByPoint.resize(3 * n);
            into->ByCameras.resize(3 * n);
            into->Gradient = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(3 * n) + L::Size);
        }
        for (std::size_t i = 0; i < n; ++i)
            for (int v = 0; v < Views; ++v)
            {
                const std::size_t row = 3 * i + static_cast<std::size_t>(v);
                const double* point = x.Points[i].data();
                const double* t2 = x.Translation2.data();
                const double* q1 = x.Rotation1.data();
                const double* t1 = x.Translation1.data();
                const double* q2 = x.Rotation2.data();
                const double* f = &x.Focal;
                const double* p = x.Principal.data();
                // The blocks as ReprojectionCost takes them (see Adjust's problem).
                const double* joined[3][5] = {
                    {point, t2, &Radial}, {q1, t1, point, t2, &Radial}, {q2, t2, point, &Radial}};
                const double* free[3][6] = {{point, f, &Radial, p},
                                            {q1, t1, point, f, &Radial, p},
                                            {q2, t2, point, f, &Radial, p}};
                const double* const* parameters = P ? free[v] : joined[v];
                Eigen::Vector2d r;
                Eigen::Matrix<double, 2, 4, Eigen::RowMajor> byRotation, byFourth;
                Eigen::Matrix<double, 2, 3, Eigen::RowMajor> byTranslation, byPoint;
                Eigen::Matrix<double, 2, 2, Eigen::RowMajor> byPrincipal;
                Eigen::Vector2d byFocal;
                // Joined: byFourth is the block of view 2's translation and the focal length;
                // with the principal point, byTranslation is the view's own translation.
                double* joinedJacobians[3][5] = {
                    {byPoint.data(), byFourth.data(), nullptr},
                    {byRotation.data(), byTranslation.data(), byPoint.data(), byFourth.data(),
                     nullptr},
                    {byRotation.data(), byFourth.data(), byPoint.data(), nullptr}};
                double* freeJacobians[3][6] = {
                    {byPoint.data(), byFocal.data(), nullptr, byPrincipal.data()},
                    {byRotation.data(), byTranslation.data(), byPoint.data(), byFocal.data(),
                     nullptr, byPrincipal.data()},
                    {byRotation.data(), byTranslation.data(), byPoint.data(), byFocal.data(),
                     nullptr, byPrincipal.data()}};
                double** jacobians = !into ? nullptr : P ? freeJacobians[v] : joinedJacobians[v];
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
                if constexpr (P)
                {
                    camera.col(L::Focal) = byFocal;
                    camera.template block<2, 2>(0, L::Centre) = byPrincipal;
                    if (v == 2)
                        camera.template block<2, 2>(0, L::SecondTranslation) =
                            byTranslation * sphere;
                }
                else
                    camera.template block<2, 3>(0, L::SecondTranslation) = byFourth * translation2;
                if (v == 1)
                {
                    camera.template block<2, 3>(0, 0) = byRotation * rotation1;
                    camera.template block<2, 3>(0, 3) = byTranslation;
                }
                else if (v == 2)
                    camera.template block<2, 3>(0, L::SecondRotation) = byRotation * rotation2;
                if (!camera.allFinite() || !byPoint.allFinite())
                    return false;
                into->Residuals[row] = scaling * r;
                into->ByPoint[row] = scaling * byPoint;
                into->ByCameras[row] = scaling * camera;
                into->Gradient.template segment<3>(static_cast<Eigen::Index>(3 * i)) +=
                    into->ByPoint[row].transpose() * into->Residuals[row];
                into->Gradient.template tail<L::Size>() +=
                    into->ByCameras[row].transpose() * into->Residuals[row];
            }
        if constexpr (P)
        {
            // The prior: Weight times the offset from its centre, outside the loss.
            const Eigen::Vector2d r(Prior.Weight * (x.Principal[0] - Prior.Centre.x),
                                    Prior.Weight * (x.Principal[1] - Prior.Centre.y));
            cost += 0.5 * r.squaredNorm();
            if (into)
            {
                into->PriorResidual = r;
                into->PriorByCameras.setZero();
                into->PriorByCameras.template block<2, 2>(0, L::Centre) =
                    Prior.Weight * Eigen::Matrix2d::Identity();
                into->Gradient.template tail<L::Size>() +=
                    into->PriorByCameras.transpose() * into->PriorResidual;
            }
        }
        return std::isfinite(cost);
    }

private:
    std::deque<ReprojectionCost> Costs; // a cost function is neither copied nor moved
    ceres::CauchyLoss Loss;
    double Radial = 0;
    PrincipalPrior Prior;
};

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
