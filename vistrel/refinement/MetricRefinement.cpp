// SPDX-License-Identifier: BSD-3-Clause
#include "MetricRefinement.h"

#include "TrackReading.h"
#include "TwoViewGate.h"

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

MetricRefinementOutcome Refused(const std::string& reason)
{
    return {std::nullopt, "Metric refinement refused: " + reason};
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

namespace
{

// The tracks as every step after their reading takes them: sorted, with the two-view geometry
// of their pairs, its gate and the tracking noise its inliers show.
struct GatedTracks
{
    ViewPixels Pixels;
    std::vector<int> Order; // the given number of each sorted track
    metric::TwoViewGeometry TwoView;
    double Gate = 0;
    double TwoViewSigma = 0;
};

// The tracks read and gated by their two-view geometry; or why they hold no result.
metric::Refusal GateTracks(const cv::Mat& measured, cv::Size imageSize,
                           const MetricRefinementOptions& options, GatedTracks& tracks)
{
    if (metric::Refusal why = metric::ReadTracks(measured, imageSize, tracks.Pixels))
        return why;
    if (options.KnownFocal > 0 && options.KnownFocal < MinimumKnownFocal(imageSize))
        return "the focal length " + FormatLogNumber(options.KnownFocal) +
               " puts the picture's diagonal beyond 170 degrees of view";
    tracks.Order = metric::SortTracks(tracks.Pixels);
    if (metric::Refusal why =
            metric::TwoViewGate(tracks.Pixels, options, tracks.TwoView, tracks.Gate))
        return why;
    if (metric::Refusal why = metric::PairsDisagree(tracks.TwoView, options.MinimumPairAgreement))
        return why;
    if (static_cast<int>(tracks.TwoView.Tracks.size()) < MinimumInliers)
        return "fewer than " + std::to_string(MinimumInliers) + " inlier tracks (" +
               std::to_string(tracks.TwoView.Tracks.size()) + " of " +
               std::to_string(measured.cols) + ")";
    // The tracking noise that the two-view distances show scales the model comparison and the
    // loss until the adjusted residuals tell it.
    tracks.TwoViewSigma = metric::RobustSigma(tracks.TwoView.InlierDistances);
    return std::nullopt;
}

// The cameras from the metric start through the outlier rounds, with noiseSigma the noise the
// rounds held; or why there are none. A plane or pure rotation is refused first.
metric::Refusal AdjustCameras(const GatedTracks& tracks, cv::Size imageSize,
                              const MetricRefinementOptions& options,
                              std::optional<metric::Adjustment>& adjustment, double& noiseSigma)
{
    const ViewPixels& pixels = tracks.Pixels;
    const metric::TwoViewGeometry& twoView = tracks.TwoView;
    // The plane's test, and the focal search and adjustment below, read the same tracks and
    // nothing of each other: the test runs on a thread of its own while they run, and a plane is
    // refused before anything they found or threw, as if the test ran first.
    auto planar =
        std::async(std::launch::async, [&]
                   { return PlaneOrRotation(pixels, twoView, tracks.Gate, tracks.TwoViewSigma); });

    const cv::Point2d centre(imageSize.width / 2.0, imageSize.height / 2.0);
    const double side = std::max(imageSize.width, imageSize.height);
    const bool known = options.KnownFocal > 0;
    const bool guessed = !known && options.StartFocal > 0;
    std::exception_ptr failed;
    metric::Refusal adjustmentFailed;
    try
    {
        const double focal =
            known     ? options.KnownFocal
            : guessed ? options.StartFocal
                      : FocalFromFundamentals(twoView.Fundamentals, centre,
                                              ShortestFocalSides * side, LongestFocalSides * side);
        adjustment = metric::ProfiledStart(
            focal, side, twoView.Fundamentals[2], pixels, twoView.Tracks, centre,
            options.LossSigmas * tracks.TwoViewSigma, known || guessed);
        if (adjustment)
        {
            adjustment->FocalHeld = known; // a guess is a start only
            adjustmentFailed = metric::AdjustInRounds(*adjustment, pixels, centre,
                                                      tracks.TwoViewSigma, options, noiseSigma);
        }
    }
    catch (...)
    {
        failed = std::current_exception();
    }
    if (planar.get())
        return "the points lie on a plane or the views only rotate";
    if (failed)
        std::rethrow_exception(failed);
    if (!adjustment)
        return "no metric start from the essential matrix";
    return adjustmentFailed;
}

// The principal point is estimated where the views determine it: its sigma from the tracks
// and the prior together below half the prior's, so the tracks carry at least three quarters
// of the information about it. Where the prior holds more, the estimate is its centre pulled
// by the tracks' systematic errors, which the covariance does not see. principal gets it (the
// centre where it is held); or why the adjustment failed.
metric::Refusal PlacePrincipalPoint(metric::Adjustment& adjustment, const ViewPixels& pixels,
                                    cv::Point2d centre, double principalPointSigma,
                                    double noiseSigma, const MetricRefinementOptions& options,
                                    cv::Point2d& principal)
{
    principal = centre;
    if (!options.EstimatePrincipalPoint)
        return std::nullopt;
    // Decided on plain least squares' covariance (no weights), on which its rule of half the
    // prior's sigma was set: the robust weights widen it, and then a point 40 px off the centre
    // stayed held in a quarter of synthetic draws, biasing the focal length by 3-6 %.
    const metric::FocalUncertainty centred =
        metric::FocalDeviation(adjustment, pixels, centre, centre, options.EstimateRadial,
                               principalPointSigma, 0, /*principalPointOnly=*/true);
    if (!(centred.PrincipalPoint < 0.5 * principalPointSigma))
        return std::nullopt;
    if (!metric::AdjustPrincipalPoint(adjustment, pixels, centre, options.LossSigmas * noiseSigma,
                                      options.EstimateRadial, noiseSigma / principalPointSigma,
                                      principal))
        return "the bundle adjustment did not converge";
    return std::nullopt;
}

// Why the result does not stand: a mean error beyond the noise, or too few tracks kept.
metric::Refusal CheckFit(const MetricReconstruction& result, int given, double twoViewSigma,
                         const MetricRefinementOptions& options)
{
    if (!std::isfinite(result.MeanReprojectionError))
        return "the bundle adjustment did not converge";
    // Cameras that explain the tracks leave a mean reprojection error near the noise (1.25 sigma
    // for Gaussian noise of sigma per coordinate); a mean beyond the distance that makes one
    // track an outlier says that the typical track is one: the model does not fit (a wrong known
    // focal length, a lens this model does not describe).
    const double errorLimit = options.OutlierSigmas * twoViewSigma;
    if (result.MeanReprojectionError > errorLimit)
        return "the mean reprojection error of " + FormatLogNumber(result.MeanReprojectionError) +
               " pixels is beyond " + FormatLogNumber(options.OutlierSigmas) +
               " times the tracks' noise (" + FormatLogNumber(twoViewSigma) +
               " pixels): these cameras do not explain "
               "the tracks";
    const auto kept = static_cast<int>(result.Tracks.size());
    const double share = static_cast<double>(kept) / given;
    if (kept < options.MinimumTracks || share < options.MinimumTrackShare)
        return "only " + std::to_string(kept) + " of " + std::to_string(given) + " tracks (" +
               FormatLogNumber(std::round(100 * share)) +
               " %) fit one set of cameras, fewer than " + std::to_string(options.MinimumTracks) +
               " or " + FormatLogNumber(100 * options.MinimumTrackShare) +
               " %: so few may agree by chance";
    return std::nullopt;
}

// The estimated focal length's sigma, its parts and whether it is poorly determined. Returns the
// focal length's profile when the estimate lies outside its range, to adjust again from its best.
std::optional<metric::FocalProfile> MeasureFocalSigma(MetricReconstruction& result,
                                                      metric::Adjustment& adjustment,
                                                      const GatedTracks& tracks, cv::Size picture,
                                                      cv::Point2d centre, double side,
                                                      double principalPointSigma, double noiseSigma,
                                                      const MetricRefinementOptions& options)
{
    const ViewPixels& pixels = tracks.Pixels;
    const cv::Point2d principal = result.PrincipalPoint;
    // A principal point held at the centre may lie anywhere a cropped picture puts it, beyond the
    // range of a centred lens that its estimate's prior holds: the sigma of a focal length found
    // with it held counts twice that range (+-10 % of the side), or a point 40 px off a 640-pixel
    // picture's centre (6 %) leaves a bias that the sigma misses in a third of synthetic draws.
    const bool held = principal == centre;
    // The separation's two fits and the covariance read the same solution and nothing of each
    // other: the fits run on a thread of their own meanwhile.
    auto separation =
        std::async(std::launch::async,
                   [&] { return metric::PerspectiveSeparation(adjustment, pixels, principal); });
    const metric::FocalUncertainty uncertainty = metric::FocalDeviation(
        adjustment, pixels, principal, centre, options.EstimateRadial,
        (held ? 2 : 1) * principalPointSigma, options.LossSigmas * noiseSigma);
    result.SigmaParts = {uncertainty.Noise, uncertainty.FromPrincipalPoint, uncertainty.Systematic,
                         uncertainty.SmoothBias, separation.get()};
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
    result.FocalSigmaBelow = result.FocalSigmaAbove = result.FocalSigma;
    std::optional<metric::FocalProfile> restart;
    if (noisy)
    {
        // Far from the covariance's parabola the likelihood of the focal length is flat on one
        // side: its profile over all the two-view tracks gives the honest range.
        const metric::FocalProfile profile = metric::FocalProfileRange(
            result.Focal, side, tracks.TwoView.Fundamentals[2], pixels, tracks.TwoView.Tracks,
            principal, tracks.TwoViewSigma, options.LossSigmas * tracks.TwoViewSigma);
        // An estimate outside its own profile's range is not the least cost the tracks allow but
        // a minimum the adjustment ran into: on 11-degree fields from 120 tracks, a third of the
        // draws collapsed towards a fish-eye focal length (1-240 px for a true 3324), 3000-4000
        // above the profile's least, which lay near the true focal length.
        if (profile.EstimateRise > metric::ProfileChiSquareRise)
            restart = profile;
        if (profile.Low <= 0 || !std::isfinite(profile.High))
            result.FocalSigma = std::numeric_limits<double>::quiet_NaN();
        else
            result.FocalSigma = std::max({result.FocalSigma, (result.Focal - profile.Low) / 3,
                                          (profile.High - result.Focal) / 3});
        result.FocalSigmaBelow = result.FocalSigmaAbove = result.FocalSigma;
    }
    const double linear = uncertainty.FocalSigma();
    if (!result.FocalPoorlyDetermined || !std::isfinite(linear) || !(uncertainty.Curvature > 0))
        return restart;
    // Where the views come near affine cameras the cost is not the covariance's parabola (flat
    // towards the affine limit, or steeper on one side): each side of the sigma is where the
    // cost's profile rises by as many sigmas as the linear sigma is of the covariance's own
    // (linear / curvature), the systematic and principal point parts counted as that many more
    // sigmas of the same valley. The covariance's curvature is that of the weighted normal
    // equations, which leave out the loss's bending: where the robust cost is flatter than they
    // say (on 60-degree fields by 15-20 % in sigma) the sides are wider by as much, and without a
    // loss they are the linear sigma (see the ProfileSides test). One number for both sides is
    // the wider; undetermined when the profile stays flat to the affine limit.
    const auto [below, above] = metric::ProfileSides(
        adjustment, pixels, principal, options.LossSigmas * noiseSigma, uncertainty.Variance,
        linear / uncertainty.Curvature, linear, MinimumKnownFocal(picture));
    if (below > 0 && above > 0)
    {
        result.FocalSigmaBelow = below;
        result.FocalSigmaAbove = above;
        result.FocalSigma = std::isfinite(above) ? std::max(below, above)
                                                 : std::numeric_limits<double>::quiet_NaN();
    }
    return restart;
}

} // namespace

MetricRefinementOutcome RefineMetric(const cv::Mat& measured, cv::Size imageSize,
                                     const MetricRefinementOptions& options)
{
    GatedTracks tracks;
    if (metric::Refusal why = GateTracks(measured, imageSize, options, tracks))
        return Refused(*why);
    std::optional<metric::Adjustment> adjustment;
    double noiseSigma = 0;
    if (metric::Refusal why = AdjustCameras(tracks, imageSize, options, adjustment, noiseSigma))
        return Refused(*why);
    const cv::Point2d centre(imageSize.width / 2.0, imageSize.height / 2.0);
    const double side = std::max(imageSize.width, imageSize.height);
    const double principalPointSigma = metric::PrincipalPointShare * side;
    cv::Point2d principal;
    if (metric::Refusal why =
            PlacePrincipalPoint(*adjustment, tracks.Pixels, centre, principalPointSigma, noiseSigma,
                                options, principal))
        return Refused(*why);
    MetricReconstruction result =
        Reconstruction(*adjustment, tracks.Pixels, principal, tracks.Order);
    if (metric::Refusal why = CheckFit(result, measured.cols, tracks.TwoViewSigma, options))
        return Refused(*why);
    result.FocalGiven = options.KnownFocal > 0;
    if (result.FocalGiven)
        return {result, ""};
    const std::optional<metric::FocalProfile> profile =
        MeasureFocalSigma(result, *adjustment, tracks, imageSize, centre, side, principalPointSigma,
                          noiseSigma, options);
    // Adjusted again from the profile's best focal length (once: a start given is not searched
    // again), the result is taken when it lands within that profile's range.
    if (profile && options.StartFocal == 0)
    {
        MetricRefinementOptions restart = options;
        restart.StartFocal = profile->Best;
        MetricRefinementOutcome again = RefineMetric(measured, imageSize, restart);
        if (again.Result && again.Result->Focal >= profile->Low &&
            again.Result->Focal <= profile->High)
            return again;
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
