// SPDX-License-Identifier: BSD-3-Clause
#include "RegionLevels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace merivon
{
namespace
{

TEST(RegionHistogram, CountsTheLevelsInsideTheClippedRegionAtEitherDepth)
{
    cv::Mat narrow(3, 4, CV_8UC1);
    // Row by row the levels are 0, 20, ... 220, so the pixel at column x and row y holds (4y + x)
    // * 20.
    for (int k = 0; k < 12; ++k)
        narrow.at<std::uint8_t>(k / 4, k % 4) = static_cast<std::uint8_t>(k * 20);
    const auto whole = RegionHistogram(narrow, {-5, -5, 50, 50});
    ASSERT_EQ(whole.size(), 256u);
    EXPECT_EQ(whole[0], 1);
    EXPECT_EQ(whole[220], 1);
    EXPECT_EQ(BandCount(whole, 0, 255), 12);
    const auto corner = RegionHistogram(narrow, {2, 1, 4, 3}); // levels 120 140 200 220
    EXPECT_EQ(BandCount(corner, 0, 255), 4);
    // Of 120 140 200 220 only 140 and 200 count: the upper bound itself belongs to the band.
    EXPECT_EQ(BandCount(corner, 130, 200), 2);
    EXPECT_EQ(BandCount(corner, 200, 130), 0);
    EXPECT_EQ(BandCount(RegionHistogram(narrow, {9, 9, 12, 12}), 0, 255), 0);

    cv::Mat wide(2, 2, CV_16UC1, cv::Scalar(65535));
    wide.at<std::uint16_t>(0, 0) = 256;
    const auto deep = RegionHistogram(wide, {0, 0, 2, 2});
    ASSERT_EQ(deep.size(), 65536u);
    EXPECT_EQ(deep[65535], 3);
    EXPECT_EQ(BandCount(deep, 256, 256), 1);
    EXPECT_EQ(BandCount(deep, 0, 70000), 4); // a band beyond the top counts up to it
}

TEST(Statistics, GivesTheRegionsMeanSpreadRangeAndMedian)
{
    LevelCounts h(256, 0);
    EXPECT_FALSE(Statistics(h));
    h[7] = 1;
    auto one = *Statistics(h);
    EXPECT_EQ(one.Mean, 7);
    EXPECT_EQ(one.StdDev, 0);
    EXPECT_EQ(one.Min, 7);
    EXPECT_EQ(one.Max, 7);
    EXPECT_EQ(one.Median, 7);
    h[1] = h[2] = h[4] = 1; // 1 2 4 7
    const auto four = *Statistics(h);
    EXPECT_EQ(four.Mean, 3.5);
    EXPECT_DOUBLE_EQ(four.StdDev, std::sqrt(21.0 / 3)); // squares about 3.5: 6.25 2.25 0.25 12.25
    EXPECT_EQ(four.Min, 1);
    EXPECT_EQ(four.Max, 7);
    EXPECT_EQ(four.Median, 3); // between 2 and 4
    h[4] = 2;                  // 1 2 4 4 7
    EXPECT_EQ(Statistics(h)->Median, 4);
    EXPECT_EQ(Statistics(h)->Mean, 18.0 / 5);

    // The largest 16-bit picture: sums far beyond 64 bits stay exact.
    LevelCounts deep(65536, 0);
    // With n = 2^27 pixels the sum of squares is near 2^58, and n times that sum near 2^85.
    deep[0] = deep[65535] = std::int64_t{1} << 26;
    const auto half = *Statistics(deep);
    EXPECT_EQ(half.Mean, 65535 / 2.0);
    const double n = std::ldexp(1.0, 27);
    // Each level lies 65535/2 from the mean, so dividing the summed squares by n - 1 leaves the
    // factor n / (n - 1).
    EXPECT_DOUBLE_EQ(half.StdDev, 65535 / 2.0 * std::sqrt(n / (n - 1)));
    EXPECT_EQ(half.Median, 65535 / 2.0);
}

} // namespace
} // namespace merivon
