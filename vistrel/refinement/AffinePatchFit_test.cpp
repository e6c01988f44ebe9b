// SPDX-License-Identifier: BSD-3-Clause
#include "AffinePatchFit.h"

#include "vistrel/features/Correspondence.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace vistrel
{
namespace
{

// Blurred noise at two scales: texture for the tracker at every pixel.
cv::Mat Texture(cv::Size size, std::uint64_t seed)
{
    cv::RNG rng(seed);
    cv::Mat fine(size, CV_32F), coarse(size / 8, CV_32F);
    rng.fill(fine, cv::RNG::UNIFORM, 0, 255);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(fine, fine, cv::Size(0, 0), 1.5);
    cv::resize(coarse, coarse, size, 0, 0, cv::INTER_CUBIC);
    cv::Mat picture;
    cv::Mat(0.5 * fine + 0.5 * coarse).convertTo(picture, CV_8U);
    return picture;
}

// The corner tracks' two passes of the tracker from points of view 1: 9 x N, x, y, 1 per view.
cv::Mat TrackedThrough(const std::array<cv::Mat, 3>& grey, const std::vector<cv::Point2f>& points)
{
    const int count = int(points.size());
    const auto second = TrackPoints(grey[0], grey[1], points, count);
    const auto third = TrackPoints(grey[1], grey[2], second, count);
    cv::Mat tracks(9, count, CV_32F, cv::Scalar(1));
    for (int k = 0; k < count; ++k)
        for (const auto& [v, p] : {std::pair{0, points[std::size_t(k)]},
                                   {1, second[std::size_t(k)]},
                                   {2, third[std::size_t(k)]}})
        {
            tracks.at<float>(3 * v, k) = p.x;
            tracks.at<float>(3 * v + 1, k) = p.y;
        }
    return tracks;
}

// The median over the tracks of the larger of views 2 and 3's distances from where truth (view,
// view 1's point) puts them.
template <typename Truth> double MedianWorstError(const cv::Mat& tracks, const Truth& truth)
{
    std::vector<double> worst;
    for (int k = 0; k < tracks.cols; ++k)
    {
        const cv::Point2d p(tracks.at<float>(0, k), tracks.at<float>(1, k));
        double w = 0;
        for (int v = 1; v < 3; ++v)
            w = std::max(w, cv::norm(cv::Point2d(tracks.at<float>(3 * v, k),
                                                 tracks.at<float>(3 * v + 1, k)) -
                                     truth(v, p)));
        worst.push_back(w);
    }
    std::sort(worst.begin(), worst.end());
    return worst.empty() ? 0.0 : worst[worst.size() / 2];
}

// Views 2 and 3 of a picture that shrinks by `scale` per view about its centre and shifts by
// `shift` per view: the tracker's positions through them (the corner tracks' two passes) and the
// affine refit of those, against the true positions. The tracker assumes a pure shift, so where
// the scale changes its positions drift, by a third of a pixel at 7 % per view (0.37 measured);
// the refit follows the scale and lands within 0.05 pixel of the truth (0.025 measured: the cubic
// resampling that makes the views moves a sharp texture's features by a few hundredths of a
// pixel, as a shift by a fraction of a pixel shows). A shift by whole pixels, which both follow
// exactly, the refit keeps to a hundredth; a change of contrast it ignores. Where view 3 is
// another picture no refit correlates, and every track is dropped.
TEST(RefineCornerTracks, FollowsAChangeOfScaleThatTheTrackerDoesNot)
{
    const struct
    {
        const char* Name;
        double Scale;
        cv::Point2d Shift;
        double Gain; // of views 2 and 3's contrast about mid-grey
        bool Unrelated;
        double PlainAtLeast, RefitAtMost; // median worst pixel error of the tracks
    } cases[] = {
        {"stepping back 7 % per view", 0.93, {0, 0}, 1, false, 0.2, 0.05},
        {"stepping back, views 2 and 3 flatter", 0.93, {0, 0}, 0.7, false, 0.2, 0.05},
        {"shifting by whole pixels", 1.0, {5, -4}, 1, false, 0, 0.01},
        {"view 3 another picture", 0.93, {0, 0}, 1, true, 0, 0},
    };
    const cv::Size size(480, 400);
    const cv::Mat first = Texture(size, 3);
    const cv::Point2d centre((size.width - 1) / 2.0, (size.height - 1) / 2.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const auto map = [&](int v, cv::Point2d p)
        {
            const double s = std::pow(c.Scale, v);
            return centre + s * (p - centre) + double(v) * c.Shift;
        };
        std::array<cv::Mat, 3> grey{first, {}, {}};
        for (int v = 1; v < 3; ++v)
        {
            const double s = std::pow(c.Scale, v);
            const cv::Point2d t = centre * (1 - s) + double(v) * c.Shift;
            cv::warpAffine(first, grey[std::size_t(v)], cv::Matx23d(s, 0, t.x, 0, s, t.y), size,
                           cv::INTER_CUBIC);
            grey[std::size_t(v)].convertTo(grey[std::size_t(v)], CV_8U, c.Gain, 128 * (1 - c.Gain));
        }
        if (c.Unrelated)
            grey[2] = Texture(size, 4);
        std::vector<cv::Point2f> points;
        for (int y = 80; y < size.height - 80; y += 24)
            for (int x = 80; x < size.width - 80; x += 24)
                points.emplace_back(float(x) + 0.3f, float(y) + 0.6f);
        const int count = int(points.size());
        const cv::Mat tracks = TrackedThrough(grey, points);
        const auto medianWorst = [&](const cv::Mat& t) { return MedianWorstError(t, map); };
        const cv::Mat refit = RefineCornerTracks(tracks, grey);
        if (c.Unrelated)
        {
            EXPECT_EQ(refit.cols, 0);
            continue;
        }
        EXPECT_GE(medianWorst(tracks), c.PlainAtLeast);
        EXPECT_LE(medianWorst(refit), c.RefitAtMost);
        EXPECT_GE(refit.cols, count * 9 / 10) << "of " << count;
        // View 1's pixels are kept: each refit track is one of the given ones.
        for (int k = 0; k < refit.cols; ++k)
            EXPECT_NE(std::find(points.begin(), points.end(),
                                cv::Point2f(refit.at<float>(0, k), refit.at<float>(1, k))),
                      points.end());
    }
}

} // namespace
} // namespace vistrel
