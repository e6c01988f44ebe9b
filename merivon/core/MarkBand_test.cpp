// SPDX-License-Identifier: BSD-3-Clause
#include "MarkBand.h"

#include "EvaluatorState.h"

#include "platform/qt/BitmapFile.h"
#include "testing/CaseNames.h"
#include "testing/TestData.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace merivon
{
namespace
{

const std::uint32_t Red = platform::PixelFromColor(platform::clRed);

// The count and the painting as OpenCV sees the same bytes: a mask of the band in the region.
struct Expected
{
    int count = 0;
    cv::Mat mask; // over the whole picture, 255 where a pixel must be painted
};

Expected IndependentCount(const platform::Bitmap& b, const Rect& region, int lower, int upper)
{
    const cv::Mat levels(b.Height, b.Width, CV_8UC1, const_cast<std::uint8_t*>(b.Values.data()));
    Expected e;
    e.mask = cv::Mat::zeros(levels.size(), CV_8UC1);
    const cv::Rect inside =
        cv::Rect(region.Left, region.Top, region.Right - region.Left, region.Bottom - region.Top) &
        cv::Rect(0, 0, b.Width, b.Height);
    if (inside.empty())
        return e;
    cv::inRange(levels(inside), cv::Scalar(lower), cv::Scalar(upper), e.mask(inside));
    e.count = cv::countNonZero(e.mask);
    return e;
}

void ExpectPainted(const platform::Picture& before, const platform::Picture& after,
                   const cv::Mat& mask)
{
    int wrong = 0;
    for (int y = 0; y < before.Height; ++y)
        for (int x = 0; x < before.Width; ++x)
            wrong += after.At(x, y) != (mask.at<std::uint8_t>(y, x) ? Red : before.At(x, y));
    EXPECT_EQ(wrong, 0);
}

class MarkBandOnShippedPictures : public ::testing::TestWithParam<const char*>
{
};

TEST_P(MarkBandOnShippedPictures, CountsAndPaintsWhatAnIndependentCountFinds)
{
    const platform::Bitmap b =
        platform::LoadBitmapFile(testdata::Samples(std::string("grey/") + GetParam()));
    ASSERT_EQ(b.BitsPerPixel, 8);
    struct Band
    {
        Rect region;
        int lower, upper;
    };
    const Band bands[] = {
        {{0, 0, b.Width, b.Height}, 0, 150},
        {{0, 0, b.Width, b.Height}, 150, 255},
        {{17, 9, 211, 170}, 100, 180},
        {{3, 40, 60, 41}, 0, 255},
        {{50, 50, 120, 130}, 90, 90},
        {{-1, -1, b.Width + 10, b.Height + 1}, 60, 200}, // reaching beyond the picture
    };
    for (const auto& band : bands)
    {
        platform::Picture view = b.Colour;
        const auto count = MarkBand(PictureLevels(b), band.region, band.lower, band.upper, view);
        const Expected e = IndependentCount(b, band.region, band.lower, band.upper);
        EXPECT_EQ(count, e.count) << band.lower << ".." << band.upper;
        EXPECT_GT(count, 0);
        ExpectPainted(b.Colour, view, e.mask);
    }
}

INSTANTIATE_TEST_SUITE_P(Grey, MarkBandOnShippedPictures,
                         ::testing::Values("coins_384x303.bmp", "camera_crop_301x299.bmp"),
                         testdata::PrintedCaseName());

TEST(MarkBand, AReversedBandHoldsNoPixel)
{
    const std::vector<std::uint8_t> levels(20 * 10, 100);
    platform::Picture view(20, 10);
    const platform::Picture before = view;
    EXPECT_EQ(MarkBand({levels.data(), 20, 10, 20}, {0, 0, 20, 10}, 101, 99, view), 0);
    EXPECT_EQ(view.Pixels, before.Pixels);
    EXPECT_EQ(MarkBand({levels.data(), 20, 10, 20}, {0, 0, 20, 10}, 100, 100, view), 200);
}

TEST(MarkBand, ReadsOnlyInsidePictureAndViewWhereverTheRegionReaches)
{
    // A 4 x 3 picture inside a larger buffer whose other bytes are in the band too: reading
    // beyond the picture's width or height would count them.
    std::vector<std::uint8_t> buffer(8 * 6, 7);
    const GreyLevels picture{buffer.data(), 4, 3, 8};
    platform::Picture view(6, 2); // smaller than the picture in height, larger in width
    EXPECT_EQ(MarkBand(picture, {-5, -1, 100, 100}, 0, 10, view), 4 * 2);
    EXPECT_EQ(view.At(3, 1), Red);
    EXPECT_NE(view.At(4, 1), Red);
    EXPECT_EQ(MarkBand(picture, {10, 0, 20, 3}, 0, 10, view), 0);
}

} // namespace
} // namespace merivon
