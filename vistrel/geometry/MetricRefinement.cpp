#include "MetricRefinement.h"

#include "MatrixToolkit.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>

namespace vistrel
{

namespace
{

constexpr int Views = 3;
constexpr int MinimumInliers = 8;
constexpr std::size_t ProfileTracks = 60; // tracks in the short adjustments that compare starts
constexpr std::array<std::array<int, 2>, 3> Pairs = {{{0, 1}, {1, 2}, {0, 2}}};

MetricRefinementOutcome Refusal(const std::string& reason)
{
    return {std::nullopt, "Metric refinement refused: " + reason};
}

cv::Matx33d Intrinsics(double focal, cv::Point2d c)
{
    return {focal, 0, c.x, 0, focal, c.y, 0, 0, 1};
}

std::vector<cv::Point2d> Select(const std::vector<cv::Point2d>& points,
                                const std::vector<int>& indices)
{
    std::vector<cv::Point2d> selected;
    selected.reserve(indices.size());
    for (const int k : indices)
        selected.push_back(points[static_cast<std::size_t>(k)]);
    return selected;
}

double MedianDisplacement(const std::vector<cv::Point2d>& a, const std::vector<cv::Point2d>& b)
{
    std::vector<double> d;
    for (std::size_t k = 0; k < a.size(); ++k)
        d.push_back(cv::norm(a[k] - b[k]));
    std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
    return d[d.size() / 2];
}

// The spread of a point set across its main direction relative to along it.
double Flatness(const std::vector<cv::Point2d>& points)
{
    cv::Mat data(static_cast<int>(points.size()), 2, CV_64F,
                 const_cast<cv::Point2d*>(points.data()));
    cv::Mat covariance, mean;
    cv::calcCovarMatrix(data, covariance, mean, cv::COVAR_NORMAL | cv::COVAR_ROWS);
    cv::Mat eigenvalues;
    cv::eigen(covariance, eigenvalues);
    const double largest = eigenvalues.at<double>(0);
    return largest > 0 ? std::sqrt(std::max(eigenvalues.at<double>(1), 0.0) / largest) : 0;
}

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

struct Adjustment
{
    double Focal;
    double Radial = 0;
    // Unit quaternions (w, x, y, z): rotating a point with them costs the adjustment's
    // derivatives far less than with angle-axis vectors.
    std::array<std::array<double, 4>, Views> Rotation{{{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}};
    std::array<std::array<double, 3>, Views> Translation{};
    std::vector<std::array<double, 3>> Points;
    std::vector<int> Tracks;
};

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

// How far the adjusted point of track i projects from where view v saw it, in pixels.
cv::Vec2d Residual(const Adjustment& a, const std::array<std::vector<cv::Point2d>, Views>& pixels,
                   cv::Point2d c, int v, std::size_t i)
{
    cv::Vec2d projected;
    ProjectPoint(a.Rotation[static_cast<std::size_t>(v)].data(),
                 a.Translation[static_cast<std::size_t>(v)].data(), a.Points[i].data(), a.Focal,
                 a.Radial, c.x, c.y, projected.val);
    const cv::Point2d seen =
        pixels[static_cast<std::size_t>(v)][static_cast<std::size_t>(a.Tracks[i])];
    return {projected[0] - seen.x, projected[1] - seen.y};
}

double Depth(const Adjustment& a, int view, std::size_t point)
{
    double p[3];
    ceres::UnitQuaternionRotatePoint(a.Rotation[static_cast<std::size_t>(view)].data(),
                                     a.Points[point].data(), p);
    return p[2] + a.Translation[static_cast<std::size_t>(view)][2];
}

// The largest reprojection error of every track, in pixels.
std::vector<double> WorstErrors(const Adjustment& a,
                                const std::array<std::vector<cv::Point2d>, Views>& pixels,
                                cv::Point2d c)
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

// Sigma of Gaussian noise from absolute errors, whatever share of outliers is among them: 1.4826
// times their median. It is held at 0.01 pixel or more, so exact tracks do not make every solver
// residue an outlier.
double RobustSigma(std::vector<double> errors)
{
    if (errors.empty())
        return std::numeric_limits<double>::infinity();
    const auto middle = errors.begin() + static_cast<long>(errors.size() / 2);
    std::nth_element(errors.begin(), middle, errors.end());
    return std::max(1.4826 * *middle, 0.01);
}

// The tracking noise seen by the adjusted cameras, from every residual coordinate.
double NoiseSigma(const Adjustment& a, const std::array<std::vector<cv::Point2d>, Views>& pixels,
                  cv::Point2d c)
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

// How far one adjustment goes. A profile holds the focal length and takes a few steps, enough to
// compare focal lengths; the coarse fit comes near enough to tell the outliers; the polish goes
// to the end.
enum class Fit
{
    Profile,
    Coarse,
    Polish
};

// Bundle adjustment of everything but the pose of view 0; the translation of view 2 keeps unit
// length, which fixes the scale. Returns the final cost.
double Adjust(Adjustment& a, const std::array<std::vector<cv::Point2d>, Views>& pixels,
              cv::Point2d c, double lossScale, bool estimateRadial, Fit fit)
{
    ceres::CauchyLoss loss(lossScale); // one for every block
    ceres::Problem::Options problemOptions;
    problemOptions.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    for (std::size_t i = 0; i < a.Tracks.size(); ++i)
    {
        const auto k = static_cast<std::size_t>(a.Tracks[i]);
        problem.AddResidualBlock(new ceres::AutoDiffCostFunction<ReferenceReprojection, 2, 3, 1, 1>(
                                     new ReferenceReprojection{pixels[0][k], c}),
                                 &loss, a.Points[i].data(), &a.Focal, &a.Radial);
        for (std::size_t v = 1; v < Views; ++v)
            problem.AddResidualBlock(
                new ceres::AutoDiffCostFunction<Reprojection, 2, 4, 3, 3, 1, 1>(
                    new Reprojection{pixels[v][k], c}),
                &loss, a.Rotation[v].data(), a.Translation[v].data(), a.Points[i].data(), &a.Focal,
                &a.Radial);
    }
    for (std::size_t v = 1; v < Views; ++v)
        problem.SetManifold(a.Rotation[v].data(), new ceres::QuaternionManifold());
    problem.SetManifold(a.Translation[2].data(), new ceres::SphereManifold<3>());
    if (!estimateRadial || fit == Fit::Profile)
        problem.SetParameterBlockConstant(&a.Radial);
    if (fit == Fit::Profile)
        problem.SetParameterBlockConstant(&a.Focal);
    else
        problem.SetParameterLowerBound(&a.Focal, 0, 1e-3);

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

// The metric start for one focal length: the essential matrix of views 0 and 2, its pose and
// triangulation, then view 1 by resection.
std::optional<Adjustment> Start(double focal, const cv::Matx33d& F02,
                                const std::array<std::vector<cv::Point2d>, Views>& pixels,
                                const std::vector<int>& tracks, cv::Point2d c)
{
    const cv::Matx33d K = Intrinsics(focal, c);
    const cv::Matx33d E = K.t() * F02 * K;
    const auto p0 = Select(pixels[0], tracks);
    const auto p2 = Select(pixels[2], tracks);
    cv::Mat R, t, mask;
    if (cv::recoverPose(cv::Mat(E), p0, p2, cv::Mat(K), R, t, mask) < MinimumInliers)
        return std::nullopt;
    cv::Mat P0 = cv::Mat::zeros(3, 4, CV_64F), P2(3, 4, CV_64F);
    cv::Mat(K).copyTo(P0.colRange(0, 3));
    cv::Mat Rt;
    cv::hconcat(R, t, Rt);
    P2 = cv::Mat(K) * Rt;
    cv::Mat homogeneous;
    cv::triangulatePoints(P0, P2, p0, p2, homogeneous);

    Adjustment a;
    a.Focal = focal;
    SetRotation(a.Rotation[2], R);
    t.reshape(1, 3).copyTo(cv::Mat(3, 1, CV_64F, a.Translation[2].data()));
    std::vector<cv::Point3d> objects;
    std::vector<cv::Point2d> images;
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        const double w = homogeneous.at<double>(3, static_cast<int>(i));
        if (w == 0 || !mask.at<unsigned char>(static_cast<int>(i)))
            continue;
        const cv::Point3d X(homogeneous.at<double>(0, static_cast<int>(i)) / w,
                            homogeneous.at<double>(1, static_cast<int>(i)) / w,
                            homogeneous.at<double>(2, static_cast<int>(i)) / w);
        const cv::Vec3d inView2 = cv::Matx33d(R) * cv::Vec3d(X) + cv::Vec3d(t);
        if (!(X.z > 0 && inView2[2] > 0) || !std::isfinite(X.x + X.y + X.z))
            continue;
        a.Points.push_back({X.x, X.y, X.z});
        a.Tracks.push_back(tracks[i]);
        objects.push_back(X);
        images.push_back(pixels[1][static_cast<std::size_t>(tracks[i])]);
    }
    if (static_cast<int>(a.Tracks.size()) < MinimumInliers)
        return std::nullopt;
    cv::Mat rvec, tvec;
    if (!cv::solvePnPRansac(objects, images, cv::Mat(K), cv::noArray(), rvec, tvec, false, 1000,
                            8.0, 0.999, cv::noArray(), cv::SOLVEPNP_EPNP))
        return std::nullopt;
    cv::Mat R1;
    cv::Rodrigues(rvec, R1);
    SetRotation(a.Rotation[1], R1);
    tvec.reshape(1, 3).copyTo(cv::Mat(3, 1, CV_64F, a.Translation[1].data()));
    return a;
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

// Keeps the tracks whose every reprojection error is within the limit and in front of the views.
void DropOutliers(Adjustment& a, const std::array<std::vector<cv::Point2d>, Views>& pixels,
                  cv::Point2d c, double limit)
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

cv::Matx33d MetricReconstruction::K() const
{
    return Intrinsics(Focal, PrincipalPoint);
}

cv::Matx33d MetricReconstruction::RelativeRotation(int a, int b) const
{
    return Rotations[static_cast<std::size_t>(b)] * Rotations[static_cast<std::size_t>(a)].t();
}

double EssentialDefect(const cv::Matx33d& F, double focal, cv::Point2d principalPoint)
{
    const cv::Matx33d K = Intrinsics(focal, principalPoint);
    cv::Matx31d w;
    cv::SVD::compute(K.t() * F * K, w, cv::SVD::NO_UV);
    return w(0) > 0 ? (w(0) - w(1)) / w(0) : 1;
}

double FocalFromFundamentals(const std::vector<cv::Matx33d>& fundamentals,
                             cv::Point2d principalPoint, double low, double high)
{
    const auto cost = [&](double logFocal)
    {
        double sum = 0;
        for (const auto& F : fundamentals)
        {
            const double d = EssentialDefect(F, std::exp(logFocal), principalPoint);
            sum += d * d;
        }
        return sum;
    };
    constexpr int Steps = 200;
    const double a = std::log(low), b = std::log(high), step = (b - a) / Steps;
    int best = 0;
    double bestCost = cost(a);
    for (int i = 1; i <= Steps; ++i)
        if (const double c = cost(a + i * step); c < bestCost)
        {
            bestCost = c;
            best = i;
        }
    // Golden section on the bracket around the best sample.
    double lo = a + std::max(best - 1, 0) * step, hi = a + std::min(best + 1, Steps) * step;
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double x1 = hi - ratio * (hi - lo), x2 = lo + ratio * (hi - lo);
    double c1 = cost(x1), c2 = cost(x2);
    for (int i = 0; i < 60; ++i)
    {
        if (c1 < c2)
        {
            hi = x2;
            x2 = x1;
            c2 = c1;
            x1 = hi - ratio * (hi - lo);
            c1 = cost(x1);
        }
        else
        {
            lo = x1;
            x1 = x2;
            c1 = c2;
            x2 = lo + ratio * (hi - lo);
            c2 = cost(x2);
        }
    }
    return std::exp((lo + hi) / 2);
}

MetricRefinementOutcome RefineMetric(const cv::Mat& measured, cv::Size imageSize,
                                     const MetricRefinementOptions& options)
{
    if (measured.rows != 3 * Views || measured.type() != CV_32F)
        return Refusal("the tracks of three views are needed");
    const int count = measured.cols;
    if (count < MinimumInliers)
        return Refusal("fewer than " + std::to_string(MinimumInliers) + " correspondences (" +
                       std::to_string(count) + ")");
    if (!cv::checkRange(measured))
        return Refusal("a correspondence is not a finite number");
    std::array<std::vector<cv::Point2d>, Views> pixels;
    for (int v = 0; v < Views; ++v)
        for (int k = 0; k < count; ++k)
            pixels[static_cast<std::size_t>(v)].emplace_back(measured.at<float>(3 * v, k),
                                                             measured.at<float>(3 * v + 1, k));
    for (const auto& [a, b] : Pairs)
        if (MedianDisplacement(pixels[static_cast<std::size_t>(a)],
                               pixels[static_cast<std::size_t>(b)]) < 0.5)
            return Refusal("views " + std::to_string(a + 1) + " and " + std::to_string(b + 1) +
                           " show no motion");
    for (const auto& view : pixels)
        if (Flatness(view) < 1e-3)
            return Refusal("the points lie on a line");

    // Robust two-view geometry; a track stays when it is an inlier of every pair.
    std::vector<cv::Matx33d> fundamentals;
    std::vector<unsigned char> inlier(static_cast<std::size_t>(count), 1);
    std::vector<std::vector<double>> distances(static_cast<std::size_t>(count));
    try
    {
        for (const auto& [a, b] : Pairs)
        {
            std::vector<cv::Point2f> pa, pb;
            for (int k = 0; k < count; ++k)
            {
                pa.emplace_back(pixels[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)]);
                pb.emplace_back(pixels[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)]);
            }
            std::vector<unsigned char> mask;
            const cv::Mat F = cv::findFundamentalMat(pa, pb, cv::USAC_MAGSAC,
                                                     options.InlierThreshold, 0.9999, 10000, mask);
            if (F.rows != 3 || F.cols != 3 || !cv::checkRange(F))
                return Refusal("no two-view geometry between views " + std::to_string(a + 1) +
                               " and " + std::to_string(b + 1));
            cv::Mat F64;
            F.convertTo(F64, CV_64F);
            fundamentals.push_back(cv::Matx33d(F64.ptr<double>()));
            // The inliers by their own Sampson distance, so the limit means pixels whatever the
            // estimator's inner scoring does.
            const cv::Matx33d& f = fundamentals.back();
            for (int k = 0; k < count; ++k)
            {
                const cv::Vec3d x1(pa[static_cast<std::size_t>(k)].x,
                                   pa[static_cast<std::size_t>(k)].y, 1);
                const cv::Vec3d x2(pb[static_cast<std::size_t>(k)].x,
                                   pb[static_cast<std::size_t>(k)].y, 1);
                const cv::Vec3d l2 = f * x1, l1 = f.t() * x2;
                const double e = x2.dot(l2);
                const double sampson =
                    e * e / (l2[0] * l2[0] + l2[1] * l2[1] + l1[0] * l1[0] + l1[1] * l1[1]);
                if (!(sampson <= options.InlierThreshold * options.InlierThreshold))
                    inlier[static_cast<std::size_t>(k)] = 0;
                distances[static_cast<std::size_t>(k)].push_back(std::sqrt(sampson));
            }
        }
    }
    catch (const cv::Exception&)
    {
        return Refusal("no two-view geometry for these correspondences");
    }
    std::vector<int> tracks;
    std::vector<double> inlierDistances;
    for (int k = 0; k < count; ++k)
        if (inlier[static_cast<std::size_t>(k)])
        {
            tracks.push_back(k);
            for (const double d : distances[static_cast<std::size_t>(k)])
                inlierDistances.push_back(d);
        }
    if (static_cast<int>(tracks.size()) < MinimumInliers)
        return Refusal("fewer than " + std::to_string(MinimumInliers) + " inlier tracks (" +
                       std::to_string(tracks.size()) + " of " + std::to_string(count) + ")");

    // One homography that explains nearly every inlier: a plane, or views that only rotate.
    {
        const auto p0 = Select(pixels[0], tracks);
        const auto p2 = Select(pixels[2], tracks);
        std::vector<unsigned char> mask;
        const cv::Mat H = cv::findHomography(p0, p2, cv::RANSAC, 2 * options.InlierThreshold, mask);
        if (H.empty() || cv::countNonZero(mask) >= 0.9 * static_cast<double>(tracks.size()))
            return Refusal("the points lie on a plane or the views only rotate");
    }

    cv::Point2d centre(imageSize.width / 2.0, imageSize.height / 2.0);
    const double side = std::max(imageSize.width, imageSize.height);
    const double focal = FocalFromFundamentals(fundamentals, centre, 0.25 * side, 8 * side);

    // Views turning about the scene come near the configuration in which the fundamental
    // matrices tell nothing of the focal length; and from a start far off, the adjustment creeps
    // along the long valley in which focal length and depth trade off. So the start is the best
    // of the estimate and a log-spaced range of guesses: each is held while a short adjustment
    // of a subset of the tracks fits the rest, and they are compared by the robust cost per
    // track, its loss scaled to the tracking noise that the two-view distances show.
    const double twoViewSigma = RobustSigma(inlierDistances);
    std::vector<int> profileTracks;
    const std::size_t stride = (tracks.size() + ProfileTracks - 1) / ProfileTracks;
    for (std::size_t i = 0; i < tracks.size(); i += stride)
        profileTracks.push_back(tracks[i]);
    std::vector<double> guesses = {focal};
    for (double g = 0.5 * side; g <= 4.5 * side; g *= 1.3)
        guesses.push_back(g);
    std::optional<double> startFocal;
    double bestCost = std::numeric_limits<double>::infinity();
    for (const double guess : guesses)
    {
        auto profile = Start(guess, fundamentals[2], pixels, profileTracks, centre);
        if (!profile)
            continue;
        const double cost = Adjust(*profile, pixels, centre, options.LossSigmas * twoViewSigma,
                                   false, Fit::Profile) /
                            static_cast<double>(profile->Tracks.size());
        if (Finite(*profile) && cost < bestCost)
        {
            bestCost = cost;
            startFocal = guess;
        }
    }
    std::optional<Adjustment> adjustment;
    if (startFocal)
        adjustment = Start(*startFocal, fundamentals[2], pixels, tracks, centre);
    if (!adjustment)
        return Refusal("no metric start from the essential matrix");
    // With the focal length held, poses and points settle in a few steps, enough for the
    // residuals to show the noise.
    Adjustment& a = *adjustment;
    Adjust(a, pixels, centre, options.LossSigmas * twoViewSigma, options.EstimateRadial,
           Fit::Profile);

    // The tracks that the cameras explain to well within the noise decide the focal length: a
    // few tracks off by a pixel, too few to look like outliers to the two-view estimates, pull
    // it by ten per cent on views this close.
    for (int round = 0; round < options.Rounds; ++round)
    {
        if (!Finite(a))
            return Refusal("the bundle adjustment did not converge");
        const double sigma = NoiseSigma(a, pixels, centre);
        DropOutliers(a, pixels, centre, options.OutlierSigmas * sigma);
        if (static_cast<int>(a.Tracks.size()) < MinimumInliers)
            return Refusal("fewer than " + std::to_string(MinimumInliers) +
                           " tracks fit the adjusted cameras");
        const bool last = round + 1 == options.Rounds;
        Adjust(a, pixels, centre, (last ? options.FinalLossSigmas : options.LossSigmas) * sigma,
               options.EstimateRadial, last ? Fit::Polish : Fit::Coarse);
    }
    if (!Finite(a))
        return Refusal("the bundle adjustment did not converge");

    MetricReconstruction result;
    result.Focal = a.Focal;
    result.Radial = a.Radial;
    result.PrincipalPoint = centre;
    result.TrackCount = count;
    result.Tracks = a.Tracks;
    for (std::size_t v = 0; v < Views; ++v)
    {
        result.Rotations[v] = RotationMatrix(a.Rotation[v]);
        result.Translations[v] =
            cv::Vec3d(a.Translation[v][0], a.Translation[v][1], a.Translation[v][2]);
    }
    double sum = 0;
    for (std::size_t i = 0; i < a.Tracks.size(); ++i)
    {
        result.Points.emplace_back(a.Points[i][0], a.Points[i][1], a.Points[i][2]);
        for (int v = 0; v < Views; ++v)
            sum += cv::norm(Residual(a, pixels, centre, v, i));
    }
    result.MeanReprojectionError = sum / (Views * static_cast<double>(a.Tracks.size()));
    if (!std::isfinite(result.MeanReprojectionError))
        return Refusal("the bundle adjustment did not converge");
    return {result, ""};
}

void LogMetricRefinement(platform::LogLines& log, const MetricRefinementOutcome& outcome)
{
    if (!outcome.Result)
    {
        log.Add(outcome.Refusal);
        return;
    }
    const MetricReconstruction& r = *outcome.Result;
    log.Add("Metric refinement");
    log.Add("inliers: " + std::to_string(r.Tracks.size()) + " of " + std::to_string(r.TrackCount));
    log.Add("focal length: " + FormatLogNumber(r.Focal));
    if (r.Radial != 0)
        log.Add("radial coefficient: " + FormatLogNumber(r.Radial));
    cv::Mat K;
    cv::Mat(r.K()).convertTo(K, CV_32F);
    for (int v = 0; v < Views; ++v)
    {
        PrintTitled(log, "K " + std::to_string(v), K);
        cv::Mat Rt;
        cv::hconcat(cv::Mat(r.Rotations[static_cast<std::size_t>(v)]),
                    cv::Mat(r.Translations[static_cast<std::size_t>(v)]), Rt);
        Rt.convertTo(Rt, CV_32F);
        PrintTitled(log, "R|t " + std::to_string(v), Rt);
    }
    log.Add("mean reprojection error: " + FormatLogNumber(r.MeanReprojectionError) + " pixels");
}

void PlotRefinedPoints(PointSeries& series, const std::optional<MetricReconstruction>& result)
{
    series.Clear();
    series.SetTitle(RefinedPlotTitle);
    if (!result)
        return;
    for (std::size_t i = 0; i < result->Points.size(); ++i)
    {
        const cv::Vec3d& p = result->Points[i];
        series.Add(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                   std::to_string(result->Tracks[i]), platform::clRed);
    }
}

} // namespace vistrel
