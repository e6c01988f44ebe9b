// SPDX-License-Identifier: BSD-3-Clause
#include "ColmapFeatures.h"

#include "ExportTestScene.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vistrel
{
namespace
{

TEST(RootSiftBytes, NormalisesAsTheExtractorDoesAndHoldsAtOneByte)
{
    const struct
    {
        const char* Name;
        std::vector<std::pair<int, float>> Values; // element, value; the rest 0
        std::vector<std::pair<int, int>> Bytes;    // element, byte; the rest 0
    } cases[] = {
        // 64 equal elements: each sqrt(1/64) = 1/8 of the unit vector, 64 of 512.
        {"equal", {}, {}},
        // Sum 64: sqrt(4/64) = 1/4 -> 128, sqrt(1/64) -> 64.
        {"one larger", {{0, 4}}, {{0, 128}}},
        // One element: the whole unit vector, 512, held at 255.
        {"alone", {{5, 7}}, {{5, 255}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        std::array<float, DescriptorBytes> descriptor{};
        std::array<std::uint8_t, DescriptorBytes> expected{};
        if (std::string(c.Name) != "alone")
            for (int k = 0; k < (c.Values.empty() ? 64 : 60); ++k)
            {
                descriptor[std::size_t(2 * k + 1)] = 1;
                expected[std::size_t(2 * k + 1)] = 64;
            }
        for (const auto& [k, value] : c.Values)
            descriptor[std::size_t(k)] = value;
        for (const auto& [k, byte] : c.Bytes)
            expected[std::size_t(k)] = std::uint8_t(byte);
        EXPECT_EQ(RootSiftBytes(descriptor.data()), expected);
    }
    const std::array<float, DescriptorBytes> zeros{};
    EXPECT_EQ(RootSiftBytes(zeros.data()), (std::array<std::uint8_t, DescriptorBytes>{}));
}

TEST(ColmapFeaturesOf, ListsEveryFeatureThenTheCornersAndNamesEachTracksKeypoints)
{
    const exporttest::SceneWithFeatures f;
    const MetricReconstruction& m = f.Scene.Model;
    const ExportScene scene{m, {640, 480}, {"a.png", "b.png", "c.png"}, &f.Features};
    const ColmapFeatures features = ColmapFeaturesOf(scene);
    ASSERT_EQ(features.TrackKeypoints.size(), 6u);
    for (std::size_t v = 0; v < 3; ++v)
    {
        SCOPED_TRACE(v);
        const ColmapImageKeypoints& image = features.Images[v];
        // The six features, then the corner tracks 2 (its feature track too far off), 4 and 5.
        ASSERT_EQ(image.Count(), 9u);
        const std::array<std::size_t, 6> expected = {std::size_t(f.Order[v][0]),
                                                     std::size_t(f.Order[v][1]),
                                                     6,
                                                     std::size_t(f.Order[v][4]),
                                                     7,
                                                     8};
        for (std::size_t i = 0; i < 6; ++i)
        {
            SCOPED_TRACE(i);
            const std::size_t k = features.TrackKeypoints[i][v];
            EXPECT_EQ(k, expected[i]);
            EXPECT_EQ(image.Point[k], std::int64_t(i));
            // At the model's observation, whatever the feature's own position.
            EXPECT_EQ(image.Rows[6 * k], float(m.Observations[i][v].x + 0.5));
            EXPECT_EQ(image.Rows[6 * k + 1], float(m.Observations[i][v].y + 0.5));
            EXPECT_EQ(image.Positions[k], m.Observations[i][v] + cv::Point2d(0.5, 0.5));
            const std::vector<std::uint8_t> descriptor(image.Descriptors.begin() + long(128 * k),
                                                       image.Descriptors.begin() +
                                                           long(128 * k + 128));
            if (k < 6)
            {
                const auto bytes = RootSiftBytes(f.Features.Descriptors[v].ptr<float>(int(k)));
                EXPECT_EQ(descriptor, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                // Size 4 at 90 degrees: scale 2, turned a quarter.
                EXPECT_NEAR(image.Rows[6 * k + 2], 0, 1e-6);
                EXPECT_FLOAT_EQ(image.Rows[6 * k + 3], -2);
                EXPECT_FLOAT_EQ(image.Rows[6 * k + 4], 2);
            }
            else
            {
                EXPECT_EQ(descriptor, std::vector<std::uint8_t>(128, 0));
                EXPECT_EQ(std::vector<float>(image.Rows.begin() + long(6 * k + 2),
                                             image.Rows.begin() + long(6 * k + 6)),
                          (std::vector<float>{1, -0.f, 0, 1}));
            }
        }
        // The others name no point: the feature in no track, C's and D's keys. Each is where the
        // detector put it, in the model files' convention (the centre of the top-left pixel at
        // (0.5, 0.5)) as the kept tracks' keypoints are, so that a new picture's features match
        // both in one frame: the one in no track at (5, 7) of ours is at (5.5, 7.5).
        EXPECT_EQ(std::count(image.Point.begin(), image.Point.end(), -1), 3);
        for (std::size_t k = 0; k < 6; ++k)
            if (image.Point[k] < 0)
            {
                SCOPED_TRACE(k);
                const cv::Point2f key = f.Features.Keys[v][k].pt;
                EXPECT_EQ(image.Rows[6 * k], float(key.x + 0.5));
                EXPECT_EQ(image.Rows[6 * k + 1], float(key.y + 0.5));
                EXPECT_EQ(image.Positions[k], cv::Point2d(key) + cv::Point2d(0.5, 0.5));
            }
        // The keys 0 to 5 add up to 15; the feature tracks' take all but the free one.
        const auto free =
            std::size_t(15 - std::accumulate(f.Order[v].begin(), f.Order[v].end(), 0));
        EXPECT_EQ(image.Positions[free], cv::Point2d(5.5, 7.5));
    }
}

} // namespace
} // namespace vistrel
