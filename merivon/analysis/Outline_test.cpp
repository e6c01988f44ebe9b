// SPDX-License-Identifier: BSD-3-Clause
#include "Outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace merivon
{
namespace
{

// 255 where the rows have '#'.
cv::Mat Inside(const std::vector<std::string>& rows)
{
    cv::Mat inside(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8UC1,
                   cv::Scalar(0));
    for (int y = 0; y < inside.rows; ++y)
        for (int x = 0; x < inside.cols; ++x)
            inside.at<std::uint8_t>(y, x) = rows[y][x] == '#' ? 255 : 0;
    return inside;
}

cv::Point FirstPixel(const cv::Mat& inside)
{
    for (int y = 0; y < inside.rows; ++y)
        for (int x = 0; x < inside.cols; ++x)
            if (inside.at<std::uint8_t>(y, x) != 0)
                return {x, y};
    return {-1, -1};
}

// Shapes whose cut outline and largest caliper follow from geometry: a unit step of a staircase
// is a diagonal of sqrt(2), a rectangle loses 2 - sqrt(2) at each of its four corners.
TEST(Outline, KnownShapesMeasureTheirPerimeterAndFeret)
{
    const double r2 = std::sqrt(2.0), cut = 2 - r2;
    struct Case
    {
        const char* Name;
        std::vector<std::string> Rows;
        Connectivity Connected;
        std::size_t Vertices;
        double Perimeter, Feret;
    };
    const Case cases[] = {
        {"one pixel", {"#"}, Connectivity::Eight, 4, 2 * r2, r2},
        // Its short right side follows a cut corner: that corner is not cut.
        {"a 1 x 5 bar", {"#####"}, Connectivity::Eight, 4, 12 - 3 * cut, std::sqrt(26.0)},
        {"a 4 x 3 block", {"####", "####", "####"}, Connectivity::Four, 4, 14 - 4 * cut, 5},
        {"a staircase of three pixels",
         {"#..", ".#.", "..#"},
         Connectivity::Eight,
         12,
         6 * r2,
         3 * r2},
        {"a plus", {".#.", "###", ".#."}, Connectivity::Four, 12, 6 * r2, std::sqrt(10.0)},
        // From the bottom right, four corners after unit sides: not cut, cut, not, cut.
        {"a notched block", {"###", "#.#"}, Connectivity::Four, 8, 12 - 5 * cut, std::sqrt(13.0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const cv::Mat inside = Inside(c.Rows);
        const auto outline = TraceOutline(inside, FirstPixel(inside), c.Connected);
        EXPECT_EQ(outline.size(), c.Vertices);
        EXPECT_NEAR(TracedPerimeter(outline), c.Perimeter, 1e-12);
        EXPECT_NEAR(FeretDiameter(outline), c.Feret, 1e-12);
    }
}

// Pixels that touch only at a corner: with eight neighbours the outline crosses there; with four
// it stays on the first pixel and closes round it alone.
TEST(Outline, CrossesACornerOnlyWithEightNeighbours)
{
    const cv::Mat inside = Inside({"#.", ".#"});
    EXPECT_EQ(
        TraceOutline(inside, {0, 0}, Connectivity::Eight),
        (std::vector<cv::Point>{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}));
    EXPECT_EQ(TraceOutline(inside, {0, 0}, Connectivity::Four),
              (std::vector<cv::Point>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
}

} // namespace
} // namespace merivon
