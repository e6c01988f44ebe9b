// SPDX-License-Identifier: BSD-3-Clause
#include "ReconstructionPlots.h"

#include "testing/GeometryTestSupport.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>

#include <functional>

namespace vistrel
{
namespace
{

struct PlotCase
{
    const char* Title;
    bool Filtered;
    // The member matrix this plot reads, so that the test can fill the matching set of a fresh
    // state.
    cv::Mat GeometryState::*Set;
    std::function<void(const GeometryState&, int, PointSeries&)> Click;
};

const PlotCase PlotCases[] = {
    {"Two view Projective Reconstruction", true, &GeometryState::TwoViewPoints, PlotTwoViewPoints},
    {"Three view Projective Reconstruction", false, &GeometryState::ThreeViewPoints,
     PlotThreeViewPoints},
    {"Euclidean Reconstruction", true, &GeometryState::EuclideanPoints, PlotEuclideanPoints},
};

TEST(ReconstructionPlots, ShowTheirSetWithTitleLabelsAndFilter)
{
    for (const auto& c : PlotCases)
    {
        GeometryState geometry;
        cv::Mat& set = geometry.*c.Set;
        // Columns 1 and 2 lie exactly on the box limit of 100 and are filtered out because the
        // comparison is strict. Column 3 at 99.9 stays, and column 4 is far outside.
        const float columns[5][3] = {
            {1, 2, 3}, {100, 0, 0}, {0, -100, 0}, {99.9f, -99.9f, 5}, {0, 0, 1e6f}};
        for (int k = 0; k < 5; ++k)
            for (int i = 0; i < 3; ++i)
                set.at<float>(i, k) = columns[k][i];
        set.at<float>(0, 5) = 7; // beyond the count: not shown
        test::RecordingSeries series;
        // A leftover point that has to vanish when the series is cleared.
        series.Add(0, 0, 0, "old", 0);
        c.Click(geometry, 5, series);
        EXPECT_EQ(series.Title, c.Title);
        std::vector<std::string> labels;
        for (const auto& point : series.Points)
        {
            labels.push_back(point.Label);
            EXPECT_EQ(point.Color, platform::clRed);
        }
        const std::vector<std::string> expected =
            c.Filtered ? std::vector<std::string>{"0", "3"}
                       : std::vector<std::string>{"0", "1", "2", "3", "4"};
        EXPECT_EQ(labels, expected) << c.Title;
        EXPECT_EQ(series.Points[0].Y, 2);
        EXPECT_EQ(series.Points[0].Z, 3);
    }
}

TEST(ReconstructionPlots, WithNoCorrespondencesShowOnlyTheTitle)
{
    for (const auto& c : PlotCases)
    {
        GeometryState geometry;
        test::RecordingSeries series;
        series.Add(1, 2, 3, "old", 0);
        c.Click(geometry, 0, series);
        EXPECT_TRUE(series.Points.empty());
        EXPECT_EQ(series.Title, c.Title);
    }
}

TEST(ReconstructionPlots, BeforeAnyCalibrationShowZerosAndStayInsideTheSet)
{
    GeometryState geometry;
    test::RecordingSeries series;
    PlotThreeViewPoints(geometry, 5000, series);
    // The count of 5000 is clipped to the 1000 columns of the set, so the last label is 999.
    ASSERT_EQ(series.Points.size(), static_cast<std::size_t>(PointSetCapacity));
    EXPECT_EQ(series.Points.back().Label, "999");
    EXPECT_EQ(series.Points.back().X, 0);
}

TEST(ReconstructionPlots, RefuseANonFiniteCoordinate)
{
    GeometryState geometry;
    geometry.ThreeViewPoints.at<float>(1, 2) = std::numeric_limits<float>::infinity();
    test::RecordingSeries series;
    EXPECT_THROW(PlotThreeViewPoints(geometry, 3, series), platform::PlatformError);
    EXPECT_EQ(series.Points.size(), 2u);
    // With no series to show them (the command line), the points are checked all the same.
    EXPECT_THROW(PlotPointSet(nullptr, geometry.ThreeViewPoints, 3, "", false),
                 platform::PlatformError);
    EXPECT_NO_THROW(PlotPointSet(nullptr, geometry.ThreeViewPoints, 2, "", false));
}

} // namespace
} // namespace vistrel
