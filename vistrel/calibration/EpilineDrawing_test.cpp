// SPDX-License-Identifier: BSD-3-Clause
#include "EpilineDrawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace vistrel
{
namespace
{

int CountPixels(const platform::Picture& picture, platform::TColor color)
{
    const auto pixel = platform::PixelFromColor(color);
    return static_cast<int>(std::count(picture.Pixels.begin(), picture.Pixels.end(), pixel));
}

TEST(DrawEpiline, DrawsFromTheLeftToTheRightEdge)
{
    platform::Canvas canvas{platform::Picture(20, 10)};
    canvas.PenWidth = 3;
    DrawEpiline({0, 1, -4.7f}, 20, canvas); // y = 4.7, truncated to 4
    EXPECT_EQ(canvas.PenWidth, 1);
    EXPECT_EQ(CountPixels(canvas.Image, platform::clBlack), 20);
    EXPECT_EQ(canvas.GetPixel(0, 4), platform::clBlack);
    EXPECT_EQ(canvas.GetPixel(19, 4), platform::clBlack);
}

TEST(DrawEpiline, DrawsAVerticalLineWhenBIsZeroAndSkipsWhatCannotBePlaced)
{
    platform::Canvas canvas{platform::Picture(20, 10)};
    DrawEpiline({2, 0, -13}, 20, canvas); // x = 6.5
    EXPECT_EQ(CountPixels(canvas.Image, platform::clBlack), 10);
    EXPECT_EQ(canvas.GetPixel(6, 0), platform::clBlack);
    EXPECT_EQ(canvas.GetPixel(6, 9), platform::clBlack);
    platform::Canvas untouched{platform::Picture(20, 10)};
    DrawEpiline({0, 0, 1}, 20, untouched);
    DrawEpiline({1e-30f, 0, 1e30f}, 20, untouched);
    DrawEpiline({0, 1, std::numeric_limits<float>::quiet_NaN()}, 20, untouched);
    EXPECT_EQ(CountPixels(untouched.Image, platform::clBlack), 0);
}

TEST(DrawEpiline, ClipsALineWhoseEndsLieBeyondTheIntegerRange)
{
    // Nearly vertical through x = 10: the ends are about 1e10 pixels away.
    platform::Canvas canvas{platform::Picture(20, 10)};
    DrawEpiline({1, -1e-9f, -10}, 20, canvas);
    const int drawn = CountPixels(canvas.Image, platform::clBlack);
    EXPECT_GE(drawn, 9);
    EXPECT_LE(drawn, 11);
    EXPECT_EQ(canvas.GetPixel(10, 5), platform::clBlack);
}

TEST(DrawEpiline, PlacesASteepLineWhoseEndsLieFarBeyondTheFloatRoundingOfTheView)
{
    // Through x = 10 with ends about 1e31 pixels away: clipping those ends in doubles rounds by
    // more than the integer range (found by fuzzing the calibration).
    for (const float b : {-1e-30f, 1e-30f, -1e-20f})
    {
        platform::Canvas canvas{platform::Picture(20, 10)};
        DrawEpiline({1, b, -10}, 20, canvas);
        EXPECT_EQ(CountPixels(canvas.Image, platform::clBlack), 10) << b;
        for (int y = 0; y < 10; ++y)
            EXPECT_EQ(canvas.GetPixel(10, y), platform::clBlack) << b << " " << y;
    }
    platform::Canvas untouched{platform::Picture(20, 10)};
    DrawEpiline({1, 1e-30f, -1e10f}, 20, untouched); // far right of the view
    EXPECT_EQ(CountPixels(untouched.Image, platform::clBlack), 0);
}

} // namespace
} // namespace vistrel
