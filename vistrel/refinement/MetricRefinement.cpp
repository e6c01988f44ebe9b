// SPDX-License-Identifier: BSD-3-Clause
#include "MetricRefinement.h"

#include "vistrel/geometry/LogFormat.h"

#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <future>
#include <limits>

namespace vistrel
{

namespace
{

using metric::MinimumInliers;
using metric::ViewPixels;
using metric::Views;

constexpr std::array<std::array<int, 2>, 3> Pairs = {{{0, 1}, {1, 2}, {0, 2}}};

MetricRefinementOutcome Refusal(const std::string& reason)
{
    return {std::nullopt, "Metric refinement refused: " + reason};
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

// The pixels of every track in each view; or why the tracks cannot make a metric reconstruction.
std::string ReadTracks(const cv::Mat& measured, cv::Size imageSize, ViewPixels& pixels)
{
    if (measured.rows != 3 * Views || measured.type() != CV_32F)
        return "the tracks of three views are needed";
    const int count = measured.cols;
    if (count < MinimumInliers)
        return "fewer than " + std::to_string(MinimumInliers) + " correspondences (" +
               std::to_string(count) + ")";
    if (!cv::checkRange(measured))
        return "a correspondence is not a finite number";
    for (int v = 0; v < Views; ++v)
        for (int k = 0; k < count; ++k)
            pixels[static_cast<std::size_t>(v)].emplace_back(measured.at<float>(3 * v, k),
                                                             measured.at<float>(3 * v + 1, k));
    // A motion below a thousandth of the picture's side (half a pixel across 640) is the trackers'
    // noise, whatever the picture's size: such views give no depth.
    const double least = 1e-3 * std::max(imageSize.width, imageSize.height);
    for (const auto& [a, b] : Pairs)
        if (MedianDisplacement(pixels[static_cast<std::size_t>(a)],
                               pixels[static_cast<std::size_t>(b)]) < least)
            return "views " + std::to_string(a + 1) + " and " + std::to_string(b + 1) +
                   " show no motion";
    for (const auto& view : pixels)
        if (Flatness(view) < 1e-3)
            return "the points lie on a line";
    return {};
}

// The tracks in an order of their own content (lexicographic in their six coordinates): the
// robust estimates sample tracks by their place, so the result would otherwise depend on the
// order in which they were given. Returns the given number of each sorted track.
std::vector<int> SortTracks(ViewPixels& pixels)
{
    std::vector<int> order(pixels[0].size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int>(k);
    const auto key = [&](int k)
    {
        const auto i = static_cast<std::size_t>(k);
        return std::array<double, 6>{pixels[0][i].x, pixels[0][i].y, pixels[1][i].x,
                                     pixels[1][i].y, pixels[2][i].x, pixels[2][i].y};
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    for (auto& view : pixels)
        view = metric::Select(view, order);
    return order;
}

struct TwoViewGeometry
{
    std::vector<cv::Matx33d> Fundamentals;  // of the pairs, in their order
    std::vector<int> Tracks;                // the inliers of every pair, ascending
    std::vector<double> InlierDistances;    // their Sampson distances in every pair, in pixels
    std::array<int, 3> PairInliers{};       // the tracks within the threshold of each pair's F
    std::vector<double> SquaredDistances02; // every track's squared Sampson distance, views 1-3
};

// Robust two-view geometry; a track stays when it is an inlier of every pair. Returns why there
// is none, or nothing.
std::string FindTwoViewGeometry(const ViewPixels& pixels, double threshold,
                                TwoViewGeometry& geometry)
{
    const auto count = static_cast<int>(pixels[0].size());
    std::vector<cv::Matx33d>& fundamentals = geometry.Fundamentals;
    std::vector<unsigned char> inlier(static_cast<std::size_t>(count), 1);
    std::vector<std::vector<double>> distances(static_cast<std::size_t>(count));
    // The pairs' robust estimates on a thread each: each reads only its own copies of the pixels
    // and draws from a generator of its own, seeded alike on every call, so every matrix is the
    // one that one estimate after the other gives.
    const auto pairPixels = [&](std::size_t view)
    {
        std::vector<cv::Point2f> p;
        p.reserve(static_cast<std::size_t>(count));
        for (const cv::Point2d& q : pixels[view])
            p.emplace_back(q);
        return p;
    };
    std::array<std::array<std::vector<cv::Point2f>, 2>, Pairs.size()> pairs; // outlives the threads
    std::array<std::future<cv::Mat>, Pairs.size()> estimates;
    for (std::size_t i = 0; i < Pairs.size(); ++i)
    {
        pairs[i] = {pairPixels(static_cast<std::size_t>(Pairs[i][0])),
                    pairPixels(static_cast<std::size_t>(Pairs[i][1]))};
        estimates[i] = std::async(
            std::launch::async, [&pa = pairs[i][0], &pb = pairs[i][1], threshold]
            { return cv::findFundamentalMat(pa, pb, cv::USAC_MAGSAC, threshold, 0.9999, 10000); });
    }
    try
    {
        for (std::size_t i = 0; i < Pairs.size(); ++i)
        {
            const auto [a, b] = Pairs[i];
            const std::vector<cv::Point2f>& pa = pairs[i][0];
            const std::vector<cv::Point2f>& pb = pairs[i][1];
            const cv::Mat F = estimates[i].get();
            if (F.rows != 3 || F.cols != 3 || !cv::checkRange(F))
                return "no two-view geometry between views " + std::to_string(a + 1) + " and " +
                       std::to_string(b + 1);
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
                const bool within = sampson <= threshold * threshold;
                if (!within)
                    inlier[static_cast<std::size_t>(k)] = 0;
                geometry.PairInliers[fundamentals.size() - 1] += within;
                if (a == 0 && b == 2)
                    geometry.SquaredDistances02.push_back(sampson);
                distances[static_cast<std::size_t>(k)].push_back(std::sqrt(sampson));
            }
        }
    }
    catch (const cv::Exception&)
    {
        return "no two-view geometry for these correspondences";
    }
    for (int k = 0; k < count; ++k)
        if (inlier[static_cast<std::size_t>(k)])
        {
            geometry.Tracks.push_back(k);
            for (const double d : distances[static_cast<std::size_t>(k)])
                geometry.InlierDistances.push_back(d);
        }
    return {};
}

// The geometric robust information criterion of a two-view model with squared errors e2 (in
// pixels squared, each the distance of a track from the model in the four coordinates of its
// two pixels), of dimension d and k parameters: the errors capped where outliers begin, and a
// price for the model's dimension and parameters. The model of lower score explains the tracks
// better.
double Gric(const std::vector<double>& e2, double sigma, int d, int k)
{
    constexpr double r = 4; // the two pixels of a track
    const double n = static_cast<double>(e2.size());
    double score = 0;
    for (const double e : e2)
        score += std::min(e / (sigma * sigma), 2 * (r - d));
    return score + std::log(r) * d * n + std::log(r * n) * k;
}

// The two-view geometry at a gate that follows the tracks' noise; returns why there is none, or
// nothing. The first pass at options.InlierThreshold measures the noise sigma of its inliers;
// when OutlierSigmas * sqrt(2) sigma is wider, the geometry is found again at that gate: a track
// off by the outlier rounds' limit in each of two views is at most sqrt(2) times it from their
// epipolar geometry, so the gate drops no track the rounds would keep, and it grows with the
// noise of a larger or softer picture as the rounds' limit does. One widening only: widened again
// from its own inliers, the gate would grow with the wrong tracks it let in (on softer copies of
// a sample triplet to 25-60 pixels, its outliers then raising the rounds' noise).
std::string TwoViewGate(const ViewPixels& pixels, const MetricRefinementOptions& options,
                        TwoViewGeometry& geometry, double& gate)
{
    gate = options.InlierThreshold;
    if (const std::string why = FindTwoViewGeometry(pixels, gate, geometry); !why.empty())
        return why;
    const double wider =
        std::sqrt(2.0) * options.OutlierSigmas * metric::RobustSigma(geometry.InlierDistances);
    if (!(wider > gate) || !std::isfinite(wider))
        return {};
    gate = wider;
    geometry = {};
    return FindTwoViewGeometry(pixels, gate, geometry);
}

// Whether one homography explains views 1 and 3 better than their fundamental matrix: a plane,
// or views that only rotate, which say nothing of the focal length. A plane with parallax off it
// leaves the homography errors that the fundamental matrix does not have.
bool PlaneOrRotation(const ViewPixels& pixels, const TwoViewGeometry& twoView, double threshold,
                     double sigma)
{
    std::vector<unsigned char> mask;
    const cv::Mat found = cv::findHomography(pixels[0], pixels[2], cv::RANSAC, threshold, mask);
    if (found.empty())
        return false;
    const cv::Matx33d H(found), Hinv = H.inv();
    const auto transfer = [](const cv::Matx33d& h, cv::Point2d from, cv::Point2d to)
    {
        const cv::Vec3d p = h * cv::Vec3d(from.x, from.y, 1);
        const double dx = p[0] / p[2] - to.x, dy = p[1] / p[2] - to.y;
        return dx * dx + dy * dy;
    };
    std::vector<double> homography;
    for (std::size_t k = 0; k < pixels[0].size(); ++k)
    {
        // A transfer error holds the noise of both pixels: half of it is the distance in four
        // coordinates, the mean of both directions keeps it symmetric.
        const double e2 =
            (transfer(H, pixels[0][k], pixels[2][k]) + transfer(Hinv, pixels[2][k], pixels[0][k])) /
            4;
        homography.push_back(std::isfinite(e2) ? e2 : std::numeric_limits<double>::max());
    }
    return Gric(homography, sigma, 2, 8) <= Gric(twoView.SquaredDistances02, sigma, 3, 7);
}

// Why the tracks that every pair shares do not hold a result: a view that agrees with the
// others on too few tracks (another scene), or nothing.
std::string PairsDisagree(const TwoViewGeometry& twoView, double agreement)
{
    const auto& n = twoView.PairInliers;
    const int best = *std::max_element(n.begin(), n.end());
    for (int view = 0; view < Views; ++view)
    {
        // The pair without this view, and its two pairs with the others.
        const int other = view == 0 ? 1 : view == 1 ? 2 : 0;
        const int with = std::max(n[static_cast<std::size_t>((other + 1) % 3)],
                                  n[static_cast<std::size_t>((other + 2) % 3)]);
        if (n[static_cast<std::size_t>(other)] == best && with < agreement * best)
        {
            const auto [a, b] = Pairs[static_cast<std::size_t>(other)];
            return "views " + std::to_string(a + 1) + " and " + std::to_string(b + 1) +
                   " agree on " + std::to_string(best) + " tracks, view " +
                   std::to_string(view + 1) + " with either on at most " + std::to_string(with) +
                   ": it does not show the same scene, and one pair alone does not fix the focal "
                   "length";
        }
    }
    return {};
}

// The adjusted cameras and points in the result's terms, with their mean reprojection error;
// the tracks by their given numbers (order: the given number of each sorted track), ascending.
MetricReconstruction Reconstruction(const metric::Adjustment& a, const ViewPixels& pixels,
                                    cv::Point2d centre, const std::vector<int>& order)
{
    MetricReconstruction result;
    result.Focal = a.Focal;
    result.Radial = a.Radial;
    result.PrincipalPoint = centre;
    result.TrackCount = static_cast<int>(order.size());
    for (std::size_t v = 0; v < Views; ++v)
    {
        result.Rotations[v] = metric::RotationMatrix(a.Rotation[v]);
        result.Translations[v] =
            cv::Vec3d(a.Translation[v][0], a.Translation[v][1], a.Translation[v][2]);
    }
    double sum = 0;
    std::vector<std::size_t> kept(a.Tracks.size());
    for (std::size_t i = 0; i < a.Tracks.size(); ++i)
    {
        kept[i] = i;
        for (int v = 0; v < Views; ++v)
            sum += cv::norm(metric::Residual(a, pixels, centre, v, i));
    }
    const auto given = [&](std::size_t i) { return order[static_cast<std::size_t>(a.Tracks[i])]; };
    std::sort(kept.begin(), kept.end(),
              [&](std::size_t i, std::size_t j) { return given(i) < given(j); });
    for (const std::size_t i : kept)
    {
        result.Tracks.push_back(given(i));
        result.Points.emplace_back(a.Points[i][0], a.Points[i][1], a.Points[i][2]);
        auto& seen = result.Observations.emplace_back();
        for (std::size_t v = 0; v < Views; ++v)
            seen[v] = pixels[v][static_cast<std::size_t>(a.Tracks[i])];
    }
    result.MeanReprojectionError = sum / (Views * static_cast<double>(a.Tracks.size()));
    return result;
}

} // namespace

double MinimumKnownFocal(cv::Size picture)
{
    // In whole pixels, so the limit a refusal names is the one it applies.
    return std::ceil(std::hypot(picture.width, picture.height) / 2 / std::tan(85 * CV_PI / 180));
}

double KnownFocalFromText(const std::string& text, const std::string& what, cv::Size picture)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return 0;
    const std::string trimmed = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    double focal = 0;
    try
    {
        focal = platform::TextToFloat(trimmed);
    }
    catch (const platform::PlatformError& error)
    {
        throw platform::PlatformError(what + ": " + error.what());
    }
    if (!(focal > 0) || !(focal <= MaxKnownFocal))
        throw platform::PlatformError(what +
                                      " must be a number of pixels greater than 0 and at most " +
                                      FormatLogNumber(MaxKnownFocal) + ", not " + trimmed);
    if (!picture.empty() && focal < MinimumKnownFocal(picture))
        throw platform::PlatformError(
            what + " must be at least " + FormatLogNumber(MinimumKnownFocal(picture)) +
            " pixels for pictures of " + std::to_string(picture.width) + " x " +
            std::to_string(picture.height) + ", not " + trimmed +
            ": a shorter one puts the picture's diagonal beyond 170 degrees of view");
    return focal;
}

cv::Matx33d MetricReconstruction::K() const
{
    return metric::Intrinsics(Focal, PrincipalPoint);
}

cv::Matx33d MetricReconstruction::RelativeRotation(int a, int b) const
{
    return Rotations[static_cast<std::size_t>(b)] * Rotations[static_cast<std::size_t>(a)].t();
}

MetricRefinementOutcome RefineMetric(const cv::Mat& measured, cv::Size imageSize,
                                     const MetricRefinementOptions& options)
{
    ViewPixels pixels;
    if (const std::string why = ReadTracks(measured, imageSize, pixels); !why.empty())
        return Refusal(why);
    const bool known = options.KnownFocal > 0;
    if (known && options.KnownFocal < MinimumKnownFocal(imageSize))
        return Refusal("the focal length " + FormatLogNumber(options.KnownFocal) +
                       " puts the picture's diagonal beyond 170 degrees of view");
    const std::vector<int> order = SortTracks(pixels);
    TwoViewGeometry twoView;
    double gate = 0;
    if (const std::string why = TwoViewGate(pixels, options, twoView, gate); !why.empty())
        return Refusal(why);
    if (const std::string why = PairsDisagree(twoView, options.MinimumPairAgreement); !why.empty())
        return Refusal(why);
    if (static_cast<int>(twoView.Tracks.size()) < MinimumInliers)
        return Refusal("fewer than " + std::to_string(MinimumInliers) + " inlier tracks (" +
                       std::to_string(twoView.Tracks.size()) + " of " +
                       std::to_string(measured.cols) + ")");
    // The tracking noise that the two-view distances show scales the model comparison and the
    // loss until the adjusted residuals tell it.
    const double twoViewSigma = metric::RobustSigma(twoView.InlierDistances);
    // The plane's test, and the focal search and adjustment below, read the same tracks and
    // nothing of each other: the test runs on a thread of its own while they run, and a plane is
    // refused before anything they found or threw, as if the test ran first.
    auto planar = std::async(std::launch::async,
                             [&] { return PlaneOrRotation(pixels, twoView, gate, twoViewSigma); });

    const cv::Point2d centre(imageSize.width / 2.0, imageSize.height / 2.0);
    const double side = std::max(imageSize.width, imageSize.height);
    const bool guessed = !known && options.StartFocal > 0;
    std::optional<metric::Adjustment> adjustment;
    std::exception_ptr failed;
    std::string adjustmentFailed;
    double noiseSigma = 0;
    try
    {
        const double focal =
            known     ? options.KnownFocal
            : guessed ? options.StartFocal
                      : FocalFromFundamentals(twoView.Fundamentals, centre, 0.25 * side, 8 * side);
        adjustment =
            metric::ProfiledStart(focal, side, twoView.Fundamentals[2], pixels, twoView.Tracks,
                                  centre, options.LossSigmas * twoViewSigma, known || guessed);
        if (adjustment)
        {
            adjustment->FocalHeld = known; // a guess is a start only
            adjustmentFailed = metric::AdjustInRounds(*adjustment, pixels, centre, twoViewSigma,
                                                      options, noiseSigma);
        }
    }
    catch (...)
    {
        failed = std::current_exception();
    }
    if (planar.get())
        return Refusal("the points lie on a plane or the views only rotate");
    if (failed)
        std::rethrow_exception(failed);
    if (!adjustment)
        return Refusal("no metric start from the essential matrix");
    if (!adjustmentFailed.empty())
        return Refusal(adjustmentFailed);
    // The principal point is estimated where the views determine it: its sigma from the tracks
    // and the prior together below half the prior's, so the tracks carry at least three quarters
    // of the information about it. Where the prior holds more, the estimate is its centre pulled
    // by the tracks' systematic errors, which the covariance does not see.
    const double principalPointSigma = metric::PrincipalPointShare * side;
    cv::Point2d principal = centre;
    // The deviations of the cameras as they are: while the principal point stays at the centre,
    // those of the result.
    metric::FocalUncertainty centred;
    bool centredHolds = false;
    if (options.EstimatePrincipalPoint)
    {
        // Decided on plain least squares' covariance (no weights), on which its rule of half
        // the prior's sigma was set: the robust weights widen it, and then a point 40 px off the
        // centre stayed held in a quarter of synthetic draws, biasing the focal length by 3-6 %.
        centred = metric::FocalDeviation(*adjustment, pixels, centre, centre,
                                         options.EstimateRadial, principalPointSigma, 0);
        centredHolds = !(centred.PrincipalPoint < 0.5 * principalPointSigma);
        if (!centredHolds &&
            !metric::AdjustPrincipalPoint(*adjustment, pixels, centre,
                                          options.LossSigmas * noiseSigma, options.EstimateRadial,
                                          noiseSigma / principalPointSigma, principal))
            return Refusal("the bundle adjustment did not converge");
    }

    MetricReconstruction result = Reconstruction(*adjustment, pixels, principal, order);
    if (!std::isfinite(result.MeanReprojectionError))
        return Refusal("the bundle adjustment did not converge");
    // Cameras that explain the tracks leave a mean reprojection error near the noise (1.25 sigma
    // for Gaussian noise of sigma per coordinate); a mean beyond the distance that makes one
    // track an outlier says that the typical track is one: the model does not fit (a wrong known
    // focal length, a lens this model does not describe).
    const double errorLimit = options.OutlierSigmas * twoViewSigma;
    if (result.MeanReprojectionError > errorLimit)
        return Refusal("the mean reprojection error of " +
                       FormatLogNumber(result.MeanReprojectionError) + " pixels is beyond " +
                       FormatLogNumber(options.OutlierSigmas) + " times the tracks' noise (" +
                       FormatLogNumber(twoViewSigma) +
                       " pixels): these cameras do not explain "
                       "the tracks");
    const auto kept = static_cast<int>(result.Tracks.size());
    const double share = static_cast<double>(kept) / measured.cols;
    if (kept < options.MinimumTracks || share < options.MinimumTrackShare)
        return Refusal(
            "only " + std::to_string(kept) + " of " + std::to_string(measured.cols) + " tracks (" +
            FormatLogNumber(std::round(100 * share)) + " %) fit one set of cameras, fewer than " +
            std::to_string(options.MinimumTracks) + " or " +
            FormatLogNumber(100 * options.MinimumTrackShare) + " %: so few may agree by chance");
    result.FocalGiven = known;
    if (known)
        return {result, ""};
    // A principal point held at the centre may lie anywhere a cropped picture puts it, beyond the
    // range of a centred lens that its estimate's prior holds: the sigma of a focal length found
    // with it held counts twice that range (+-10 % of the side), or a point 40 px off a 640-pixel
    // picture's centre (6 %) leaves a bias that the sigma misses in a third of synthetic draws.
    const bool held = principal == centre;
    const metric::FocalUncertainty uncertainty = metric::FocalDeviation(
        *adjustment, pixels, principal, centre, options.EstimateRadial,
        (held ? 2 : 1) * principalPointSigma, options.LossSigmas * noiseSigma);
    result.SigmaParts = {uncertainty.Noise, uncertainty.FromPrincipalPoint, uncertainty.Systematic,
                         uncertainty.SmoothBias,
                         metric::PerspectiveSeparation(*adjustment, pixels, principal)};
    result.FocalSigma = uncertainty.FocalSigma();
    // Poorly determined: the views so near affine cameras that a coherent error of the tracks
    // could move 1 / focal by a quarter (see AffineSeparationBiases), or the noise alone leaves
    // it a third uncertain (a fit that collapsed towards a fish-eye focal length, whose dolly
    // zoom does not reach the affine limit), or undetermined.
    const double noiseOnly = std::hypot(uncertainty.Noise, uncertainty.FromPrincipalPoint);
    const bool noisy = !(noiseOnly <= result.Focal / 3) || !std::isfinite(result.FocalSigma);
    result.FocalPoorlyDetermined =
        noisy || !(result.SigmaParts.PerspectiveSeparation >=
                   options.AffineSeparationBiases * options.CoherentBias);
    if (noisy)
    {
        // Far from the covariance's parabola the likelihood of the focal length is flat on one
        // side: its profile over all the two-view tracks gives the honest range.
        const auto [low, high] = metric::FocalProfileRange(
            result.Focal, side, twoView.Fundamentals[2], pixels, twoView.Tracks, principal,
            twoViewSigma, options.LossSigmas * twoViewSigma);
        if (low <= 0 || !std::isfinite(high))
            result.FocalSigma = std::numeric_limits<double>::quiet_NaN();
        else
            result.FocalSigma =
                std::max({result.FocalSigma, (result.Focal - low) / 3, (high - result.Focal) / 3});
    }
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
    if (r.FocalGiven)
        log.Add("focal length: " + FormatLogNumber(r.Focal) + " (given)");
    else
    {
        log.Add("focal length: " + FormatLogNumber(r.Focal));
        log.Add("focal length sigma: " + (std::isfinite(r.FocalSigma)
                                              ? FormatLogNumber(r.FocalSigma) + " pixels"
                                              : std::string("undetermined")));
    }
    if (r.FocalPoorlyDetermined)
        log.Add(PoorFocalWarning);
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
