// SPDX-License-Identifier: BSD-3-Clause
#include "AffinePatchFit.h"

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace vistrel
{

namespace
{

constexpr int Side = 2 * AffinePatchRadius + 1;
constexpr int PatchPixels = Side * Side;

// A fit has converged when its last step moves no pixel of the patch by more than this: a tenth
// of the 0.1 pixel that places a good track, so the step left over is lost in the noise.
constexpr double StepTolerance = 0.01;
// The fit starts within a pixel or two of its solution (the tracker's position); Gauss-Newton
// there needs a handful of steps, and one that has not settled in this many is cycling.
constexpr int MaxSteps = 30;
// An aligned patch whose zero-mean correlation r with the original is below this is not the
// same texture: at 0.9 the share of the patch's variance that the warp, gain and offset leave
// unexplained (1 - r^2) is 19 %, several times what the 8-bit noise and the interpolation leave
// on a textured corner; more is left where the patch spans an occluding edge, a highlight or
// another surface, whose pixels do not follow one warp.
constexpr double MinCorrelation = 0.9;
// A warp that halves or doubles the patch, or squeezes one direction so, is not a view of the
// same surface a few per cent farther away: the fit has collapsed onto a blob or an edge.
constexpr double MinStretch = 0.5, MaxStretch = 2;

bool Inside(const cv::Mat& image, double x, double y)
{
    return x >= 0 && y >= 0 && x < image.cols - 1 && y < image.rows - 1;
}

// Bilinear sample of a CV_8U picture at a point Inside it.
double Sample(const cv::Mat& image, double x, double y)
{
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const double fx = x - x0, fy = y - y0;
    const unsigned char* row = image.ptr<unsigned char>(y0) + x0;
    const unsigned char* next = row + image.step[0];
    return (1 - fy) * ((1 - fx) * row[0] + fx * row[1]) + fy * ((1 - fx) * next[0] + fx * next[1]);
}

using Vec6 = cv::Vec<double, 6>;

// Image 1's patch and what the inverse-compositional fit needs of it: the steepest-descent
// images with the gain (the patch itself) and the offset (a constant) projected out, so the fit
// is blind to a change of brightness and contrast, and the inverse of their Gauss-Newton matrix.
struct Template
{
    std::vector<double> Pixels;
    std::vector<Vec6> Descent;
    cv::Matx<double, 6, 6> InverseHessian;
};

std::optional<Template> MakeTemplate(const cv::Mat& image, cv::Point2d at)
{
    const int r = AffinePatchRadius + 1; // one pixel more for the gradients
    if (!Inside(image, at.x - r, at.y - r) || !Inside(image, at.x + r, at.y + r))
        return std::nullopt;
    const int wide = 2 * r + 1;
    std::vector<double> s(static_cast<std::size_t>(wide * wide));
    for (int j = 0; j < wide; ++j)
        for (int i = 0; i < wide; ++i)
            s[static_cast<std::size_t>(j * wide + i)] = Sample(image, at.x + i - r, at.y + j - r);
    const auto at_ = [&](int i, int j)
    { return s[static_cast<std::size_t>((j + r) * wide + i + r)]; };

    Template t;
    t.Pixels.reserve(PatchPixels);
    t.Descent.reserve(PatchPixels);
    double mean = 0;
    for (int y = -AffinePatchRadius; y <= AffinePatchRadius; ++y)
        for (int x = -AffinePatchRadius; x <= AffinePatchRadius; ++x)
        {
            const double gx = (at_(x + 1, y) - at_(x - 1, y)) / 2;
            const double gy = (at_(x, y + 1) - at_(x, y - 1)) / 2;
            t.Pixels.push_back(at_(x, y));
            t.Descent.push_back(Vec6(gx * x, gx * y, gy * x, gy * y, gx, gy));
            mean += at_(x, y);
        }
    mean /= PatchPixels;
    // An orthonormal basis of the brightness changes: the constant and the zero-mean patch.
    double spread = 0;
    for (const double p : t.Pixels)
        spread += (p - mean) * (p - mean);
    if (!(spread > 0))
        return std::nullopt;
    const double unit = 1 / std::sqrt(double(PatchPixels)), norm = 1 / std::sqrt(spread);
    Vec6 onConstant, onPatch;
    for (std::size_t k = 0; k < t.Pixels.size(); ++k)
    {
        onConstant += t.Descent[k] * unit;
        onPatch += t.Descent[k] * ((t.Pixels[k] - mean) * norm);
    }
    cv::Matx<double, 6, 6> hessian;
    for (std::size_t k = 0; k < t.Pixels.size(); ++k)
    {
        Vec6& g = t.Descent[k];
        g -= onConstant * unit + onPatch * ((t.Pixels[k] - mean) * norm);
        for (int i = 0; i < 6; ++i)
            for (int j = i; j < 6; ++j)
                hessian(i, j) += g[i] * g[j];
    }
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < i; ++j)
            hessian(i, j) = hessian(j, i);
    // A patch without texture in some direction of the warp (an edge, a flat patch) leaves the
    // matrix singular: the fit would wander along it.
    bool positive = false;
    t.InverseHessian = hessian.inv(cv::DECOMP_CHOLESKY, &positive);
    if (!positive)
        return std::nullopt;
    return t;
}

// The correlation of the template with its aligned copy.
double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    double ma = 0, mb = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
    {
        ma += a[k];
        mb += b[k];
    }
    ma /= double(a.size());
    mb /= double(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
    {
        ab += (a[k] - ma) * (b[k] - mb);
        aa += (a[k] - ma) * (a[k] - ma);
        bb += (b[k] - mb) * (b[k] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

bool PlausibleStretch(const cv::Matx23d& warp)
{
    const cv::Matx22d linear(warp(0, 0), warp(0, 1), warp(1, 0), warp(1, 1));
    cv::Matx21d stretch;
    cv::SVD::compute(linear, stretch, cv::SVD::NO_UV);
    return stretch(1) >= MinStretch && stretch(0) <= MaxStretch;
}

// The patch fitted into `to`: warp maps patch offsets (x, y relative to the patch's centre) to
// pixels of `to`, x' = A (x, y) + t, started from `start` (the tracked position in t, a guess of
// the linear part in A). Inverse-compositional Gauss-Newton over the six parameters. Nothing when
// the patch leaves the picture, the fit does not converge or collapses, or the aligned patch does
// not correlate with the original.
std::optional<cv::Matx23d> FitPatch(const Template& patch, const cv::Mat& to,
                                    const cv::Matx23d& start)
{
    cv::Matx23d warp = start;
    std::vector<double> warped(PatchPixels);
    for (int step = 0; step < MaxSteps; ++step)
    {
        // The warped patch is a parallelogram: inside the picture when its corners are.
        constexpr int r = AffinePatchRadius;
        for (const auto& [x, y] : {std::pair{-r, -r}, {r, -r}, {-r, r}, {r, r}})
            if (!Inside(to, warp(0, 0) * x + warp(0, 1) * y + warp(0, 2),
                        warp(1, 0) * x + warp(1, 1) * y + warp(1, 2)))
                return std::nullopt;
        std::array<double, 6> sum{};
        std::size_t k = 0;
        for (int y = -r; y <= r; ++y)
        {
            double u = warp(0, 0) * -r + warp(0, 1) * y + warp(0, 2);
            double v = warp(1, 0) * -r + warp(1, 1) * y + warp(1, 2);
            for (int x = -r; x <= r; ++x, ++k, u += warp(0, 0), v += warp(1, 0))
            {
                warped[k] = Sample(to, u, v);
                const double e = warped[k] - patch.Pixels[k];
                const Vec6& g = patch.Descent[k];
                for (int i = 0; i < 6; ++i)
                    sum[std::size_t(i)] += g[i] * e;
            }
        }
        const Vec6 b(sum.data());
        const Vec6 d = patch.InverseHessian * b;
        // W <- W o D^-1, D the step's warp (I + [d0 d1; d2 d3], (d4, d5)).
        const cv::Matx22d m(1 + d[0], d[1], d[2], 1 + d[3]);
        const cv::Matx22d mi = m.inv();
        const cv::Matx22d a(warp(0, 0), warp(0, 1), warp(1, 0), warp(1, 1));
        const cv::Matx22d am = a * mi;
        const cv::Vec2d shift = -(am * cv::Vec2d(d[4], d[5]));
        warp = cv::Matx23d(am(0, 0), am(0, 1), warp(0, 2) + shift[0], am(1, 0), am(1, 1),
                           warp(1, 2) + shift[1]);
        if (!PlausibleStretch(warp))
            return std::nullopt;
        // The farthest any pixel of the patch moved: its translation and its corners' turn.
        const double moved =
            std::hypot(d[4], d[5]) +
            AffinePatchRadius * (std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2]) + std::abs(d[3]));
        if (moved < StepTolerance)
        {
            if (Correlation(patch.Pixels, warped) < MinCorrelation)
                return std::nullopt;
            return warp;
        }
    }
    return std::nullopt;
}

} // namespace

cv::Mat RefineCornerTracks(const cv::Mat& tracks, const std::array<cv::Mat, 3>& grey)
{
    if (tracks.empty())
        return cv::Mat(9, 0, CV_32F);
    CV_Assert(tracks.type() == CV_32F && tracks.rows == 9);
    for (const auto& picture : grey)
        CV_Assert(picture.type() == CV_8UC1);
    // The fit may move a position by up to a quarter of the patch: the tracker's drift under a
    // change of scale is a fraction of that; a fit that goes farther has slid onto other texture.
    constexpr double MaxMove = AffinePatchRadius / 2.0;
    std::vector<std::optional<std::array<cv::Point2d, 2>>> refined(
        static_cast<std::size_t>(tracks.cols));
    const auto refine = [&](int k) -> std::optional<std::array<cv::Point2d, 2>>
    {
        const auto patch = MakeTemplate(grey[0], {tracks.at<float>(0, k), tracks.at<float>(1, k)});
        if (!patch)
            return std::nullopt;
        std::array<cv::Point2d, 2> found;
        cv::Matx23d start(1, 0, 0, 0, 1, 0);
        for (int v = 1; v < 3; ++v)
        {
            const cv::Point2d tracked(tracks.at<float>(3 * v, k), tracks.at<float>(3 * v + 1, k));
            // Each fit starts at the tracked position, view 3's with view 2's linear part too:
            // the scale has changed that way once already.
            start(0, 2) = tracked.x;
            start(1, 2) = tracked.y;
            const auto fit = FitPatch(*patch, grey[static_cast<std::size_t>(v)], start);
            if (!fit)
                return std::nullopt;
            const cv::Point2d at((*fit)(0, 2), (*fit)(1, 2));
            if (cv::norm(at - tracked) > MaxMove)
                return std::nullopt;
            found[static_cast<std::size_t>(v - 1)] = at;
            start = *fit;
        }
        return found;
    };
    cv::parallel_for_(cv::Range(0, tracks.cols),
                      [&](const cv::Range& range)
                      {
                          for (int k = range.start; k < range.end; ++k)
                              refined[static_cast<std::size_t>(k)] = refine(k);
                      });
    cv::Mat kept(9, 0, CV_32F);
    std::vector<cv::Mat> columns;
    for (int k = 0; k < tracks.cols; ++k)
    {
        const auto& r = refined[static_cast<std::size_t>(k)];
        if (!r)
            continue;
        cv::Mat column = tracks.col(k).clone();
        for (int v = 1; v < 3; ++v)
        {
            column.at<float>(3 * v) = static_cast<float>((*r)[static_cast<std::size_t>(v - 1)].x);
            column.at<float>(3 * v + 1) =
                static_cast<float>((*r)[static_cast<std::size_t>(v - 1)].y);
        }
        columns.push_back(column);
    }
    if (!columns.empty())
        cv::hconcat(columns, kept);
    return kept;
}

} // namespace vistrel
