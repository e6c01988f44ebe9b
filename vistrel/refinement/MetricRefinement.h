// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "FocalSearch.h"
#include "vistrel/geometry/PointSeries.h"

#include "platform/LogLines.h"

#include <opencv2/core.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vistrel
{

// A metric reconstruction of three views from their point tracks, beside the linear
// self-calibration: robust two-view geometry, one focal length shared by the views (square
// pixels, no skew, principal point at the image centre unless the views determine it), a metric
// start from the essential matrix and a bundle adjustment.

struct MetricRefinementOptions
{
    // The robust two-view estimates' gate, in pixels, at least InlierThreshold: on sharp pictures
    // (tracks to a tenth of a pixel) 2 pixels is far past any track the outlier rounds keep, so
    // only the noise of softer or larger pictures widens it (see TwoViewGate).
    double InlierThreshold = 2.0;
    // The tracking noise sigma, first from the inliers' two-view distances, then from the
    // converged residuals (either from its median), scales the adjustments' Cauchy loss to
    // LossSigmas sigma. Each outlier round drops the tracks off by more than OutlierSigmas sigma
    // in some view and converges again, until a round drops nothing (at most Rounds rounds: each
    // drops a few per cent of the tracks, if any).
    int Rounds = 10;
    double OutlierSigmas = 6;
    double LossSigmas = 2;
    bool EstimateRadial = false; // one radial coefficient k1 shared by the views
    // Where the views determine the principal point (its sigma below half its prior's), the last
    // adjustment frees it under its prior (PrincipalPointShare of the longer side about the
    // centre), with a known focal length too; otherwise it stays at the centre.
    bool EstimatePrincipalPoint = true;
    double KnownFocal = 0; // pixels, held fixed when above 0; 0: estimated
    double StartFocal = 0; // pixels, a guess the adjustment starts from instead of the search
    // A result must rest on at least MinimumTracks tracks and MinimumTrackShare of those given;
    // every pair must share at least MinimumPairAgreement of the best pair's two-view inliers.
    int MinimumTracks = 30;
    double MinimumTrackShare = 0.1;
    double MinimumPairAgreement = 1.0 / 3;
    // The largest coherent error of the tracks over a picture, in pixels, that no residual shows
    // (the fit absorbs it): 0.04 pixel shifted the focal length of a real 11-degree triplet by
    // 30 %; the synthetic populations draw 0.02-0.05.
    double CoherentBias = 0.05;
    // The focal length is poorly determined when the views come so near affine cameras that such
    // an error could move the perspective strength 1 / focal by a quarter: the tracks move by less
    // than AffineSeparationBiases times it, rms, between the solution and the best cameras near
    // the affine limit (PerspectiveSeparation), and along that path an error of b pixels moves
    // 1 / focal by b / separation of its whole. Synthetic scenes of known field place the
    // resulting 0.2 pixel (docs/metric-refinement.md): 11-degree fields turning by 2.5 degrees
    // separate by 0.10-0.16 pixel, 30-degree ones by 0.7-1.0, 60-degree ones by 1.9-5.
    double AffineSeparationBiases = 4;
};

// The parts of the focal length's sigma, in pixels, that add in quadrature to FocalSigma (where
// the focal length is well determined; its sides otherwise start from it): the tracking noise with
// the principal point held, what the principal point's uncertainty adds, and what a smooth
// systematic error of the size the residuals show adds.
struct FocalSigmaParts
{
    double Noise = 0;
    double PrincipalPoint = 0;
    double Systematic = 0;
    double SmoothBias = 0; // the systematic error's size, pixels rms per view and coordinate
    // How far the tracks move between the solution and the best near-affine cameras, pixels rms.
    double PerspectiveSeparation = 0;
};

// The world frame is that of view 0; the scale puts the centre of view 2 at distance 1.
struct MetricReconstruction
{
    double Focal = 0; // pixels
    double Radial = 0;
    cv::Point2d PrincipalPoint;
    std::array<cv::Matx33d, 3> Rotations;
    std::array<cv::Vec3d, 3> Translations;
    std::vector<int> Tracks;       // the correspondence numbers kept, ascending
    std::vector<cv::Vec3d> Points; // one per kept track
    // One per kept track: where each view saw it, the pixels the adjustment fitted.
    std::vector<std::array<cv::Point2d, 3>> Observations;
    double MeanReprojectionError = 0; // pixels, over every view of the kept tracks
    int TrackCount = 0;               // correspondences given
    // The focal length's standard deviation in pixels: the parts below in quadrature; when poorly
    // determined, the wider of its two sides below, read off the cost's profile; 0 for a given
    // one, NaN when the views do not determine it. Checked for calibration over populations of
    // synthetic scenes.
    double FocalSigma = 0;
    // The sides of that sigma, towards shorter and longer focal lengths: equal to it where the
    // cost is the covariance's parabola; where the focal length is poorly determined, read off
    // the cost's profile (infinite above when it stays flat to the affine limit).
    double FocalSigmaBelow = 0;
    double FocalSigmaAbove = 0;
    FocalSigmaParts SigmaParts;
    bool FocalGiven = false;
    // The views come so near affine cameras that the tracker's bias could move the focal length
    // by a third (see AffineSeparationBiases), or it is undetermined.
    bool FocalPoorlyDetermined = false;

    cv::Matx33d K() const;
    // The rotation from view a's frame to view b's: R_b R_a^T.
    cv::Matx33d RelativeRotation(int a, int b) const;
};

// Either a reconstruction or the one line that says why there is none.
struct MetricRefinementOutcome
{
    std::optional<MetricReconstruction> Result;
    std::string Refusal;
};

// The largest known focal length: a million pixels is a field of view of 0.04 degrees across a
// 640-pixel picture, far narrower than any lens that three views could calibrate.
inline constexpr double MaxKnownFocal = 1e6;

// The shortest focal length three views of this size can have: one that puts the picture's
// diagonal at 170 degrees of view. Shorter ones belong to fish-eye lenses, which this camera
// model (a pinhole with at most one radial coefficient) does not describe.
double MinimumKnownFocal(cv::Size picture);

// A known focal length as typed, in pixels: 0 for an empty or blank text (estimate it); raises
// platform::PlatformError naming `what` for anything but a number in (0, MaxKnownFocal], or below
// the minimum of a picture of the given size (when it is not empty).
double KnownFocalFromText(const std::string& text, const std::string& what, cv::Size picture = {});

// measured: 9 x N, rows x, y, 1 of view v in rows 3v to 3v+2 (the calibration's measured points).
MetricRefinementOutcome RefineMetric(const cv::Mat& measured, cv::Size imageSize,
                                     const MetricRefinementOptions& options = {});

inline constexpr const char* PoorFocalWarning =
    "Warning: the focal length is poorly determined by these views, give it with --focal";

// The titled block of the log: inliers, focal length, its sigma and warning, K and R|t of every
// view, the mean reprojection error; or the refusal line.
void LogMetricRefinement(platform::LogLines& log, const MetricRefinementOutcome& outcome);

// Replots the series with the refined points (labelled with their correspondence numbers, red);
// with no reconstruction it is only cleared and titled.
void PlotRefinedPoints(PointSeries& series, const std::optional<MetricReconstruction>& result);
inline constexpr const char* RefinedPlotTitle = "Metric Reconstruction (bundle adjusted)";

} // namespace vistrel
