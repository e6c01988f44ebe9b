// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "BundleAdjustment.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace vistrel
{

// The focal lengths searched, in multiples of the picture's longer side: a quarter of it is a
// field of 126 degrees across, past any lens this camera model describes; 8 times is 7 degrees,
// beyond the narrow 11-degree fields (5.2 times) the refinement is asked to calibrate.
inline constexpr double ShortestFocalSides = 0.25;
inline constexpr double LongestFocalSides = 8;

// How far K^T F K is from an essential matrix for K = (focal, 0, cx; 0, focal, cy; 0, 0, 1):
// (s1 - s2) / s1 of its two largest singular values, 0 for an exact one.
double EssentialDefect(const cv::Matx33d& F, double focal, cv::Point2d principalPoint);
// The focal length in [low, high] that makes the fundamental matrices most nearly essential
// (sum of their squared defects): a log-spaced scan, then a golden-section polish.
double FocalFromFundamentals(const std::vector<cv::Matx33d>& fundamentals,
                             cv::Point2d principalPoint, double low, double high);

namespace metric
{

cv::Matx33d Intrinsics(double focal, cv::Point2d c);
// The points of the given numbers, in their order.
std::vector<cv::Point2d> Select(const std::vector<cv::Point2d>& points,
                                const std::vector<int>& indices);

// The profiles compare costs whose differences that matter are a few sigma squared against a
// cost of about one sigma squared per residual, parts in a thousand: converged to a part in a
// million of the cost they compare soundly, where the finer default creeps along the valley of
// a wrong focal length for hundreds of iterations.
inline constexpr FitSettings ProfileSettings{.MaxIterations = 10000,
                                             .FunctionTolerance = 1e-6,
                                             .ParameterTolerance = 1e-8,
                                             .GradientTolerance = 1e-10};

// The metric start of the adjustment from the fundamental matrix F02 of views 0 and 2, for the
// best of the focal length estimate and a range of guesses over the picture's longer side (their
// short adjustments' loss at lossScale); nothing when none of them gives a start. A known
// focal length is the estimate alone, held in every later adjustment.
std::optional<Adjustment> ProfiledStart(double estimate, double side, const cv::Matx33d& F02,
                                        const ViewPixels& pixels, const std::vector<int>& tracks,
                                        cv::Point2d c, double lossScale, bool known = false);

// The focal lengths on a log-spaced range from a quarter to eight times the picture's longer
// side whose profile (each held while a short adjustment of all the tracks fits the rest) lies
// within chi2 = 9, three sigma, of the best, with tracking noise sigma: the honest range of
// the focal length where the likelihood is far from the covariance's parabola. An end of the
// range that is reached is open: infinity or zero. Best is the focal length of the least
// chi-square and EstimateRise how far the estimate's own lies above it.
struct FocalProfile
{
    double Low = 0, High = 0;
    double Best = 0, EstimateRise = 0;
};
FocalProfile FocalProfileRange(double estimate, double side, const cv::Matx33d& F02,
                               const ViewPixels& pixels, const std::vector<int>& tracks,
                               cv::Point2d c, double sigma, double lossScale);

// The rise of chi-square over its least that bounds the profile's range: 9, three sigma for one
// parameter.
inline constexpr double ProfileChiSquareRise = 9;

// The solution seen by cameras that step back along their axes as far as they zoom in: the focal
// length `factor` times the solution's and held, each view moved back by (factor - 1) times its
// mean depth, so every point at its mean depth projects where it did.
Adjustment DollyZoom(const Adjustment& solution, double factor);

// How far the tracks must move, rms over every coordinate in pixels, for cameras near the affine
// limit to explain them: the least-squares fit with the focal length held at AffineFocalFactor
// times the solution's (from the solution seen by cameras that step back as far as they zoom in)
// against the solution's own, both in plain least squares. Near zero the views do not tell
// perspective from affine, and a coherent error of the tracks of that size can move the focal
// length anywhere; NaN when the fit near the limit does not converge.
double PerspectiveSeparation(const Adjustment& solution, const ViewPixels& pixels, cv::Point2d c);

// The least cost of the kept tracks (Cauchy loss of lossScale) with the focal length held at
// `factor` times the solution's, from its dolly zoom (anchored points); NaN when that fit does
// not converge or loses a track.
double HeldFocalCost(const Adjustment& solution, const ViewPixels& pixels, cv::Point2d c,
                     double factor, double lossScale);

// How far below and above the solution's focal length its profile (HeldFocalCost, in chi-square:
// twice the cost over the residuals' variance) rises by sigmas^2 over its least: the sides of the
// focal length's sigma where the cost is not the covariance's parabola (at which they are
// linearSigma, sigmas times the profile's own curvature sigma). The side above is infinite when
// the profile stays below at AffineFocalFactor times the focal length, the one below reaches at
// most down to `shortest`; NaN when the solution's own held fit fails.
std::pair<double, double> ProfileSides(const Adjustment& solution, const ViewPixels& pixels,
                                       cv::Point2d c, double lossScale, double variance,
                                       double sigmas, double linearSigma, double shortest);

// The focal length's factor that stands for the affine limit: 20 times the focal length leaves
// a twentieth of the perspective (a ratio of depth range to distance 20 times smaller).
inline constexpr double AffineFocalFactor = 20;

} // namespace metric

} // namespace vistrel
