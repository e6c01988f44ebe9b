// SPDX-License-Identifier: BSD-3-Clause
#include "Overlays.h"

#include "ImageLoading.h"

#include "testing/TestData.h"

#include <gtest/gtest.h>

namespace vistrel
{
namespace
{

class NoLog : public platform::LogLines
{
public:
    void Add(const std::string& line) override { Lines.push_back(line); }
    std::vector<std::string> Lines;
};

TEST(PaintMarker, CircleWithACrossLeavingOutTheLineEnds)
{
    platform::Canvas view(platform::Picture(40, 40, platform::clBlack));
    view.PenColor = platform::clRed;
    PaintMarker(view, 20, 20, 3);
    const auto red = [&](int x, int y) { return view.GetPixel(x, y) == platform::clRed; };
    EXPECT_TRUE(red(17, 20)); // horizontal line from x - r
    EXPECT_TRUE(red(22, 20));
    EXPECT_TRUE(red(20, 23)); // vertical line from y + r
    EXPECT_TRUE(red(20, 18));
    EXPECT_TRUE(red(20, 17));  // the circle's top
    // (19, 19) lies within the radius but on neither arm of the cross, so a filled circle would
    // fail here.
    EXPECT_FALSE(red(19, 19)); // hollow
    // Four pixels right of the centre, one beyond the radius of 3.
    EXPECT_FALSE(red(24, 20));
    EXPECT_EQ(view.Brush, platform::BrushStyle::Clear);
}

TEST(Prepared, AViewWithoutAPictureGetsABlankOneOfTheViewSize)
{
    platform::Canvas view;
    // Set before the call, so the test also notices when making the blank picture resets the pen.
    view.PenColor = platform::clLime;
    Prepared(view);
    EXPECT_EQ(view.Image.Width, 320);
    EXPECT_EQ(view.Image.Height, 240);
    EXPECT_EQ(view.PenColor, platform::clLime);
}

TEST(PixelOf, TruncatesTowardZeroAndStaysDefined)
{
    EXPECT_EQ(PixelOf(12.9f), 12);
    EXPECT_EQ(PixelOf(-0.5f), 0);
    EXPECT_EQ(PixelOf(-3.7f), -3);
    // Converting a float beyond the range of int is undefined in C++, so huge values have to be
    // limited before the cast.
    EXPECT_EQ(PixelOf(1e30f), 1000000);
    EXPECT_EQ(PixelOf(-1e30f), -1000000);
}

TEST(ViewToImage, StretchesTheViewOverTheBitmap)
{
    EXPECT_EQ(ViewToImage(160, 120, 640, 480), cv::Point(320, 240));
    // 319 * 480 / 320 = 478.5 and 239 * 640 / 240 = 637.3, both cut down to whole pixels.
    EXPECT_EQ(ViewToImage(319, 239, 480, 640), cv::Point(478, 637));
    EXPECT_EQ(ViewToImage(5, 5, 0, 0), cv::Point(0, 0));
}

TEST(LoadGreyImage, ReadsColourAsGreyAndGivesNothingForUnreadableFiles)
{
    const cv::Mat grey = LoadGreyImage(testdata::Samples("triplet-temple/view1.bmp"));
    EXPECT_EQ(grey.type(), CV_8UC1);
    // cv::Size takes the width first: the sample is 480 wide and 640 high.
    EXPECT_EQ(grey.size(), cv::Size(480, 640));
    EXPECT_TRUE(LoadGreyImage(testdata::Fixture("bad/empty.bmp")).empty());
}

// Three different points, one per image, on white 320 x 240 bitmaps.
class CorrespondenceOverlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state.LeftBitmap = state.MiddleBitmap = state.RightBitmap =
            platform::Picture(320, 240, platform::clWhite);
        state.Points[0][0] = {40.5f, 40.2f};
        state.Points[1][0] = {120.9f, 100.1f};
        state.Points[2][0] = {200.3f, 160.7f};
        state.CorrespondenceCount = 1;
    }
    void Draw(int l, int r)
    {
        RedrawViews(state, {left, right}, {l, r}, false, true, parameters, log);
    }
    static cv::Point At(cv::Point2f p) { return {PixelOf(p.x), PixelOf(p.y)}; }
    WorkbenchState state{10};
    platform::Canvas left, right;
    FeatureParameters parameters{{"1e-3", "10", "10"}};
    NoLog log;
};

TEST_F(CorrespondenceOverlay, EachPairShowsItsOwnPointsGreenAndTheThirdImagesRed)
{
    // Each ordered pair of different images, followed by the index of the one left over.
    const int pairs[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& [l, r, third] : pairs)
    {
        Draw(l, r);
        const cv::Point p = At(state.Points[l][0]), q = At(state.Points[r][0]),
                        t = At(state.Points[third][0]);
        // For images 0 and 1 the points are (40, 40) and (120, 100), which puts the middle at (80,
        // 70).
        const cv::Point middle = (p + q) / 2;
        // The vertical stroke of each marker, below its centre, and the middle of the line.
        EXPECT_EQ(left.GetPixel(p.x, p.y + 2), platform::clLime) << l << r;
        EXPECT_EQ(right.GetPixel(q.x, q.y + 2), platform::clLime) << l << r;
        EXPECT_NE(left.GetPixel(middle.x, middle.y), platform::clWhite) << l << r;
        EXPECT_NE(right.GetPixel(middle.x, middle.y), platform::clWhite) << l << r;
        EXPECT_EQ(left.GetPixel(t.x, t.y + 2), platform::clRed) << l << r;
        EXPECT_EQ(right.GetPixel(t.x, t.y + 2), platform::clRed) << l << r;
        EXPECT_EQ(left.PenColor, platform::clRed);
        EXPECT_EQ(right.PenColor, platform::clRed);
    }
}

TEST_F(CorrespondenceOverlay, NoTwoDifferentImagesOrNoCorrespondencesDrawOnlyTheBitmaps)
{
    // -1 is what a selector gives while no item is chosen.
    const int cases[][2] = {{0, 0}, {2, 2}, {0, -1}, {-1, 1}};
    for (const auto& [l, r] : cases)
    {
        Draw(l, r);
        // The second call meets canvases that the first one has already worked on.
        Draw(l, r);
        for (const platform::Canvas* view : {&left, &right})
        {
            if (!view->Image.Empty())
            {
                EXPECT_EQ(view->Image.Pixels, platform::Picture(320, 240).Pixels) << l << r;
            }
        }
    }
    state.CorrespondenceCount = 0;
    Draw(0, 1);
    EXPECT_EQ(left.Image.Pixels, platform::Picture(320, 240).Pixels);
}

} // namespace
} // namespace vistrel
