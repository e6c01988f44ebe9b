#include "BundleAdjustment.h"

#include "MetricRefinement.h"

#include <ceres/ceres.h>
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
                  const T& radial, double cx, double cy, T* pixel)
{
    T p[3];
    ceres::UnitQuaternionRotatePoint(rotation, point, p);
    for (int i = 0; i < 3; ++i)
        p[i] += translation[i];
    const T x = p[0] / p[2];
    const T y = p[1] / p[2];
    const T distortion = T(1) + radial * (x * x + y * y);
    pixel[0] = focal * distortion * x + T(cx);
    pixel[1] = focal * distortion * y + T(cy);
}

// The reprojection residual of one observation in view 1 or 2: rotation, translation, point,
// focal length, radial coefficient.
struct Reprojection
{
    cv::Point2d Seen, C;

    template <typename T>
    bool operator()(const T* rotation, const T* translation, const T* point, const T* focal,
                    const T* radial, T* residual) const
    {
        ProjectPoint(rotation, translation, point, focal[0], radial[0], C.x, C.y, residual);
        residual[0] -= T(Seen.x);
        residual[1] -= T(Seen.y);
        return true;
    }
};

// The same in view 0, the world frame, which has no pose to adjust.
struct ReferenceReprojection
{
    cv::Point2d Seen, C;

    template <typename T>
    bool operator()(const T* point, const T* focal, const T* radial, T* residual) const
    {
        const T identity[4] = {T(1), T(0), T(0), T(0)};
        const T zero[3] = {T(0), T(0), T(0)};
        ProjectPoint(identity, zero, point, focal[0], radial[0], C.x, C.y, residual);
        residual[0] -= T(Seen.x);
        residual[1] -= T(Seen.y);
        return true;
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

// The tracking noise seen by the adjusted cameras, from every residual coordinate.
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
// view 0 free; the translation of view 2 keeps unit length, which fixes the scale.
void BuildProblem(ceres::Problem& problem, ceres::LossFunction* loss, Adjustment& a,
                  const ViewPixels& pixels, cv::Point2d c, bool holdRadial, bool holdFocal)
{
    for (std::size_t i = 0; i < a.Tracks.size(); ++i)
    {
        const auto k = static_cast<std::size_t>(a.Tracks[i]);
        problem.AddResidualBlock(new ceres::AutoDiffCostFunction<ReferenceReprojection, 2, 3, 1, 1>(
                                     new ReferenceReprojection{pixels[0][k], c}),
                                 loss, a.Points[i].data(), &a.Focal, &a.Radial);
        for (std::size_t v = 1; v < Views; ++v)
            problem.AddResidualBlock(
                new ceres::AutoDiffCostFunction<Reprojection, 2, 4, 3, 3, 1, 1>(
                    new Reprojection{pixels[v][k], c}),
                loss, a.Rotation[v].data(), a.Translation[v].data(), a.Points[i].data(), &a.Focal,
                &a.Radial);
    }
    for (std::size_t v = 1; v < Views; ++v)
        problem.SetManifold(a.Rotation[v].data(), new ceres::QuaternionManifold());
    problem.SetManifold(a.Translation[2].data(), new ceres::SphereManifold<3>());
    if (holdRadial)
        problem.SetParameterBlockConstant(&a.Radial);
    if (holdFocal)
        problem.SetParameterBlockConstant(&a.Focal);
    else
        problem.SetParameterLowerBound(&a.Focal, 0, 1e-3);
}

} // namespace

double Adjust(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double lossScale,
              bool estimateRadial, Fit fit)
{
    ceres::CauchyLoss loss(lossScale); // one for every block
    ceres::Problem::Options problemOptions;
    problemOptions.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    BuildProblem(problem, &loss, a, pixels, c, !estimateRadial || fit == Fit::Profile,
                 fit == Fit::Profile || a.FocalHeld);

    ceres::Solver::Options solver;
    solver.linear_solver_type = ceres::DENSE_SCHUR;
    solver.max_num_iterations = fit == Fit::Profile ? 8 : fit == Fit::Coarse ? 10 : 200;
    solver.function_tolerance = 1e-9;
    solver.gradient_tolerance = 1e-12;
    solver.parameter_tolerance = 1e-10;
    solver.logging_type = ceres::SILENT;
    solver.num_threads = 1;
    ceres::Solver::Summary summary;
    ceres::Solve(solver, &problem, &summary);
    return summary.final_cost;
}

double FocalDeviation(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, bool estimateRadial)
{
    if (a.FocalHeld)
        return 0;
    // Plain least squares at the solution: the outliers are gone, the kept tracks all count.
    ceres::Problem problem;
    BuildProblem(problem, nullptr, a, pixels, c, !estimateRadial, false);
    ceres::Covariance::Options options;
    options.num_threads = 1;
    ceres::Covariance covariance(options);
    const std::vector<std::pair<const double*, const double*>> blocks = {{&a.Focal, &a.Focal}};
    double variance = 0;
    if (!covariance.Compute(blocks, &problem) ||
        !covariance.GetCovarianceBlock(&a.Focal, &a.Focal, &variance) || !(variance >= 0))
        return std::numeric_limits<double>::quiet_NaN();
    // The covariance is that of unit noise: scaled by the residuals' variance per degree of
    // freedom (each track adds six residuals and three unknowns, the cameras eleven more).
    double squares = 0;
    for (std::size_t i = 0; i < a.Tracks.size(); ++i)
        for (int v = 0; v < Views; ++v)
        {
            const cv::Vec2d r = Residual(a, pixels, c, v, i);
            squares += r.dot(r);
        }
    const double freedom = 3.0 * static_cast<double>(a.Tracks.size()) - 12;
    if (!(freedom > 0))
        return std::numeric_limits<double>::quiet_NaN();
    return std::sqrt(variance * squares / freedom);
}

std::string AdjustInRounds(Adjustment& a, const ViewPixels& pixels, cv::Point2d c,
                           double twoViewSigma, const MetricRefinementOptions& options)
{
    // With the focal length held, poses and points settle in a few steps, enough for the
    // residuals to show the noise.
    Adjust(a, pixels, c, options.LossSigmas * twoViewSigma, options.EstimateRadial, Fit::Profile);

    // The tracks that the cameras explain to well within the noise decide the focal length: a
    // few tracks off by a pixel, too few to look like outliers to the two-view estimates, pull
    // it by ten per cent on views this close.
    for (int round = 0; round < options.Rounds; ++round)
    {
        if (!Finite(a))
            return "the bundle adjustment did not converge";
        const double sigma = NoiseSigma(a, pixels, c);
        DropOutliers(a, pixels, c, options.OutlierSigmas * sigma);
        if (static_cast<int>(a.Tracks.size()) < MinimumInliers)
            return "fewer than " + std::to_string(MinimumInliers) +
                   " tracks fit the adjusted cameras";
        const bool last = round + 1 == options.Rounds;
        Adjust(a, pixels, c, (last ? options.FinalLossSigmas : options.LossSigmas) * sigma,
               options.EstimateRadial, last ? Fit::Polish : Fit::Coarse);
    }
    if (!Finite(a))
        return "the bundle adjustment did not converge";
    return {};
}

} // namespace vistrel::metric
