// SPDX-License-Identifier: BSD-3-Clause
#include "FocalSearch.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

namespace vistrel
{

namespace metric
{

namespace
{

constexpr std::size_t ProfileTracks = 60; // tracks in the short adjustments that compare starts

// View 1's resection from the points of views 0 and 2: with a start's focal length off by tens
// of per cent those points reproject several pixels off, so a track stays within 8 pixels; 1000
// draws at 0.999 confidence find EPnP's sample among tracks of which most are inliers.
constexpr int ResectionDraws = 1000;
constexpr double ResectionGate = 8.0; // pixels
constexpr double ResectionConfidence = 0.999;

// The start's guesses, from half the longer side to the longest searched, 30 % apart: the
// profiles' cost valley is broad, and a finer step only multiplies the adjustments.
constexpr double FirstGuessSides = 0.5;
constexpr double GuessStep = 1.3;
// The profile's focal lengths over the whole searched range, 25 % apart, so its range is read
// to a quarter of the focal length at worst (the neighbours of the last one within it).
constexpr double ProfileStep = 1.25;

// The metric start for one focal length: the essential matrix of views 0 and 2, its pose and
// triangulation, then view 1 by resection.
std::optional<Adjustment> Start(double focal, const cv::Matx33d& F02, const ViewPixels& pixels,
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
    if (!cv::solvePnPRansac(objects, images, cv::Mat(K), cv::noArray(), rvec, tvec, false,
                            ResectionDraws, ResectionGate, ResectionConfidence, cv::noArray(),
                            cv::SOLVEPNP_EPNP))
        return std::nullopt;
    cv::Mat R1;
    cv::Rodrigues(rvec, R1);
    SetRotation(a.Rotation[1], R1);
    tvec.reshape(1, 3).copyTo(cv::Mat(3, 1, CV_64F, a.Translation[1].data()));
    return a;
}

// The value of every focal length, each computed on a thread of its own into its own slot: the
// fits share only what they read, so the values, and any choice made from them in order
// afterwards, are those of one fit after the other.
template <typename Value>
std::vector<double> ForEachFocal(const std::vector<double>& focals, const Value& value)
{
    std::vector<std::future<double>> running;
    running.reserve(focals.size());
    for (const double focal : focals)
        running.push_back(std::async(std::launch::async, [&value, focal] { return value(focal); }));
    std::vector<double> values;
    values.reserve(focals.size());
    for (auto& v : running)
        values.push_back(v.get());
    return values;
}

} // namespace

std::vector<cv::Point2d> Select(const std::vector<cv::Point2d>& points,
                                const std::vector<int>& indices)
{
    std::vector<cv::Point2d> selected;
    selected.reserve(indices.size());
    for (const int k : indices)
        selected.push_back(points[static_cast<std::size_t>(k)]);
    return selected;
}

cv::Matx33d Intrinsics(double focal, cv::Point2d c)
{
    return {focal, 0, c.x, 0, focal, c.y, 0, 0, 1};
}

std::optional<Adjustment> ProfiledStart(double estimate, double side, const cv::Matx33d& F02,
                                        const ViewPixels& pixels, const std::vector<int>& tracks,
                                        cv::Point2d c, double lossScale, bool known)
{
    if (known)
    {
        auto start = Start(estimate, F02, pixels, tracks, c);
        if (start)
            start->FocalHeld = true;
        return start;
    }
    // Views turning about the scene come near the configuration in which the fundamental
    // matrices tell nothing of the focal length; and from a start far off, the adjustment creeps
    // along the long valley in which focal length and depth trade off. So the start is the best
    // of the estimate and a log-spaced range of guesses: each is held while a short adjustment
    // of a subset of the tracks fits the rest, and they are compared by the robust cost per
    // track, its loss scaled to the tracking noise that the two-view distances show.
    std::vector<int> profileTracks;
    const std::size_t stride = (tracks.size() + ProfileTracks - 1) / ProfileTracks;
    for (std::size_t i = 0; i < tracks.size(); i += stride)
        profileTracks.push_back(tracks[i]);
    // The guesses reach 8 times the longer side (7 degrees across), as the estimate's search and
    // the profile do: a narrow field of 11 degrees is 5.2 times, and a start below it from the
    // last guess fell into a fish-eye minimum.
    std::vector<double> guesses = {estimate};
    for (double g = FirstGuessSides * side; g <= LongestFocalSides * side; g *= GuessStep)
        guesses.push_back(g);
    constexpr double Failed = std::numeric_limits<double>::quiet_NaN(); // never the best
    const std::vector<double> costs = ForEachFocal(
        guesses,
        [&](double guess)
        {
            auto profile = Start(guess, F02, pixels, profileTracks, c);
            if (!profile)
                return Failed;
            const FitResult fit =
                Adjust(*profile, pixels, c, lossScale, false, Fit::Profile, ProfileSettings);
            return fit.Converged ? fit.Cost / static_cast<double>(profile->Tracks.size()) : Failed;
        });
    std::optional<double> startFocal;
    double bestCost = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < guesses.size(); ++i)
        if (costs[i] < bestCost)
        {
            bestCost = costs[i];
            startFocal = guesses[i];
        }
    if (!startFocal)
        return std::nullopt;
    return Start(*startFocal, F02, pixels, tracks, c);
}

FocalProfile FocalProfileRange(double estimate, double side, const cv::Matx33d& F02,
                               const ViewPixels& pixels, const std::vector<int>& tracks,
                               cv::Point2d c, double sigma, double lossScale)
{
    std::vector<double> focals;
    for (double g = ShortestFocalSides * side; g <= LongestFocalSides * side; g *= ProfileStep)
        focals.push_back(g);
    focals.push_back(estimate);
    std::sort(focals.begin(), focals.end());
    const std::vector<double> chi2 = ForEachFocal(
        focals,
        [&](double focal)
        {
            auto profile = Start(focal, F02, pixels, tracks, c);
            double cost = std::numeric_limits<double>::infinity();
            if (profile)
            {
                const FitResult fit =
                    Adjust(*profile, pixels, c, lossScale, false, Fit::Profile, ProfileSettings);
                // A track the start leaves behind the cameras costs as much as one off by ten
                // loss scales in every view (the Cauchy loss of such an error).
                const double missing = static_cast<double>(tracks.size() - profile->Tracks.size());
                if (fit.Converged)
                    cost =
                        fit.Cost + missing * Views * 0.5 * lossScale * lossScale * std::log(101.0);
            }
            return 2 * cost / (sigma * sigma);
        });
    const auto least = std::min_element(chi2.begin(), chi2.end());
    const double best = *least;
    FocalProfile profile;
    profile.Best = focals[static_cast<std::size_t>(least - chi2.begin())];
    profile.EstimateRise =
        chi2[static_cast<std::size_t>(std::find(focals.begin(), focals.end(), estimate) -
                                      focals.begin())] -
        best;
    std::size_t low = focals.size(), high = 0;
    for (std::size_t i = 0; i < focals.size(); ++i)
        if (chi2[i] <= best + ProfileChiSquareRise)
        {
            low = std::min(low, i);
            high = std::max(high, i);
        }
    profile.Low = low == 0 || low > high ? 0 : focals[low - 1];
    profile.High = high + 1 >= focals.size() || low > high ? std::numeric_limits<double>::infinity()
                                                           : focals[high + 1];
    return profile;
}

Adjustment DollyZoom(const Adjustment& solution, double factor)
{
    // View 0 stays the world frame and view 2's distance the unit.
    Adjustment zoomed = solution;
    zoomed.FocalHeld = true;
    std::array<double, Views> back{};
    for (std::size_t v = 0; v < Views; ++v)
    {
        const cv::Matx33d R = RotationMatrix(solution.Rotation[v]);
        const cv::Vec3d t(solution.Translation[v].data());
        double depth = 0;
        for (const auto& X : solution.Points)
            depth += (R * cv::Vec3d(X.data()) + t)[2];
        back[v] = (factor - 1) * depth / static_cast<double>(solution.Points.size());
    }
    std::array<cv::Vec3d, Views> moved;
    for (std::size_t v = 0; v < Views; ++v)
    {
        const cv::Matx33d R = RotationMatrix(solution.Rotation[v]);
        moved[v] = cv::Vec3d(solution.Translation[v].data()) - back[0] * R * cv::Vec3d(0, 0, 1) +
                   cv::Vec3d(0, 0, back[v]);
    }
    const double unit = cv::norm(moved[2]);
    for (std::size_t v = 0; v < Views; ++v)
        for (int i = 0; i < 3; ++i)
            zoomed.Translation[v][static_cast<std::size_t>(i)] = moved[v][i] / unit;
    for (auto& X : zoomed.Points)
        X = {X[0] / unit, X[1] / unit, (X[2] + back[0]) / unit};
    zoomed.Focal = factor * solution.Focal;
    return zoomed;
}

double HeldFocalCost(const Adjustment& solution, const ViewPixels& pixels, cv::Point2d c,
                     double factor, double lossScale)
{
    Adjustment held = DollyZoom(solution, factor);
    FitSettings settings = ProfileSettings;
    settings.AnchoredProfile = true;
    const FitResult fit = Adjust(held, pixels, c, lossScale, false, Fit::Profile, settings);
    if (!fit.Converged || held.Tracks.size() != solution.Tracks.size())
        return std::numeric_limits<double>::quiet_NaN();
    return fit.Cost;
}

std::pair<double, double> ProfileSides(const Adjustment& solution, const ViewPixels& pixels,
                                       cv::Point2d c, double lossScale, double variance,
                                       double sigmas, double linearSigma, double shortest)
{
    const double focal = solution.Focal;
    const double least = HeldFocalCost(solution, pixels, c, 1, lossScale);
    if (!std::isfinite(least) || !(focal > shortest))
        return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    // The profile's distance from its least in sigmas, less `sigmas`, at a relative change u of the
    // perspective strength 1 / focal towards shorter (side -1) or longer (side +1) focal lengths:
    // in those terms the affine limit is a finite step (u = 1) and the profile nearly linear in
    // sigmas, so that an interpolation between two of its values lands near the crossing.
    const auto factor = [](int side, double u) { return side < 0 ? 1 / (1 + u) : 1 / (1 - u); };
    const auto excess = [&](int side, double u)
    {
        const double cost = HeldFocalCost(solution, pixels, c, factor(side, u), lossScale);
        // A held focal length whose fit fails lies beyond every plausible one: crossed.
        if (!std::isfinite(cost))
            return std::numeric_limits<double>::infinity();
        return std::sqrt(std::max(0.0, 2 * (cost - least) / variance)) - sigmas;
    };
    // The longer side's end stands for the affine limit (AffineFocalFactor), the shorter's for
    // the shortest focal length the camera model describes. The crossing is bracketed by doubling
    // from the linear sigma, then read to a tenth of the bracket by interpolation in sigmas (the
    // bracket's far end is taken, so a side is at most a tenth wider than its crossing), finer
    // than the sigma of a sigma from a few hundred tracks.
    constexpr int MaxSteps = 12;
    constexpr double Resolution = 0.1;
    const auto reachOf = [&](int side)
    {
        const double end = side < 0 ? focal / shortest - 1 : 1 - 1 / AffineFocalFactor;
        double low = 0, lowExcess = -sigmas;
        double high = std::min(linearSigma / focal, end), highExcess = excess(side, high);
        int steps = 1;
        while (highExcess < 0 && high < end && steps < MaxSteps)
        {
            low = high;
            lowExcess = highExcess;
            high = std::min(2 * high, end);
            highExcess = excess(side, high);
            ++steps;
        }
        // Never crossed: open towards the affine limit, the model's end towards the short side.
        if (highExcess < 0)
            return side > 0 ? std::numeric_limits<double>::infinity() : end;
        while (high - low > Resolution * high && steps < MaxSteps)
        {
            const double guess = std::isfinite(highExcess)
                                     ? low + (high - low) * -lowExcess / (highExcess - lowExcess)
                                     : (low + high) / 2;
            const double u =
                std::clamp(guess, low + 0.01 * (high - low), high - 0.01 * (high - low));
            const double e = excess(side, u);
            (e < 0 ? low : high) = u;
            (e < 0 ? lowExcess : highExcess) = e;
            ++steps;
        }
        return high;
    };
    // The two sides' fits share only what they read: the longer side's on a thread of its own.
    auto longer = std::async(std::launch::async, reachOf, 1);
    const double shorter = reachOf(-1), reach = longer.get();
    return {focal - focal * factor(-1, shorter),
            std::isfinite(reach) ? focal * factor(1, reach) - focal : reach};
}

double PerspectiveSeparation(const Adjustment& solution, const ViewPixels& pixels, cv::Point2d c)
{
    // Plain least squares on the kept tracks (none is an outlier): near the affine limit the
    // residuals may lie far beyond the robust loss's scale, whose cost then grows with their
    // logarithm and hides the rise. A Cauchy scale of 1e4 pixels is least squares for any error
    // a picture can hold.
    constexpr double lossScale = 1e4;
    Adjustment best = solution, affine = DollyZoom(solution, AffineFocalFactor);
    best.FocalHeld = true;
    FitSettings settings = ProfileSettings;
    settings.AnchoredProfile = true;
    const FitResult near = Adjust(best, pixels, c, lossScale, false, Fit::Profile, settings);
    const FitResult far = Adjust(affine, pixels, c, lossScale, false, Fit::Profile, settings);
    if (!near.Converged || !far.Converged || affine.Tracks.size() != solution.Tracks.size())
        return std::numeric_limits<double>::quiet_NaN();
    const double coordinates = 2.0 * Views * static_cast<double>(solution.Tracks.size());
    return std::sqrt(std::max(0.0, 2 * (far.Cost - near.Cost)) / coordinates);
}

} // namespace metric

double EssentialDefect(const cv::Matx33d& F, double focal, cv::Point2d principalPoint)
{
    const cv::Matx33d K = metric::Intrinsics(focal, principalPoint);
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
    // 200 steps over the range (a factor of 32 by default) are 1.7 % apart: the scan lands in
    // the right valley and the polish does the rest.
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
    // Each step keeps 0.618 of the bracket: 60 of them shrink it by 3e-13.
    constexpr int PolishSteps = 60;
    for (int i = 0; i < PolishSteps; ++i)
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

} // namespace vistrel
