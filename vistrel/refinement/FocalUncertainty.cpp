// SPDX-License-Identifier: BSD-3-Clause
#include "AdjustmentProblem.h"
#include "BundleAdjustment.h"
#include "CameraCovariance.h"

#include <ceres/ceres.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vistrel::metric
{

double FocalUncertainty::FocalSigma() const
{
    return std::sqrt(Noise * Noise + FromPrincipalPoint * FromPrincipalPoint +
                     Systematic * Systematic);
}

namespace
{

// The smooth bias fields' polynomials: Legendre P_i(x) P_j(y), i + j <= SmoothBiasDegree, over
// the picture scaled to [-1, 1], each of unit mean square over the picture. Degree 3 spans the
// smooth patterns a tracker's error takes over a picture (a scale or shear it misjudges grows
// linearly from the centre, a lens's and a blur's with the square or cube of the distance); the
// constant and linear ones the poses absorb almost whole, so higher degrees add little.
constexpr int SmoothBiasDegree = 3;

double Legendre(int n, double x)
{
    switch (n)
    {
    case 0:
        return 1;
    case 1:
        return x;
    case 2:
        return (3 * x * x - 1) / 2;
    default:
        return (5 * x * x * x - 3 * x) / 2;
    }
}

// The part of the focal length's variance that a smooth systematic error of the tracks adds, and
// that error's size. The model: in each view and coordinate, the tracks are off by a field
// sum_k a_k phi_k over the polynomials phi_k, the a_k independent with one variance tau^2 (a
// realistic error, of no preferred shape, not the worst pattern). A field moves the solution
// (that part is what the focal length suffers, invisible in the residuals) and leaves the rest in
// the residuals: with M the left-overs of the patterns, the residuals' projection on M has the
// expected square tau^2 |M|_F^2 + noise variance * rank M, which gives tau^2; the focal length's
// variance is then tau^2 times the sum of its squared responses to the patterns.
std::pair<double, double> SmoothBiasField(const LinearisedFit& fit, const Adjustment& a,
                                          const ViewPixels& pixels, cv::Point2d c,
                                          cv::Point2d centre, double variance, Eigen::Index focal)
{
    const auto tracks = a.Tracks.size();
    const auto rows = static_cast<Eigen::Index>(2 * Views * tracks);
    Eigen::VectorXd residuals(rows);
    for (std::size_t i = 0; i < tracks; ++i)
        for (int v = 0; v < Views; ++v)
        {
            const cv::Vec2d r = Residual(a, pixels, c, v, i);
            const auto row =
                static_cast<Eigen::Index>(2 * (Views * i + static_cast<std::size_t>(v)));
            residuals[row] = r[0];
            residuals[row + 1] = r[1];
        }
    std::vector<Eigen::VectorXd> leftOvers;
    double focalSquares = 0;
    Eigen::VectorXd pattern = Eigen::VectorXd::Zero(fit.Jacobian.num_rows), leftOver;
    for (int v = 0; v < Views; ++v)
        for (int coordinate = 0; coordinate < 2; ++coordinate)
            for (int i = 0; i <= SmoothBiasDegree; ++i)
                for (int j = 0; i + j <= SmoothBiasDegree; ++j)
                {
                    pattern.setZero();
                    const double norm = std::sqrt((2 * i + 1) * (2 * j + 1));
                    for (std::size_t k = 0; k < tracks; ++k)
                    {
                        const cv::Point2d p = pixels[static_cast<std::size_t>(v)]
                                                    [static_cast<std::size_t>(a.Tracks[k])];
                        pattern[static_cast<Eigen::Index>(
                            2 * (Views * k + static_cast<std::size_t>(v)) +
                            static_cast<std::size_t>(coordinate))] =
                            norm * Legendre(i, (p.x - centre.x) / centre.x) *
                            Legendre(j, (p.y - centre.y) / centre.y);
                    }
                    const Eigen::VectorXd cameras = CameraResponse(fit, pattern, leftOver);
                    focalSquares += cameras[focal] * cameras[focal];
                    leftOvers.push_back(leftOver.head(rows));
                }
    Eigen::MatrixXd M(rows, static_cast<Eigen::Index>(leftOvers.size()));
    for (std::size_t k = 0; k < leftOvers.size(); ++k)
        M.col(static_cast<Eigen::Index>(k)) = leftOvers[k];
    // tau^2 from the directions the residuals show well: a direction the fit absorbs to less than
    // a tenth of a pattern's norm (sqrt of the tracks, each pattern of unit mean square) leaves
    // too little of itself to be measured, and the points' and cameras' own noise swamps it.
    // The left singular directions u_k = M v_k / s_k from the eigenvectors v_k of M^T M (60 x 60)
    // with eigenvalues s_k^2: the projection (u_k . r)^2 = (v_k . M^T r)^2 / s_k^2. The squares
    // lose nothing that matters: the directions kept are within a factor of about 1e4 of the
    // largest, far inside double precision.
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(M.transpose() * M);
    const Eigen::VectorXd squares = eigen.eigenvalues().cwiseMax(0.0);
    const Eigen::VectorXd along = eigen.eigenvectors().transpose() * (M.transpose() * residuals);
    const double visible = 0.01 * static_cast<double>(tracks);
    double seen = 0, shown = 0;
    Eigen::Index rank = 0;
    for (Eigen::Index k = 0; k < squares.size(); ++k)
        if (squares[k] >= visible)
        {
            seen += along[k] * along[k] / squares[k];
            shown += squares[k];
            ++rank;
        }
    const double tau2 = std::max(0.0, (seen - variance * static_cast<double>(rank)) / shown);
    const double perField = static_cast<double>(leftOvers.size()) / (2 * Views);
    return {std::sqrt(tau2 * focalSquares), std::sqrt(tau2 * perField)};
}

} // namespace

FocalUncertainty FocalDeviation(Adjustment& a, const ViewPixels& pixels, cv::Point2d c,
                                cv::Point2d centre, bool estimateRadial, double principalPointSigma,
                                double lossScale, bool principalPointOnly)
{
    constexpr double Undetermined = std::numeric_limits<double>::quiet_NaN();
    const double variance = ResidualVariance(a, pixels, c, estimateRadial);
    if (!(variance > 0))
        return {Undetermined, Undetermined, Undetermined};
    // Plain least squares at the solution (the outliers are gone, the kept tracks all count),
    // the principal point free under its prior: a residual that is the noise's sigma per prior
    // sigma of offset, so the covariance of unit noise scales by the residuals' variance. A held
    // focal length is left out of the blocks, so it stays constant.
    ceres::Problem problem;
    std::array<double, 2> principal = {c.x, c.y};
    BuildProblem(problem, nullptr, a, pixels, c, principal.data(), {.Radial = !estimateRadial});
    AddPrincipalPointPrior(problem, principal.data(), centre,
                           std::sqrt(variance) / principalPointSigma);
    std::vector<double*> points;
    for (auto& X : a.Points)
        points.push_back(X.data());
    std::vector<double*> cameras = {a.Rotation[1].data(), a.Translation[1].data(),
                                    a.Rotation[2].data(), a.Translation[2].data()};
    if (!a.FocalHeld)
        cameras.push_back(&a.Focal);
    if (estimateRadial)
        cameras.push_back(&a.Radial);
    cameras.push_back(principal.data());
    // The robust fit's weights, the Cauchy loss's slope at each error (both coordinates of a
    // view); the prior's two rows count whole.
    LinearisedFit fit;
    const double b = lossScale * lossScale;
    for (std::size_t i = 0; lossScale > 0 && i < a.Tracks.size(); ++i)
        for (int v = 0; v < Views; ++v)
        {
            const cv::Vec2d r = Residual(a, pixels, c, v, i);
            fit.Weights.insert(fit.Weights.end(), 2, 1 / (1 + r.dot(r) / b));
        }
    if (lossScale > 0)
        fit.Weights.insert(fit.Weights.end(), 2, 1.0);
    if (!Linearise(problem, points, cameras, fit))
        return {Undetermined, Undetermined, Undetermined};
    const Eigen::MatrixXd& covariance = fit.Covariance;
    // The focal length and the principal point: the last three tangent coordinates, the radial
    // coefficient (when free) between them.
    const Eigen::Index p = covariance.rows() - 2, f = p - 1 - (estimateRadial ? 1 : 0);
    const Eigen::Matrix2d pp = covariance.block<2, 2>(p, p);
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> axes(pp);
    FocalUncertainty result;
    result.PrincipalPoint = std::sqrt(std::max(axes.eigenvalues().maxCoeff(), 0.0) * variance);
    if (a.FocalHeld || principalPointOnly)
        return result;
    const double ff = covariance(f, f);
    const Eigen::Matrix<double, 1, 2> fp = covariance.block<1, 2>(f, p);
    if (!(ff >= 0))
        return {Undetermined, Undetermined, Undetermined};
    // With the principal point held, the focal length's variance is the conditional one; the
    // robust fit's estimate scatters more than the weighted normal equations say, by the
    // sandwich's factor (about 1.2-1.5 in variance for a Cauchy scale of twice the noise: without
    // it |error| / sigma had a median of 0.89 over synthetic draws, where 0.67 is calibrated).
    const double held = std::clamp(ff - (fp * pp.inverse() * fp.transpose())(0, 0), 0.0, ff);
    const double whole = SandwichVariance(fit, f) * variance;
    result.Noise = std::sqrt(whole * held / ff);
    result.Curvature = std::sqrt(held * variance);
    result.Variance = variance;
    // The prior pulls the principal point towards the centre by A (I - A)^-1 (estimate - centre),
    // A its posterior covariance over the prior's: a share the data alone would not move it, and
    // which the covariance does not count where the true point lies beyond the prior's range.
    // The focal length follows such a shift by its regression on the principal point.
    const Eigen::Matrix2d A = pp * variance / (principalPointSigma * principalPointSigma);
    const Eigen::Vector2d offset(c.x - centre.x, c.y - centre.y);
    const Eigen::Vector2d pull = A * (Eigen::Matrix2d::Identity() - A).inverse() * offset;
    const double pulled = (fp * pp.inverse() * pull)(0, 0);
    result.FromPrincipalPoint = std::sqrt(whole * (ff - held) / ff + pulled * pulled);
    std::tie(result.Systematic, result.SmoothBias) =
        SmoothBiasField(fit, a, pixels, c, centre, variance, f);
    return result;
}

} // namespace vistrel::metric
