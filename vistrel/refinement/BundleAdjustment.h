// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <limits>
#include <optional>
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

// Why a step of the refinement found no result, in one line; nothing when it found one.
using Refusal = std::optional<std::string>;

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

// Which parameters an adjustment moves: a profile holds the focal length (it compares focal
// lengths), a full fit frees it. Either runs to the solver's own convergence.
enum class Fit
{
    Profile,
    Full
};

// The solver's settings of every adjustment. A fit stops once a step changes the cost by less
// than a part in 1e7 (for a few thousand residuals, a chi-square of under 1e-3, far below the 1
// of one sigma) or the parameters by less than a part in 1e10. The iteration cap only guards
// against a fit that never settles: a converged fit of a few thousand tracks takes tens of
// iterations, a narrow field's too since a free focal length takes the points anchored in view
// 0 (in world points such a fit crept along the valley in which focal length and depth trade
// off, once for about 1700 on a synthetic 11-degree scene); a fit that reaches it is reported as
// not converged, not taken as a result.
// Who takes the steps of a fit whose camera blocks all have three degrees of freedom (the radial
// coefficient held): our own solver (ThreeViewSolver.h), or Ceres' general one, which every other
// fit takes and which is kept to compare with.
enum class Stepper
{
    Own,
    Ceres
};

struct FitSettings
{
    int MaxIterations = 10000;
    double FunctionTolerance = 1e-7;
    double ParameterTolerance = 1e-10;
    double GradientTolerance = 1e-12;
    Stepper Steps = Stepper::Own;
    // A profile's points anchored in view 0 as a full fit's always are (see Adjust), for a
    // profile whose start is far from its minimum: the fit from the dolly zoom to the affine
    // limit took 65 iterations so on the temple sample, 213 in world points, and ended lower.
    // The start's profiles keep world points, which their comparison was measured on.
    bool AnchoredProfile = false;
};

// The end of one adjustment: its final cost, and whether the solver converged.
struct FitResult
{
    double Cost = 0;
    bool Converged = false;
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

// Bundle adjustment of everything but the pose of view 0 (and the focal length for a profile);
// the translation of view 2 keeps unit length, which fixes the scale. The principal point c is
// held.
FitResult Adjust(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double lossScale,
                 bool estimateRadial, Fit fit, const FitSettings& settings = {});

// The principal point's prior standard deviation, as a share of the picture's longer side: a
// lens centred on its sensor within +-5 % of the side (a cropped picture included), uniformly
// anywhere in that range, has a standard deviation of 10 % / sqrt(12), about 2.9 %.
inline constexpr double PrincipalPointShare = 0.1 / 3.4641016151377544;

// The focal length's standard deviations in pixels at the adjustment's solution, in parts that
// add in quadrature: FocalSigma() is the whole.
struct FocalUncertainty
{
    // From the tracking noise with the principal point held: the covariance of plain least
    // squares, scaled by the residuals' variance per degree of freedom. NaN when the views do not
    // determine it at all.
    double Noise = 0;
    // What the principal point's uncertainty adds (free under its prior, it moves the focal
    // length with it).
    double FromPrincipalPoint = 0;
    // What a smooth systematic error of the tracks adds: a random field over each view and
    // coordinate (the polynomials of SmoothBiasDegree over the picture), of the size the
    // residuals show, propagated through the fit (see SmoothBiasField in the source).
    double Systematic = 0;
    // That field's size, rms over the picture per view and coordinate, in pixels.
    double SmoothBias = 0;
    // The principal point's standard deviation along its worse determined direction, in pixels,
    // from the same covariance: the prior's sigma where the views say nothing of it.
    double PrincipalPoint = std::numeric_limits<double>::quiet_NaN();
    // The robust cost's own sigma of the focal length with the principal point held (its
    // curvature, without the sandwich), and the residuals' variance that scales it, for reading
    // the cost's profile in sigmas.
    double Curvature = 0;
    double Variance = 0;

    double FocalSigma() const;
};

// principal: the principal point of the solution; centre and principalPointSigma (pixels): its
// prior in the covariance (the centre is the picture's, which sets the bias field's extent).
// With the focal length held, or principalPointOnly, only PrincipalPoint is given. lossScale: the
// robust fit's Cauchy scale, whose weights the covariance takes; 0 for plain least squares.
FocalUncertainty FocalDeviation(Adjustment& a, const ViewPixels& pixels, cv::Point2d principal,
                                cv::Point2d centre, bool estimateRadial, double principalPointSigma,
                                double lossScale, bool principalPointOnly = false);

// From a metric start: poses and points settle with the focal length held, everything converges
// with the focal length free, and only then the outlier rounds of the options drop the tracks
// that the converged cameras do not explain and adjust again to convergence. noiseSigma gets the
// noise sigma the rounds held. Returns why it failed, or nothing.
Refusal AdjustInRounds(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double twoViewSigma,
                       const MetricRefinementOptions& options, double& noiseSigma);

// Everything free (the focal length unless held) to convergence, and the principal point under
// its prior about c: a residual of `weight` per pixel of offset, outside the loss (the noise sigma
// per prior sigma: the same units as the reprojection residuals). `principal` starts at c and
// gets the result. Whether it converged. With the radial coefficient held and the focal length
// free our solver takes the steps (unless `steps` says Ceres), else Ceres' general one.
bool AdjustPrincipalPoint(Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double lossScale,
                          bool estimateRadial, double weight, cv::Point2d& principal,
                          Stepper steps = Stepper::Own);

} // namespace metric

} // namespace vistrel
