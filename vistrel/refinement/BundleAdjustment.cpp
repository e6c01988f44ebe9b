// SPDX-License-Identifier: BSD-3-Clause
#include "BundleAdjustment.h"

#include "AdjustmentProblem.h"

#include "CameraCovariance.h"
#include "MetricRefinement.h"
#include "Reprojection.h"
#include "ThreeViewSolver.h"

#include <ceres/ceres.h>
#include <ceres/normal_prior.h>
#include <ceres/rotation.h>

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace vistrel::metric
{

namespace
{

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

void BuildProblem(ceres::Problem& problem, ceres::LossFunction* loss, Adjustment& a,
                  const ViewPixels& pixels, cv::Point2d c, double* principal, Held hold,
                  double* translationAndFocal, PointFrame frame)
{
    const bool joined = translationAndFocal != nullptr;
    double* focal = joined ? translationAndFocal : &a.Focal;
    ObservationBlocks observation{.PrincipalFree = principal != nullptr,
                                  .Focal =
                                      joined ? FocalBlock::AfterOtherTranslation : FocalBlock::Own,
                                  .FocalHeld = joined && hold.Focal,
                                  .Frame = frame};
    for (std::size_t i = 0; i < a.Tracks.size(); ++i)
    {
        const auto k = static_cast<std::size_t>(a.Tracks[i]);
        std::vector<double*> blocks = {a.Points[i].data(), focal, &a.Radial};
        if (observation.PrincipalFree)
            blocks.push_back(principal);
        observation.Posed = false;
        problem.AddResidualBlock(new ReprojectionCost(pixels[0][k], c, observation), loss, blocks);
        blocks.insert(blocks.begin(), {a.Rotation[1].data(), a.Translation[1].data()});
        observation.Posed = true;
        problem.AddResidualBlock(new ReprojectionCost(pixels[1][k], c, observation), loss, blocks);
        blocks[0] = a.Rotation[2].data();
        if (joined)
        {
            blocks[1] = translationAndFocal;
            blocks.erase(blocks.begin() + 3);
        }
        else
            blocks[1] = a.Translation[2].data();
        ObservationBlocks last = observation;
        if (joined)
            last.Focal = FocalBlock::AfterOwnTranslation;
        problem.AddResidualBlock(new ReprojectionCost(pixels[2][k], c, last), loss, blocks);
    }
    for (std::size_t v = 1; v < Views; ++v)
        problem.SetManifold(a.Rotation[v].data(), new ceres::QuaternionManifold());
    if (joined)
        problem.SetManifold(
            translationAndFocal,
            new ceres::ProductManifold<ceres::SphereManifold<3>, ceres::EuclideanManifold<1>>());
    else
        problem.SetManifold(a.Translation[2].data(), new ceres::SphereManifold<3>());
    if (hold.Radial)
        problem.SetParameterBlockConstant(&a.Radial);
    // No bound keeps the focal length positive: a converged fit never comes near zero, and a
    // bound makes the solver project every step. A fit that ends below zero is not finite.
    if (hold.Focal && !joined)
        problem.SetParameterBlockConstant(focal);
}

namespace
{

// The robust cost of one point X seen through `views` (half the Cauchy loss of scale b, in
// squared pixels, of its error in every view) with the cameras of `a`; when h and g are given,
// a curvature is added to h and the gradient to g. The curvature is the loss's own along each
// error, floored at zero where the loss bends down (errors beyond its scale), and the solver's
// across it: the solver's model takes the loss's slope as the curvature along every error, which
// for errors beyond the scale predicts half the gain of each step, and its fit then creeps.
double PointCost(const Adjustment& a, const std::array<ReprojectionCost, Views>& views,
                 const std::array<double, 3>& X, double b, cv::Matx33d* h, cv::Vec3d* g)
{
    double cost = 0;
    for (std::size_t v = 0; v < Views; ++v)
    {
        const double* posed[] = {a.Rotation[v].data(), a.Translation[v].data(), X.data(), &a.Focal,
                                 &a.Radial};
        const double* world[] = {X.data(), &a.Focal, &a.Radial};
        cv::Matx23d byPoint;
        double* posedJacobians[] = {nullptr, nullptr, byPoint.val, nullptr, nullptr};
        double* worldJacobians[] = {byPoint.val, nullptr, nullptr};
        cv::Vec2d r;
        views[v].Evaluate(v > 0 ? posed : world, r.val,
                          h ? (v > 0 ? posedJacobians : worldJacobians) : nullptr);
        const double s = r.dot(r);
        cost += 0.5 * b * std::log1p(s / b);
        if (!h)
            continue;
        const double slope = 1 / (1 + s / b); // the loss's derivative by the squared error
        const double along = slope * (1 - s / b) / (1 + s / b); // its curvature along the error
        cv::Matx22d weight = slope * cv::Matx22d::eye();
        if (s > 0)
            weight += (std::max(along, 0.0) - slope) / s * (r * r.t());
        *h += byPoint.t() * weight * byPoint;
        *g += slope * (byPoint.t() * r);
    }
    return cost;
}

// Moves every point alone to its least robust cost with the cameras held, by Newton steps on
// PointCost's curvature, each halved until it lowers the cost. Before a fit of everything, the
// points are then where the cameras and the loss put them, and the fit moves them only as far as
// the cameras move: points with errors beyond the loss's scale otherwise settle step by step
// through the whole fit (a narrow field's outlier round took 50 iterations, 16 after this).
void SettlePoints(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double lossScale)
{
    const double b = lossScale * lossScale;
    constexpr int MaxSteps = 20; // Newton steps per point; a few reach the least cost
    for (std::size_t i = 0; i < a.Points.size(); ++i)
    {
        const auto k = static_cast<std::size_t>(a.Tracks[i]);
        const std::array<ReprojectionCost, Views> views = {
            ReprojectionCost(pixels[0][k], c), ReprojectionCost(pixels[1][k], c, {.Posed = true}),
            ReprojectionCost(pixels[2][k], c, {.Posed = true})};
        auto& X = a.Points[i];
        for (int step = 0; step < MaxSteps; ++step)
        {
            cv::Matx33d h = cv::Matx33d::zeros();
            cv::Vec3d g(0, 0, 0);
            const double cost = PointCost(a, views, X, b, &h, &g);
            cv::Vec3d move;
            if (!cv::solve(h, -g, move, cv::DECOMP_CHOLESKY) || !std::isfinite(move.dot(move)))
                break;
            // Halved until it lowers the cost; none that does (at the least cost, to rounding)
            // ends the point's steps, as does a step below a part in 1e10 of its distance.
            bool lowered = false;
            for (int halving = 0; halving < 30 && !lowered; ++halving)
            {
                const std::array<double, 3> moved = {X[0] + move[0], X[1] + move[1],
                                                     X[2] + move[2]};
                lowered = PointCost(a, views, moved, b, nullptr, nullptr) < cost;
                if (lowered)
                    X = moved;
                else
                    move *= 0.5;
            }
            if (!lowered || cv::norm(move) < 1e-10 * std::hypot(X[0], X[1], X[2]))
                break;
        }
    }
}

// The points as view 0 sees them (their undistorted pixel there and inverse depth) and the
// inverse focal length, as ProjectAnchoredPoint takes them; FromAnchored turns them back.
void ToAnchored(Adjustment& a, cv::Point2d c)
{
    for (auto& X : a.Points)
        X = {a.Focal * X[0] / X[2] + c.x, a.Focal * X[1] / X[2] + c.y, 1 / X[2]};
    a.Focal = 1 / a.Focal;
}

void FromAnchored(Adjustment& a, cv::Point2d c)
{
    const double inverseFocal = a.Focal;
    a.Focal = 1 / inverseFocal;
    for (auto& X : a.Points)
    {
        const double z = 1 / X[2];
        X = {(X[0] - c.x) * inverseFocal * z, (X[1] - c.y) * inverseFocal * z, z};
    }
}

} // namespace

void AddPrincipalPointPrior(ceres::Problem& problem, double* principal, cv::Point2d centre,
                            double weight)
{
    const Eigen::Vector2d mean(centre.x, centre.y);
    problem.AddResidualBlock(
        new ceres::NormalPrior(weight * ceres::Matrix::Identity(2, 2), ceres::Vector(mean)),
        nullptr, principal);
}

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

namespace
{

// The solver's final cost on the problem and whether it converged, with the settings of every
// adjustment.
FitResult Solve(ceres::Problem& problem, const FitSettings& settings)
{
    ceres::Solver::Options solver;
    solver.linear_solver_type = ceres::DENSE_SCHUR;
    solver.max_num_iterations = settings.MaxIterations;
    solver.function_tolerance = settings.FunctionTolerance;
    solver.gradient_tolerance = settings.GradientTolerance;
    solver.parameter_tolerance = settings.ParameterTolerance;
    solver.logging_type = ceres::SILENT;
    // One thread: the focal search runs a solve per focal length on a thread each, and the plane
    // test runs beside the adjustment; a solver's own threads would only contend with those.
    solver.num_threads = 1;
    ceres::Solver::Summary summary;
    ceres::Solve(solver, &problem, &summary);
    return {summary.final_cost, summary.termination_type == ceres::CONVERGENCE};
}

} // namespace

FitResult Adjust(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double lossScale,
                 bool estimateRadial, Fit fit, const FitSettings& settings)
{
    const bool holdRadial = !estimateRadial || fit == Fit::Profile;
    const bool holdFocal = fit == Fit::Profile || a.FocalHeld;
    // The joined block only where it leaves every camera block the same size: the radial
    // coefficient held.
    const bool join = holdRadial;
    // A free focal length moves with every depth: the fit then takes the points anchored in
    // view 0, in whose terms that valley is nearly straight (a fit of a narrow field took a third
    // of the iterations). A held one has no such valley, and the start's profiles compare their
    // fits as they are.
    const PointFrame frame =
        holdFocal && !settings.AnchoredProfile ? PointFrame::World : PointFrame::Anchored;
    if (frame == PointFrame::Anchored)
    {
        SettlePoints(a, pixels, c, lossScale);
        ToAnchored(a, c);
    }
    std::array<double, 4> translationAndFocal = {a.Translation[2][0], a.Translation[2][1],
                                                 a.Translation[2][2], a.Focal};
    FitResult result;
    if (join && settings.Steps == Stepper::Own)
        result = SolveThreeViews(a, translationAndFocal, pixels, c, lossScale, holdFocal, frame,
                                 settings);
    else
    {
        ceres::CauchyLoss loss(lossScale); // one for every block
        ceres::Problem::Options problemOptions;
        problemOptions.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
        ceres::Problem problem(problemOptions);
        BuildProblem(problem, &loss, a, pixels, c, nullptr,
                     {.Focal = holdFocal, .Radial = holdRadial},
                     join ? translationAndFocal.data() : nullptr, frame);
        result = Solve(problem, settings);
    }
    if (join)
    {
        std::copy(translationAndFocal.begin(), translationAndFocal.begin() + 3,
                  a.Translation[2].begin());
        a.Focal = translationAndFocal[3];
    }
    if (frame == PointFrame::Anchored)
        FromAnchored(a, c);
    return {result.Cost, result.Converged && Finite(a)};
}

Refusal AdjustInRounds(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double twoViewSigma,
                       const MetricRefinementOptions& options, double& noiseSigma)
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
    noiseSigma = sigma;
    for (int round = 0; round < options.Rounds; ++round)
    {
        const std::size_t before = a.Tracks.size();
        DropOutliers(a, pixels, c, options.OutlierSigmas * sigma);
        if (static_cast<int>(a.Tracks.size()) < MinimumInliers)
            return "fewer than " + std::to_string(MinimumInliers) +
                   " tracks fit the adjusted cameras";
        if (a.Tracks.size() == before && round > 0)
            return std::nullopt;
        if (!fit(options.LossSigmas * sigma, Fit::Full))
            return notConverged;
    }
    return std::nullopt;
}

bool AdjustPrincipalPoint(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double lossScale,
                          bool estimateRadial, double weight, cv::Point2d& principal, Stepper steps)
{
    if (!estimateRadial && !a.FocalHeld && steps == Stepper::Own)
    {
        principal = c;
        const bool converged =
            SolveThreeViewsWithPrincipalPoint(a, pixels, c, lossScale, weight, principal).Converged;
        return converged && Finite(a) && std::isfinite(principal.x + principal.y);
    }
    ceres::CauchyLoss loss(lossScale);
    ceres::Problem::Options problemOptions;
    problemOptions.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    std::array<double, 2> p = {c.x, c.y};
    BuildProblem(problem, &loss, a, pixels, c, p.data(),
                 {.Focal = a.FocalHeld, .Radial = !estimateRadial});
    AddPrincipalPointPrior(problem, p.data(), c, weight);
    const bool converged = Solve(problem, {}).Converged && Finite(a) && std::isfinite(p[0] + p[1]);
    principal = {p[0], p[1]};
    return converged;
}

} // namespace vistrel::metric
