// SPDX-License-Identifier: BSD-3-Clause
#include "TwoViewGate.h"

#include "MetricRefinement.h"
#include "TrackReading.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <string>

namespace vistrel::metric
{

namespace
{

// The robust estimates leave one pair in ten thousand without an all-inlier sample of seven
// tracks, and 10000 draws reach that confidence down to 37 % of inliers among the tracks.
constexpr double TwoViewConfidence = 0.9999;
constexpr int TwoViewDraws = 10000;

// The squared Sampson distance of a track's pixels p1, p2 from the fundamental matrix f, in
// pixels squared.
double SquaredSampsonDistance(const cv::Matx33d& f, cv::Point2f p1, cv::Point2f p2)
{
    const cv::Vec3d x1(p1.x, p1.y, 1);
    const cv::Vec3d x2(p2.x, p2.y, 1);
    const cv::Vec3d l2 = f * x1, l1 = f.t() * x2;
    const double e = x2.dot(l2);
    return e * e / (l2[0] * l2[0] + l2[1] * l2[1] + l1[0] * l1[0] + l1[1] * l1[1]);
}

// Robust two-view geometry; a track stays when it is an inlier of every pair. Returns why there
// is none, or nothing.
Refusal FindTwoViewGeometry(const ViewPixels& pixels, double threshold, TwoViewGeometry& geometry)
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
        estimates[i] =
            std::async(std::launch::async,
                       [&pa = pairs[i][0], &pb = pairs[i][1], threshold]
                       {
                           return cv::findFundamentalMat(pa, pb, cv::USAC_MAGSAC, threshold,
                                                         TwoViewConfidence, TwoViewDraws);
                       });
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
                const double sampson = SquaredSampsonDistance(f, pa[static_cast<std::size_t>(k)],
                                                              pb[static_cast<std::size_t>(k)]);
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
    return std::nullopt;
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

} // namespace

Refusal TwoViewGate(const ViewPixels& pixels, const MetricRefinementOptions& options,
                    TwoViewGeometry& geometry, double& gate)
{
    gate = options.InlierThreshold;
    if (Refusal why = FindTwoViewGeometry(pixels, gate, geometry))
        return why;
    const double wider =
        std::sqrt(2.0) * options.OutlierSigmas * metric::RobustSigma(geometry.InlierDistances);
    if (!(wider > gate) || !std::isfinite(wider))
        return std::nullopt;
    gate = wider;
    geometry = {};
    return FindTwoViewGeometry(pixels, gate, geometry);
}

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

Refusal PairsDisagree(const TwoViewGeometry& twoView, double agreement)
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
    return std::nullopt;
}

} // namespace vistrel::metric
