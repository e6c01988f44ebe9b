// SPDX-License-Identifier: BSD-3-Clause
#include "Corners.h"

#include "platform/PlatformError.h"
#include "testing/TestData.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include <string>
#include <vector>

namespace vistrel
{
namespace
{

FeatureParameters Texts(std::string quality, std::string distance, std::string count)
{
    return {{quality, distance, count}};
}

// imread reports an unreadable file by returning an empty image, not by throwing; DetectCorners
// then refuses it with a PlatformError.
cv::Mat View(int k)
{
    return cv::imread(testdata::Samples("triplet-temple/view" + std::to_string(k) + ".bmp"),
                      cv::IMREAD_GRAYSCALE);
}

TEST(DetectCorners, FindsTheDocumentedCornersOfTheFirstViewDeterministically)
{
    const cv::Mat image = View(1);
    // Both tables start as zero points, so comparing them whole later also covers the entries
    // behind the last corner, which must still be equal.
    std::vector<cv::Point2f> first(1000), second(1000);
    const int count = DetectCorners(image, first, Texts("1e-3", "10", "1000"));
    EXPECT_EQ(count, 617); // measured for these settings in the sample's provenance notes
    EXPECT_EQ(DetectCorners(image, second, Texts("1e-3", "10", "1000")), count);
    EXPECT_EQ(first, second);
    // Each corner is the detector's pixel corner moved inside its 21 x 21 refinement window.
    std::vector<cv::Point2f> raw;
    // These arguments must stay the same as those DetectCorners passes to the detector, or raw and
    // refined corners no longer pair up by index.
    cv::goodFeaturesToTrack(image, raw, 1000, 1e-3, 10, cv::noArray(), 3, false, 0.04);
    // An assertion that ends the test, because the loop below indexes raw up to count.
    ASSERT_EQ(static_cast<int>(raw.size()), count);
    int moved = 0;
    for (int i = 0; i < count; ++i)
    {
        EXPECT_LE(std::fabs(first[i].x - raw[i].x), 10) << i;
        EXPECT_LE(std::fabs(first[i].y - raw[i].y), 10) << i;
        moved += first[i] != raw[i];
    }
    // Guards against a refinement that does nothing: with 617 corners, 617 / 4 is 154, so at least
    // 155 of them must have moved.
    EXPECT_GT(moved, count / 4);
}

TEST(DetectCorners, AsksForAtMostTheRequestAndTheTableAndKeepsTheStrongestFirst)
{
    const cv::Mat image = View(1);
    std::vector<cv::Point2f> all(1000);
    DetectCorners(image, all, Texts("1e-3", "10", "1000"));

    // No corner lies at negative coordinates, so (-7, -7) marks an entry that was never written.
    std::vector<cv::Point2f> five(1000, cv::Point2f(-7, -7));
    ASSERT_EQ(DetectCorners(image, five, Texts("1e-3", "10", "5")), 5);
    EXPECT_EQ(std::vector<cv::Point2f>(five.begin(), five.begin() + 5),
              std::vector<cv::Point2f>(all.begin(), all.begin() + 5));
    // The sixth entry is the first one behind the five results, where an overrun would show first.
    EXPECT_EQ(five[5], cv::Point2f(-7, -7));

    std::vector<cv::Point2f> small(40);
    // 5000 is below the ceiling of 100000, so it is not refused but cut down to the 40 entries of
    // the table.
    EXPECT_EQ(DetectCorners(image, small, Texts("1e-3", "10", "5000")), 40);
    EXPECT_EQ(small.size(), 40u);

    std::vector<cv::Point2f> none(10, cv::Point2f(-7, -7));
    EXPECT_EQ(DetectCorners(image, none, Texts("1e-3", "10", "0")), 0);
    // A negative count is no error: CornerRequest clamps it to 0 and the detector is not called.
    EXPECT_EQ(DetectCorners(image, none, Texts("1e-3", "10", "-3")), 0);
    EXPECT_EQ(none[0], cv::Point2f(-7, -7));
}

TEST(DetectCorners, FlatImageGivesNoCornersAndLeavesTheTable)
{
    // Both sides are well above the smallest accepted side of 25, so the 0 comes from the
    // detection itself: a constant picture has no gradients and so no corner response.
    const cv::Mat flat(100, 120, CV_8UC1, cv::Scalar(90));
    std::vector<cv::Point2f> table(10, cv::Point2f(3, 4));
    EXPECT_EQ(DetectCorners(flat, table, Texts("1e-3", "10", "1000")), 0);
    EXPECT_EQ(table, std::vector<cv::Point2f>(10, cv::Point2f(3, 4)));
}

TEST(DetectCorners, ReadsQualityThenDistanceThenCountAndStopsAtTheFirstBadText)
{
    struct Case
    {
        const char* quality;
        const char* distance;
        const char* count;
        const char* message;
    };
    const Case cases[] = {
        {"x", "y", "z", "'x' is not a valid floating point value"},
        {"1e-3", "y", "z", "'y' is not a valid floating point value"},
        {"1e-3", "10", "z", "'z' is not a valid integer value"},
        {"0", "10", "10", "The quality must be greater than 0"},
        {"1e-3", "-1", "10", "The minimum distance must not be negative"},
        // Distances the detector's cell arithmetic overflows on, and any beyond the diagonal.
        {"1e-3", "800.001", "10",
         "The minimum distance must be at most 800 pixels, the diagonal "
         "of the image"},
        {"1e-3", "2147483648", "10",
         "The minimum distance must be at most 800 pixels, the "
         "diagonal of the image"},
        {"1e-3", "1e300", "10",
         "The minimum distance must be at most 800 pixels, the diagonal "
         "of the image"},
        {"1e-3", "10", "100001", "The number of points must be at most 100000"},
        {"1e-3", "10", "2147483647", "The number of points must be at most 100000"},
    };
    const cv::Mat image = View(1);
    for (const Case& c : cases)
    {
        std::vector<cv::Point2f> table(10, cv::Point2f(1, 1));
        try
        {
            DetectCorners(image, table, Texts(c.quality, c.distance, c.count));
            ADD_FAILURE() << c.message;
        }
        catch (const platform::PlatformError& e)
        {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(table[0], cv::Point2f(1, 1));
    }

    std::string order;
    const FeatureParameters recorded{{"1e-3", "10", "3"},
                                     [&](std::string CornerTexts::*text)
                                     {
                                         order += text == &CornerTexts::Quality       ? "q"
                                                  : text == &CornerTexts::MinDistance ? "d"
                                                                                      : "n";
                                         return CornerTexts{"1e-3", "10", "3"}.*text;
                                     }};
    std::vector<cv::Point2f> table(10);
    DetectCorners(image, table, recorded);
    EXPECT_EQ(order, "qdn");
}

TEST(DetectCorners, TakesEveryDistanceUpToTheDiagonalAndEveryPositiveQuality)
{
    struct Case
    {
        const char* quality;
        const char* distance;
        int expected; // -1: some corners, fewer than at the defaults
    };
    const Case cases[] = {
        {"1e-3", "800", 1},   // the diagonal: only the strongest corner can stay
        {"1e-3", "799.5", 1}, // no two pixels are further apart than 800
        {"1e-3", "0", -1},    // no distance check at all
        {"1e-3", "0.5", -1},  // below one pixel the detector uses no grid
        {"1e300", "10", 0},   // no corner is stronger than the strongest
        {"1e-320", "10", -1}, // reads as a threshold of zero
        {"1", "10", 0},       // the threshold is strict: not even the strongest stays
    };
    const cv::Mat image = View(1);
    std::vector<cv::Point2f> defaults(1000);
    const int usual = DetectCorners(image, defaults, Texts("1e-3", "10", "1000"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.quality) + " " + c.distance);
        std::vector<cv::Point2f> table(1000);
        const int count = DetectCorners(image, table, Texts(c.quality, c.distance, "1000"));
        if (c.expected >= 0)
            EXPECT_EQ(count, c.expected);
        else
            EXPECT_GT(count, 0);
        // A single survivor has to be the strongest corner, which the run at the default settings
        // put in its first entry.
        if (c.expected == 1)
        {
            EXPECT_EQ(table[0], defaults[0]);
        }
    }
    std::vector<cv::Point2f> table(1000);
    // Without a distance check no corner is dropped for being near a stronger one, so the count
    // cannot fall below the usual one.
    EXPECT_GE(DetectCorners(image, table, Texts("1e-3", "0", "1000")), usual);
    // The largest request is taken, and held to the table.
    EXPECT_EQ(DetectCorners(image, table, Texts("1e-3", "0", "100000")), 1000);
}

TEST(MinDistanceLimit, IsTheDiagonalRoundedUpAndLeavesRoomForTheImageSide)
{
    struct Case
    {
        cv::Size size;
        int limit;
    };
    // 100 x 60 has a diagonal of about 116.6, rounded up to 117, and 25 x 25 one of about 35.4,
    // giving 36. For the huge square, INT_MAX less the side of 2000000000 is smaller than the
    // diagonal and decides.
    const Case cases[] = {{{640, 480}, 800},
                          {{4, 3}, 5},
                          {{100, 60}, 117},
                          {{25, 25}, 36},
                          {{2000000000, 2000000000}, 147483647},
                          {{0, 0}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(MinDistanceLimit(c.size), c.limit) << c.size;

    // Off the sample: a picture whose diagonal is no whole number, at and past its limit.
    cv::Mat board(60, 100, CV_8UC1);
    // Squares of 10 pixels alternate between 30 and 200, giving many corners inside the picture,
    // so a result of 1 shows that the distance removed the others.
    for (int y = 0; y < board.rows; ++y)
        for (int x = 0; x < board.cols; ++x)
            board.at<uchar>(y, x) = ((x / 10 + y / 10) % 2) ? 200 : 30;
    std::vector<cv::Point2f> table(100);
    EXPECT_EQ(DetectCorners(board, table, Texts("1e-3", "117", "100")), 1);
    EXPECT_THROW(DetectCorners(board, table, Texts("1e-3", "117.01", "100")),
                 platform::PlatformError);
}

TEST(DetectCorners, RefusesImagesItCannotSearch)
{
    // The texts used here are all acceptable, so the exceptions come from the image checks.
    std::vector<cv::Point2f> table(10);
    EXPECT_THROW(DetectCorners(cv::Mat(), table, Texts("1e-3", "10", "10")),
                 platform::PlatformError);
    // The type is right but 20 pixels a side is below the 25 that the refinement window and its
    // margin need.
    EXPECT_THROW(
        DetectCorners(cv::Mat(20, 20, CV_8UC1, cv::Scalar(0)), table, Texts("1e-3", "10", "10")),
        platform::PlatformError);
}

} // namespace
} // namespace vistrel
