// SPDX-License-Identifier: BSD-3-Clause
#include "CornersInStrips.h"

#include "testing/TestData.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace vistrel
{
namespace
{

cv::Mat Grey(const std::string& sample)
{
    return cv::imread(testdata::Samples(sample), cv::IMREAD_GRAYSCALE);
}

// The strips give the detector's own corners, in its order, wherever the strips' edges fall (one
// row, a few, many, the whole picture): on real views, on a copy enlarged by repeating pixels,
// whose equal strengths the order must break as the detector does, with and without a minimum
// distance and a count, and on a flat picture, which has none.
TEST(CornersInStrips, GivesTheDetectorsCornersWhereverTheStripsEnd)
{
    cv::Mat blocky;
    cv::resize(Grey("triplet-temple/view2.bmp")(cv::Rect(200, 150, 160, 120)), blocky, {}, 3, 3,
               cv::INTER_NEAREST);
    const struct
    {
        const char* Name;
        cv::Mat Image;
    } pictures[] = {
        {"temple_view1", Grey("triplet-temple/view1.bmp")},
        {"fountain_view3", Grey("triplet-fountain/view3.bmp")},
        {"blocky", blocky},
        {"flat", cv::Mat(40, 50, CV_8UC1, cv::Scalar(90))},
    };
    const struct
    {
        int Count;
        double Quality, Distance;
    } settings[] = {{1000, 1e-3, 10}, {0, 0.01, 0}, {40, 0.1, 30.4}, {0, 1e-3, 1}};
    for (const auto& picture : pictures)
        for (const auto& s : settings)
        {
            std::vector<cv::Point2f> expected;
            cv::goodFeaturesToTrack(picture.Image, expected, s.Count, s.Quality, s.Distance,
                                    cv::noArray(), 3, false, 0.04);
            if (picture.Image.rows > 40)
            {
                ASSERT_GT(expected.size(), 30u) << picture.Name;
            }
            for (const int rows : {1, 7, 64, picture.Image.rows})
            {
                SCOPED_TRACE(std::string(picture.Name) + ", count " + std::to_string(s.Count) +
                             ", distance " + std::to_string(s.Distance) + ", strips of " +
                             std::to_string(rows));
                EXPECT_EQ(CornersInStrips(picture.Image, s.Count, s.Quality, s.Distance, rows),
                          expected);
            }
        }
}

} // namespace
} // namespace vistrel
