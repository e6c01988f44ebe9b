#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <string>
#include <vector>

namespace vistrel
{

struct MetricRefinementOptions;

// The pieces of the metric refinement: the adjusted cameras and points, the bundle adjustment
// and its outlier rounds.
namespace metric
{

inline constexpr int Views = 3;
inline constexpr int MinimumInliers = 8;

// The pixel of every track in each view.
using ViewPixels = std::array<std::vector<cv::Point2d>, Views>;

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
    bool FocalHeld = false; // a known focal length: no adjustment changes it
};

// How far one adjustment goes. A profile holds the focal length and takes a few steps, enough to
// compare focal lengths; the coarse fit comes near enough to tell the outliers; the polish goes
// to the end.
enum class Fit
{
    Profile,
    Coarse,
    Polish
};

void SetRotation(std::array<double, 4>& quaternion, const cv::Mat& R);
cv::Matx33d RotationMatrix(const std::array<double, 4>& quaternion);

// How far the adjusted point of track i projects from where view v saw it, in pixels.
cv::Vec2d Residual(const Adjustment& a, const ViewPixels& pixels, cv::Point2d c, int v,
                   std::size_t i);

// Sigma of Gaussian noise from absolute errors, whatever share of outliers is among them: 1.4826
// times their median. It is held at 0.01 pixel or more, so exact tracks do not make every solver
// residue an outlier.
double RobustSigma(std::vector<double> errors);

bool Finite(const Adjustment& a);

// Bundle adjustment of everything but the pose of view 0; the translation of view 2 keeps unit
// length, which fixes the scale. Returns the final cost.
double Adjust(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double lossScale,
              bool estimateRadial, Fit fit);

// The standard deviation of the adjusted focal length in pixels, from the covariance of the
// adjustment at its solution scaled by the residuals' variance per degree of freedom; NaN when
// the covariance cannot be computed (the focal length is not determined at all).
double FocalDeviation(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, bool estimateRadial);

// From a metric start: poses and points settle with the focal length held, then the outlier
// rounds of the options adjust the tracks that fit. Returns why it failed, or nothing.
std::string AdjustInRounds(Adjustment& a, const ViewPixels& pixels, cv::Point2d c,
                           double twoViewSigma, const MetricRefinementOptions& options);

} // namespace metric

} // namespace vistrel
