// SPDX-License-Identifier: BSD-3-Clause
#include "TrackMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>

namespace vistrel
{
namespace
{

using Pixels = std::array<float, 6>; // x, y of view 1, 2, 3

cv::Mat Tracks(const std::vector<Pixels>& tracks)
{
    cv::Mat m(9, static_cast<int>(tracks.size()), CV_32F);
    for (int k = 0; k < m.cols; ++k)
        for (int v = 0; v < 3; ++v)
        {
            m.at<float>(3 * v, k) = tracks[std::size_t(k)][std::size_t(2 * v)];
            m.at<float>(3 * v + 1, k) = tracks[std::size_t(k)][std::size_t(2 * v + 1)];
            m.at<float>(3 * v + 2, k) = 1;
        }
    return m;
}

// The third row of each view is not returned, so it is checked here to be 1.
std::vector<Pixels> Read(const cv::Mat& m)
{
    std::vector<Pixels> tracks(std::size_t(m.cols));
    for (int k = 0; k < m.cols; ++k)
        for (int v = 0; v < 3; ++v)
        {
            tracks[std::size_t(k)][std::size_t(2 * v)] = m.at<float>(3 * v, k);
            tracks[std::size_t(k)][std::size_t(2 * v + 1)] = m.at<float>(3 * v + 1, k);
            EXPECT_EQ(m.at<float>(3 * v + 2, k), 1);
        }
    return tracks;
}

TEST(MergeTracks, OneTrackPerPointAtTheMeanOfItsDuplicates)
{
    const Pixels a{10, 20, 30, 40, 50, 60};
    const struct
    {
        const char* Name;
        // The two lists go in as separate sets, but duplicates within one set merge too, as the
        // last case shows with a given twice.
        std::vector<Pixels> Corners, Features;
        std::vector<Pixels> Expected; // sorted by their pixels
    } cases[] = {
        {"one track found by both", {a}, {a}, {a}},
        {"0.4 px apart in every view",
         {a},
         {{10.4f, 20, 30, 40.4f, 50, 60.4f}},
         {{10.2f, 20, 30, 40.2f, 50, 60.2f}}},
        {"close in two views, 0.5 px apart in the third",
         {a},
         {{10, 20, 30, 40, 50.5f, 60}},
         {a, {10, 20, 30, 40, 50.5f, 60}}},
        {"a chain: each close to the next",
         {a, {10.3f, 20, 30.3f, 40, 50.3f, 60}},
         {{10.6f, 20, 30.6f, 40, 50.6f, 60}},
         {{10.3f, 20, 30.3f, 40, 50.3f, 60}}},
        // The first two merge at (10.2, 20) in view 1, within 0.49 px of the third, which is
        // 0.53 px from either of them.
        {"a mean that comes close to another",
         {a, {10.4f, 20, 30, 40, 50, 60}},
         {{10.2f, 20.49f, 30, 40, 50, 60}},
         {{10.2f, 20.1633333f, 30, 40, 50, 60}}},
        {"distinct points, unsorted",
         {{5, 5, 5, 5, 5, 5}, a},
         {{1, 2, 3, 4, 5, 6}},
         {{1, 2, 3, 4, 5, 6}, {5, 5, 5, 5, 5, 5}, a}},
        {"no corners", {}, {a, a}, {a}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const auto merged = Read(MergeTracks({Tracks(c.Corners), Tracks(c.Features)}));
        ASSERT_EQ(merged.size(), c.Expected.size());
        // The tolerance leaves room for single-precision rounding yet tells a weighted mean from a
        // plain one: where two tracks merge before the third joins, y is (2 * 20 + 20.49) / 3 =
        // 20.1633, while equal weights would give 20.245.
        for (std::size_t k = 0; k < merged.size(); ++k)
            for (std::size_t i = 0; i < 6; ++i)
                EXPECT_NEAR(merged[k][i], c.Expected[k][i], 1e-4) << k << " " << i;
    }
}

// Many tracks with duplicates, given in three orders and split differently between the sets:
// the same merged tracks, and no two left within the radius in all views.
TEST(MergeTracks, DependsOnTheTracksAloneAndLeavesNoCloseTrackPair)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> position(0, 60), jitter(-0.2f, 0.2f);
    std::vector<Pixels> tracks;
    for (int k = 0; k < 400; ++k)
    {
        Pixels p;
        for (auto& c : p)
            c = position(random);
        tracks.push_back(p);
        if (k % 3 == 0) // a duplicate within the trackers' noise
        {
            // Shifting both coordinates by at most 0.2 moves a point by at most about 0.283 px,
            // within the default radius of 0.5.
            for (auto& c : p)
                c += jitter(random);
            tracks.push_back(p);
        }
    }
    const cv::Mat all = Tracks(tracks);
    // From 0 to 399 there are 134 multiples of 3, so at least 134 close pairs among 534 tracks;
    // chance neighbours can only add to them.
    ASSERT_GT(CloseTrackPairs(all), 130);
    const cv::Mat merged = MergeTracks({all});
    EXPECT_EQ(CloseTrackPairs(merged), 0);
    EXPECT_LT(merged.cols, static_cast<int>(tracks.size()) - 120);

    std::vector<Pixels> reversed(tracks.rbegin(), tracks.rend()), shuffled = tracks;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    const std::size_t half = tracks.size() / 2;
    const std::vector<cv::Mat> orders[] = {
        {Tracks(reversed)},
        {Tracks({shuffled.begin() + long(half), shuffled.end()}),
         Tracks({shuffled.begin(), shuffled.begin() + long(half)})},
    };
    for (const auto& sets : orders)
    {
        const cv::Mat again = MergeTracks(sets);
        ASSERT_EQ(again.size(), merged.size());
        // The match can be exact because MergeTracks sorts before it sums, so the means round
        // alike for each order.
        EXPECT_EQ(cv::norm(again, merged, cv::NORM_INF), 0);
    }
}

TEST(MergeTracks, KeepsATrackThatIsNoNumberAfterTheOthers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const cv::Mat merged = MergeTracks(
        {Tracks({{nan, 1, 2, 3, 4, 5}, {7, 7, 7, 7, 7, 7}}), Tracks({{1, 1, 1, 1, 1, 1}})});
    ASSERT_EQ(merged.cols, 3);
    EXPECT_EQ(merged.at<float>(0, 0), 1);
    EXPECT_EQ(merged.at<float>(0, 1), 7);
    // NaN compares unequal even to itself, so isnan is needed here.
    EXPECT_TRUE(std::isnan(merged.at<float>(0, 2)));
    EXPECT_EQ(merged.at<float>(1, 2), 1);
    EXPECT_EQ(CloseTrackPairs(merged), 0);
}

// Far from the origin a float's step is 1/8 px: the mean of two tracks 1/8 px apart is no float,
// and rounded it comes within the radius of a third track that neither of the two was close to.
// The merge judges closeness on the rounded mean, so the third joins them and no close pair is
// left in what it returns.
TEST(MergeTracks, JudgesAMergedTrackAtItsValueInSinglePrecision)
{
    const float x0 = 1 << 20; // floats 1/8 apart here
    const double radius = 1.0625;
    const Pixels a{x0 + 0.125f, 0, x0 + 0.25f, 0, 5, 5};
    const Pixels b{x0 + 0.25f, 0, x0 + 0.125f, 0, 5, 5};
    const Pixels c{x0 + 1.25f, 0, x0 + 1.25f, 0, 5, 5}; // 1.125 from a in view 1, from b in view 2
    ASSERT_EQ(CloseTrackPairs(Tracks({a, b, c}), radius), 1);
    const cv::Mat merged = MergeTracks({Tracks({a, b, c})}, radius);
    EXPECT_EQ(CloseTrackPairs(merged, radius), 0);
    EXPECT_EQ(merged.cols, 1);
}

TEST(CloseTrackPairs, CountsPairsCloseInEveryView)
{
    // 0 and 1 close everywhere, 1 and 2 as well, 0 and 2 0.6 px apart in view 1; 3 far off.
    const cv::Mat tracks = Tracks(
        {{0, 0, 0, 0, 0, 0}, {0.3f, 0, 0, 0, 0, 0}, {0.6f, 0, 0, 0, 0, 0}, {0, 0, 9, 9, 0, 0}});
    // Pairs are counted singly, without the chaining that merging does: 0-1 and 1-2 at 0.3 px, but
    // not 0-2.
    EXPECT_EQ(CloseTrackPairs(tracks), 2);
    EXPECT_EQ(CloseTrackPairs(tracks, 0.7), 3);
    EXPECT_EQ(CloseTrackPairs(tracks, 0.3), 0); // closer than, not as close as
}

} // namespace
} // namespace vistrel
