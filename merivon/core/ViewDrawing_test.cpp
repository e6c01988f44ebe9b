// SPDX-License-Identifier: BSD-3-Clause
#include "ViewDrawing.h"

#include "EvaluatorState.h"

#include "platform/qt/BitmapFile.h"
#include "testing/TestData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace merivon
{
namespace
{

platform::Picture Stripes(int w, int h)
{
    platform::Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.At(x, y) = platform::PixelFromColor(platform::ColorFromRgb(
                static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5), 90));
    return p;
}

TEST(DrawOutline, ClearBrushTouchesTheBorderOnlyAndOnce)
{
    const Rect boxes[] = {{5, 4, 30, 20}, {5, 4, 6, 20},    {5, 4, 30, 5},
                          {5, 4, 7, 6},   {-3, -2, 50, 40}, {10, 10, 10, 20}};
    for (const Rect& r : boxes)
    {
        platform::Canvas expected(Stripes(40, 30));
        expected.PenColor = platform::clBlue;
        expected.Brush = platform::BrushStyle::Clear;
        expected.Rectangle(r.Left, r.Top, r.Right, r.Bottom);

        platform::Canvas view(Stripes(40, 30));
        view.PenColor = platform::clBlue;
        view.Brush = platform::BrushStyle::Clear;
        DrawOutline(view, r);
        EXPECT_EQ(view.Image.Pixels, expected.Image.Pixels) << r.Left << "," << r.Right;

        view.Mode = platform::PenMode::NotXor;
        const platform::Picture drawn = view.Image;
        DrawOutline(view, r);
        DrawOutline(view, r);
        EXPECT_EQ(view.Image.Pixels, drawn.Pixels) << "not-xor twice restores";
    }
}

TEST(RedrawView, PictureThenTheRegionWithTheFreshSettings)
{
    platform::Canvas view(platform::Picture(40, 30, platform::clRed));
    const platform::Picture picture = Stripes(40, 30);
    RedrawView(view, picture, {2, 3, 10, 8});
    EXPECT_EQ(view.GetPixel(2, 3), platform::clBlack);    // black pen
    EXPECT_EQ(view.GetPixel(5, 5), platform::clWhite);    // solid white brush
    EXPECT_EQ(view.Image.At(20, 20), picture.At(20, 20)); // the marks are gone
}

TEST(Histogram, MatchesTheCountsShippedWithThePictures)
{
    std::ifstream list(testdata::Samples("grey/histograms.txt"));
    ASSERT_TRUE(list);
    std::string line;
    int checked = 0;
    while (std::getline(list, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::string file;
        int w = 0, h = 0;
        in >> file >> w >> h;
        const platform::Bitmap b = platform::LoadBitmapFile(testdata::Samples("grey/" + file));
        const auto counts = Histogram(PictureLevels(b));
        for (int k = 0; k < 256; ++k)
        {
            std::int64_t expected = -1;
            in >> expected;
            ASSERT_EQ(counts[k], expected) << file << " level " << k;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

} // namespace
} // namespace merivon
