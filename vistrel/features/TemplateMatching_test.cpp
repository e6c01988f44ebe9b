// SPDX-License-Identifier: BSD-3-Clause
#include "TemplateMatching.h"

#include "testing/TestData.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace vistrel
{
namespace
{

TEST(TemplateWindow, ClipsTheWindowToTheImage)
{
    struct Case
    {
        int x, y, n;
        std::optional<cv::Rect> window;
    };
    // For (2, 1) with n = 4 the columns run from 0 up to but not including 2 + 4 + 1 = 7 and the
    // rows up to 6, hence 7 x 6.
    const cv::Size size(100, 80);
    const Case cases[] = {
        {50, 40, 4, cv::Rect(46, 36, 9, 9)},
        {50, 40, 0, cv::Rect(50, 40, 1, 1)},
        {2, 1, 4, cv::Rect(0, 0, 7, 6)},
        {99, 79, 4, cv::Rect(95, 75, 5, 5)},
        {50, 40, 2000000000, cv::Rect(0, 0, 100, 80)},
        {50, 40, -1, std::nullopt},
        {100, 40, 4, std::nullopt},
        {-1, 40, 4, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemplateWindow(size, c.x, c.y, c.n), c.window) << c.x << "," << c.y << "," << c.n;
}

TEST(MatchRefusal, NeedsTwoLoadedImagesOfOneSizeAndANonNegativeWindow)
{
    const cv::Mat a(50, 60, CV_8UC1, cv::Scalar(0));
    EXPECT_EQ(MatchRefusal(a, a, 4), "");
    EXPECT_NE(MatchRefusal(cv::Mat(), a, 4), "");
    EXPECT_NE(MatchRefusal(a, cv::Mat(), 4), "");
    EXPECT_NE(MatchRefusal(a, cv::Mat(50, 61, CV_8UC1), 4), "");
    EXPECT_NE(MatchRefusal(a, a, -1), "");
}

class LocateWindowTest : public ::testing::Test
{
protected:
    // The target is the source moved by (7, 3): target(x + 7, y + 3) = source(x, y).
    void SetUp() override
    {
        source = cv::imread(testdata::Samples("triplet-temple/view1.bmp"), cv::IMREAD_GRAYSCALE);
        // A fatal failure in SetUp keeps the test body from running on an empty image.
        ASSERT_FALSE(source.empty());
        target = cv::Mat(source.size(), CV_8UC1, cv::Scalar(0));
        source(cv::Rect(0, 0, source.cols - 7, source.rows - 3))
            .copyTo(target(cv::Rect(7, 3, source.cols - 7, source.rows - 3)));
    }
    cv::Mat source, target;
};

TEST_F(LocateWindowTest, EachMethodFindsTheMovedPointByItsOwnBestValue)
{
    const cv::Point click(250, 300); // on the temple's columns
    for (const MatchMethod method :
         {MatchMethod::NormedCorrelationCoefficient, MatchMethod::SquaredDifference,
          MatchMethod::NormedSquaredDifference})
    {
        const MatchResult r = LocateWindow(click.x, click.y, 4, source, target, method);
        EXPECT_EQ(r.Point, click + cv::Point(7, 3)) << static_cast<int>(method);
        const cv::Point best =
            method == MatchMethod::NormedCorrelationCoefficient ? r.MaxLoc : r.MinLoc;
        // The scores refer to the window's top-left corner: (250 + 7 - 4, 300 + 3 - 4) = (253,
        // 299).
        EXPECT_EQ(best, click + cv::Point(7, 3) - cv::Point(4, 4));
        EXPECT_LT(r.ScoreMin, r.ScoreMax);
    }
}

TEST(LocateWindowBorder, AWindowPastTheBorderIsClippedAndStillLandsOnTheClickedPixel)
{
    cv::Mat source(80, 100, CV_8UC1);
    // The fixed seed gives the same noise on each run.
    cv::RNG random(7);
    random.fill(source, cv::RNG::UNIFORM, 0, 256);
    cv::Mat target(source.size(), CV_8UC1, cv::Scalar(0));
    source(cv::Rect(0, 0, 93, 77)).copyTo(target(cv::Rect(7, 3, 93, 77)));
    for (const MatchMethod method :
         {MatchMethod::NormedCorrelationCoefficient, MatchMethod::SquaredDifference})
    {
        // The window for (2, 1) is clipped to start at (0, 0) and is found at (7, 3); adding the
        // click's offset (2, 1) gives (9, 4). Adding the half-size 4 instead would give (11, 7).
        EXPECT_EQ(LocateWindow(2, 1, 4, source, target, method).Point, cv::Point(9, 4));
        EXPECT_EQ(LocateWindow(0, 0, 4, source, target, method).Point, cv::Point(7, 3));
    }
}

} // namespace
} // namespace vistrel
