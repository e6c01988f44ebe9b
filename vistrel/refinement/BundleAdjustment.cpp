#include "BundleAdjustment.h"

#include "MetricRefinement.h"

#include <ceres/ceres.h>
#include <ceres/normal_prior.h>
#include <ceres/rotation.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vistrel::metric
{

namespace
{

// The pixel at which a camera (rotation as a unit quaternion, translation, shared focal length and
// radial coefficient, principal point c) sees a point.
template <typename T>
void ProjectPoint(const T* rotation, const T* translation, const T* point, const T& focal,
                  const T& radial, const T& cx, const T& cy, T* pixel)
{
    T p[3];
    ceres::UnitQuaternionRotatePoint(rotation, point, p);
    for (int i = 0; i < 3; ++i)
        p[i] += translation[i];
    const T x = p[0] / p[2];
    const T y = p[1] / p[2];
    const T distortion = T(1) + radial * (x * x + y * y);
    pixel[0] = focal * distortion * x + cx;
    pixel[1] = focal * distortion * y + cy;
}

// The reprojection residual of one observation in view 1 or 2: rotation, translation, point,
// focal length, radial coefficient, and the principal point as a parameter or, held, the
// constant C (no parameter block: the derivatives are two fewer per evaluation).
struct Reprojection
{
    cv::Point2d Seen, C;

    template <typename T>
    bool operator()(const T* rotation, const T* translation, const T* point, const T* focal,
                    const T* radial, const T* c, T* residual) const
    {
        ProjectPoint(rotation, translation, point, focal[0], radial[0], c[0], c[1], residual);
        residual[0] -= T(Seen.x);
        residual[1] -= T(Seen.y);
        return true;
    }

    template <typename T>
    bool operator()(const T* rotation, const T* translation, const T* point, const T* focal,
                    const T* radial, T* residual) const
    {
        const T c[2] = {T(C.x), T(C.y)};
        return (*this)(rotation, translation, point, focal, radial, c, residual);
    }
};

// The same in view 0, the world frame, which has no pose to adjust.
struct ReferenceReprojection
{
    cv::Point2d Seen, C;

    template <typename T>
    bool operator()(const T* point, const T* focal, const T* radial, const T* c, T* residual) const
    {
        const T identity[4] = {T(1), T(0), T(0), T(0)};
        const T zero[3] = {T(0), T(0), T(0)};
        ProjectPoint(identity, zero, point, focal[0], radial[0], c[0], c[1], residual);
        residual[0] -= T(Seen.x);
        residual[1] -= T(Seen.y);
        return true;
    }

    template <typename T>
    bool operator()(const T* point, const T* focal, const T* radial, T* residual) const
    {
        const T c[2] = {T(C.x), T(C.y)};
        return (*this)(point, focal, radial, c, residual);
    }
};

double Depth(const Adjustment& a, int view, std::size_t point)
{
    double p[3];
    ceres::UnitQuaternionRotatePoint(a.Rotation[static_cast<std::size_t>(view)].data(),
                                     a.Points[point].data(), p);
    return p[2] + a.Translation[static_cast<std::size_t>(view)][2];
}

// The largest reprojection error of every track, in pixels.
std::vector<double> WorstErrors(const Adjustment& a, const ViewPixels& pixels, cv::Point2d c)
{
    std::vector<double> worst(a.Tracks.size(), 0);
    for (std::size_t i = 0; i < a.Tracks.size(); ++i)
        for (int v = 0; v < Views; ++v)
        {
            worst[i] = std::max(worst[i], cv::norm(Residual(a, pixels, c, v, i)));
            if (!(Depth(a, v, i) > 0))
                worst[i] = std::numeric_limits<double>::infinity();
        }
    return worst;
}

// The tracking noise seen by the adjusted cameras: the median absolute residual coordinate,
// scaled to a Gaussian's sigma (RobustSigma), so the outliers among the tracks barely move it.
double NoiseSigma(const Adjustment& a, const ViewPixels& pixels, cv::Point2d c)
{
    std::vector<double> residuals;
    for (std::size_t i = 0; i < a.Tracks.size(); ++i)
        for (int v = 0; v < Views; ++v)
        {
            const cv::Vec2d r = Residual(a, pixels, c, v, i);
            residuals.push_back(std::abs(r[0]));
            residuals.push_back(std::abs(r[1]));
        }
    return RobustSigma(std::move(residuals));
}

// Keeps the tracks whose every reprojection error is within the limit and in front of the views.
void DropOutliers(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double limit)
{
    const auto worst = WorstErrors(a, pixels, c);
    Adjustment kept = a;
    kept.Points.clear();
    kept.Tracks.clear();
    for (std::size_t i = 0; i < worst.size(); ++i)
        if (worst[i] <= limit)
        {
            kept.Points.push_back(a.Points[i]);
            kept.Tracks.push_back(a.Tracks[i]);
        }
    a = std::move(kept);
}

} // namespace

void SetRotation(std::array<double, 4>& quaternion, const cv::Mat& R)
{
    const cv::Matx33d r(R);
    ceres::RotationMatrixToQuaternion(ceres::RowMajorAdapter3x3(r.val), quaternion.data());
}

cv::Matx33d RotationMatrix(const std::array<double, 4>& quaternion)
{
    cv::Matx33d r;
    ceres::QuaternionToRotation(quaternion.data(), ceres::RowMajorAdapter3x3(r.val));
    return r;
}

cv::Vec2d Residual(const Adjustment& a, const ViewPixels& pixels, cv::Point2d c, int v,
                   std::size_t i)
{
    cv::Vec2d projected;
    ProjectPoint(a.Rotation[static_cast<std::size_t>(v)].data(),
                 a.Translation[static_cast<std::size_t>(v)].data(), a.Points[i].data(), a.Focal,
                 a.Radial, c.x, c.y, projected.val);
    const cv::Point2d seen =
        pixels[static_cast<std::size_t>(v)][static_cast<std::size_t>(a.Tracks[i])];
    return {projected[0] - seen.x, projected[1] - seen.y};
}

double RobustSigma(std::vector<double> errors)
{
    if (errors.empty())
        return std::numeric_limits<double>::infinity();
    const auto middle = errors.begin() + static_cast<long>(errors.size() / 2);
    std::nth_element(errors.begin(), middle, errors.end());
    return std::max(1.4826 * *middle, 0.01);
}

bool Finite(const Adjustment& a)
{
    bool finite = std::isfinite(a.Focal) && std::isfinite(a.Radial) && a.Focal > 0;
    for (std::size_t v = 0; v < Views; ++v)
    {
        for (const double q : a.Rotation[v])
            finite = finite && std::isfinite(q);
        for (const double t : a.Translation[v])
            finite = finite && std::isfinite(t);
    }
    for (const auto& p : a.Points)
        finite = finite && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    return finite;
}

namespace
{

// The reprojection errors of every kept track in every view, with everything but the pose of
// view 0 free; the translation of view 2 keeps unit length, which fixes the scale. The principal
// point is the parameter block `principal` when given, else held at c.
void BuildProblem(ceres::Problem& problem, ceres::LossFunction* loss, Adjustment& a,
                  const ViewPixels& pixels, cv::Point2d c, double* principal, bool holdRadial,
                  bool holdFocal)
{
    for (std::size_t i = 0; i < a.Tracks.size(); ++i)
    {
        const auto k = static_cast<std::size_t>(a.Tracks[i]);
        double* point = a.Points[i].data();
        if (principal)
            problem.AddResidualBlock(
                new ceres::AutoDiffCostFunction<ReferenceReprojection, 2, 3, 1, 1, 2>(
                    new ReferenceReprojection{pixels[0][k], c}),
                loss, point, &a.Focal, &a.Radial, principal);
        else
            problem.AddResidualBlock(
                new ceres::AutoDiffCostFunction<ReferenceReprojection, 2, 3, 1, 1>(
                    new ReferenceReprojection{pixels[0][k], c}),
                loss, point, &a.Focal, &a.Radial);
        for (std::size_t v = 1; v < Views; ++v)
        {
            double* rotation = a.Rotation[v].data();
            double* translation = a.Translation[v].data();
            if (principal)
                problem.AddResidualBlock(
                    new ceres::AutoDiffCostFunction<Reprojection, 2, 4, 3, 3, 1, 1, 2>(
                        new Reprojection{pixels[v][k], c}),
                    loss, rotation, translation, point, &a.Focal, &a.Radial, principal);
            else
                problem.AddResidualBlock(
                    new ceres::AutoDiffCostFunction<Reprojection, 2, 4, 3, 3, 1, 1>(
                        new Reprojection{pixels[v][k], c}),
                    loss, rotation, translation, point, &a.Focal, &a.Radial);
        }
    }
    for (std::size_t v = 1; v < Views; ++v)
        problem.SetManifold(a.Rotation[v].data(), new ceres::QuaternionManifold());
    problem.SetManifold(a.Translation[2].data(), new ceres::SphereManifold<3>());
    if (holdRadial)
        problem.SetParameterBlockConstant(&a.Radial);
    // No bound keeps the focal length positive: a converged fit never comes near zero, and a
    // bound makes the solver project every step. A fit that ends below zero is not finite.
    if (holdFocal)
        problem.SetParameterBlockConstant(&a.Focal);
}

// The residuals' variance per degree of freedom: each track adds six residuals and three
// unknowns, the cameras eleven more (and the radial coefficient one).
double ResidualVariance(const Adjustment& a, const ViewPixels& pixels, cv::Point2d c,
                        bool estimateRadial)
{
    double squares = 0;
    for (std::size_t i = 0; i < a.Tracks.size(); ++i)
        for (int v = 0; v < Views; ++v)
        {
            const cv::Vec2d r = Residual(a, pixels, c, v, i);
            squares += r.dot(r);
        }
    const double freedom = 3.0 * static_cast<double>(a.Tracks.size()) - 12 - estimateRadial;
    return freedom > 0 ? squares / freedom : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

FitResult Adjust(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double lossScale,
                 bool estimateRadial, Fit fit, const FitSettings& settings)
{
    ceres::CauchyLoss loss(lossScale); // one for every block
    ceres::Problem::Options problemOptions;
    problemOptions.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    BuildProblem(problem, &loss, a, pixels, c, nullptr, !estimateRadial || fit == Fit::Profile,
                 fit == Fit::Profile || a.FocalHeld);

    ceres::Solver::Options solver;
    solver.linear_solver_type = ceres::DENSE_SCHUR;
    solver.max_num_iterations = settings.MaxIterations;
    solver.function_tolerance = settings.FunctionTolerance;
    solver.gradient_tolerance = settings.GradientTolerance;
    solver.parameter_tolerance = settings.ParameterTolerance;
    solver.logging_type = ceres::SILENT;
    solver.num_threads = 1;
    ceres::Solver::Summary summary;
    ceres::Solve(solver, &problem, &summary);
    return {summary.final_cost, summary.termination_type == ceres::CONVERGENCE && Finite(a)};
}

FocalUncertainty FocalDeviation(Adjustment& a, const ViewPixels& pixels, cv::Point2d c,
                                bool estimateRadial, double principalPointSigma)
{
    if (a.FocalHeld)
        return {};
    constexpr double Undetermined = std::numeric_limits<double>::quiet_NaN();
    const double variance = ResidualVariance(a, pixels, c, estimateRadial);
    if (!(variance > 0))
        return {Undetermined, Undetermined};
    // Plain least squares at the solution (the outliers are gone, the kept tracks all count),
    // the principal point free under its prior: a residual that is the noise's sigma per prior
    // sigma of offset, so the covariance of unit noise scales by the residuals' variance.
    ceres::Problem problem;
    std::array<double, 2> principal = {c.x, c.y};
    BuildProblem(problem, nullptr, a, pixels, c, principal.data(), !estimateRadial, false);
    const double weight = std::sqrt(variance) / principalPointSigma;
    const Eigen::Vector2d principal0(c.x, c.y);
    problem.AddResidualBlock(
        new ceres::NormalPrior(weight * ceres::Matrix::Identity(2, 2), ceres::Vector(principal0)),
        nullptr, principal.data());
    ceres::Covariance::Options options;
    options.num_threads = 1;
    ceres::Covariance covariance(options);
    const double* f = &a.Focal;
    const double* p = principal.data();
    const std::vector<std::pair<const double*, const double*>> blocks = {{f, f}, {f, p}, {p, p}};
    double ff = 0;
    Eigen::Matrix<double, 1, 2> fp;
    Eigen::Matrix<double, 2, 2, Eigen::RowMajor> pp;
    if (!covariance.Compute(blocks, &problem) || !covariance.GetCovarianceBlock(f, f, &ff) ||
        !covariance.GetCovarianceBlock(f, p, fp.data()) ||
        !covariance.GetCovarianceBlock(p, p, pp.data()) || !(ff >= 0))
        return {Undetermined, Undetermined};
    // With the principal point held, the focal length's variance is the conditional one; its
    // inverse, per unit noise, is the squared norm of the focal length's pattern over every
    // residual coordinate.
    const double held = ff - (fp * pp.inverse() * fp.transpose())(0, 0);
    const double coordinates = 2.0 * Views * static_cast<double>(a.Tracks.size());
    return {std::sqrt(ff * variance), std::sqrt(std::max(held, 0.0) * coordinates)};
}

std::string AdjustInRounds(Adjustment& a, const ViewPixels& pixels, cv::Point2d c,
                           double twoViewSigma, const MetricRefinementOptions& options)
{
    const auto fit = [&](double lossScale, Fit kind)
    { return Adjust(a, pixels, c, lossScale, options.EstimateRadial, kind).Converged; };
    const std::string notConverged = "the bundle adjustment did not converge";
    // With the focal length held, poses and points settle, then everything converges with it
    // free: the outliers are judged only against a converged model, which on views this close
    // is far from where the first steps leave it.
    if (!fit(options.LossSigmas * twoViewSigma, Fit::Profile) ||
        !fit(options.LossSigmas * twoViewSigma, Fit::Full))
        return notConverged;

    // Each round drops the tracks off by more than OutlierSigmas sigma in some view (or behind
    // one) and converges again; the rounds end when one drops nothing. Sigma is the noise that the
    // first converged fit shows over every track, held: the median is robust to the outliers among
    // them, and estimated again from the kept tracks alone it would shrink with every round on the
    // heavy tails of real tracks, and drop tracks that fit within the noise.
    const double sigma = NoiseSigma(a, pixels, c);
    for (int round = 0; round < options.Rounds; ++round)
    {
        const std::size_t before = a.Tracks.size();
        DropOutliers(a, pixels, c, options.OutlierSigmas * sigma);
        if (static_cast<int>(a.Tracks.size()) < MinimumInliers)
            return "fewer than " + std::to_string(MinimumInliers) +
                   " tracks fit the adjusted cameras";
        if (a.Tracks.size() == before && round > 0)
            return {};
        if (!fit(options.LossSigmas * sigma, Fit::Full))
            return notConverged;
    }
    return {};
}

} // namespace vistrel::metric
