// SPDX-License-Identifier: BSD-3-Clause
#include "Canvas.h"

#include "testing/CaseNames.h"

#include <gtest/gtest.h>

#include <ostream>

#include <set>
#include <utility>

namespace
{

using namespace platform;

// The pixels that differ from the white background.
std::set<std::pair<int, int>> Painted(const Canvas& c)
{
    std::set<std::pair<int, int>> painted;
    for (int y = 0; y < c.Image.Height; ++y)
        for (int x = 0; x < c.Image.Width; ++x)
            if (c.Image.ColorAt(x, y) != clWhite)
                painted.insert({x, y});
    return painted;
}

// A picture with a pattern, so that not-xor drawing is tested on more than one background colour.
Picture Patterned(int w, int h)
{
    // The casts keep the low byte: at (29, 19) the product 551 becomes 39.
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.At(x, y) = PixelFromColor(ColorFromRgb(static_cast<std::uint8_t>(x * 7),
                                                     static_cast<std::uint8_t>(y * 13),
                                                     static_cast<std::uint8_t>(x * y)));
    return p;
}

TEST(CanvasLine, LeavesOutTheEndPixel)
{
    Canvas c(Picture(20, 5));
    c.Line(0, 0, 10, 0);
    std::set<std::pair<int, int>> expected;
    for (int x = 0; x < 10; ++x)
        expected.insert({x, 0});
    EXPECT_EQ(Painted(c), expected);
}

// The ends of one line. Both must lie inside the 40 by 40 picture of the test, since a clipped
// pixel would spoil the exact count.
struct LineCase
{
    int x0, y0, x1, y1;
};

// GoogleTest finds this through the namespace of LineCase and prints the coordinates of a failing
// case instead of its raw bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
}

class CanvasLines : public ::testing::TestWithParam<LineCase>
{
};

// Every direction: one pixel per step along the major axis, the start painted, the end not, and
// at each step the pixel nearest the ideal line along the minor axis (a tie may go either way).
TEST_P(CanvasLines, StepsFromStartTowardsEndThroughTheNearestPixels)
{
    const auto& l = GetParam();
    Canvas c(Picture(40, 40));
    c.PenColor = clBlack;
    c.Line(l.x0, l.y0, l.x1, l.y1);
    const auto painted = Painted(c);
    const int n = std::max(std::abs(l.x1 - l.x0), std::abs(l.y1 - l.y0));
    ASSERT_EQ(painted.size(), static_cast<std::size_t>(n));
    EXPECT_TRUE(painted.count({l.x0, l.y0}));
    EXPECT_FALSE(painted.count({l.x1, l.y1}));

    const bool xMajor = std::abs(l.x1 - l.x0) >= std::abs(l.y1 - l.y0);
    std::set<int> steps;
    for (const auto& [x, y] : painted)
    {
        const int step = std::abs(xMajor ? x - l.x0 : y - l.y0);
        steps.insert(step);
        // For (10,10)-(30,17) step 10 has the ideal y = 13.5, and the canvas paints 14: exactly
        // half a pixel off, which is why the bound is 0.5 with a little room for rounding.
        const double t = static_cast<double>(step) / n;
        const double ideal = xMajor ? l.y0 + t * (l.y1 - l.y0) : l.x0 + t * (l.x1 - l.x0);
        EXPECT_LE(std::abs((xMajor ? y : x) - ideal), 0.5 + 1e-9)
            << "pixel (" << x << "," << y << ") of step " << step;
    }
    // The n painted pixels give n different steps, all below n, so each step from 0 to n - 1 has
    // exactly one pixel.
    EXPECT_EQ(steps.size(), static_cast<std::size_t>(n));
    EXPECT_LT(*steps.rbegin(), n);
}

INSTANTIATE_TEST_SUITE_P(Directions, CanvasLines,
                         ::testing::Values(LineCase{10, 10, 30, 17}, LineCase{30, 17, 10, 10},
                                           LineCase{5, 30, 9, 2}, LineCase{9, 2, 5, 30},
                                           LineCase{3, 3, 20, 20}, LineCase{20, 3, 3, 20},
                                           LineCase{7, 7, 7, 30}, LineCase{30, 7, 8, 7}),
                         testdata::PrintedCaseName());

TEST(CanvasLine, ZeroLengthPaintsNothingAndLineToMovesThePen)
{
    Canvas c(Picture(10, 10));
    c.Line(4, 4, 4, 4);
    EXPECT_TRUE(Painted(c).empty());
    c.MoveTo(1, 1);
    c.LineTo(5, 1);
    c.LineTo(5, 5);
    EXPECT_EQ(c.PenX(), 5);
    EXPECT_EQ(c.PenY(), 5);
    EXPECT_TRUE(Painted(c).count({5, 1})); // the corner is the start of the second line
    EXPECT_FALSE(Painted(c).count({5, 5}));
    // Four pixels from (1,1) to (4,1) and four from (5,1) to (5,4).
    EXPECT_EQ(Painted(c).size(), 8u);
}

TEST(CanvasNotXor, LineAndFiguresDrawnTwiceRestoreEveryPixel)
{
    const Picture original = Patterned(30, 20);
    Canvas c(original);
    c.Mode = PenMode::NotXor;
    c.PenColor = clBlue;
    c.Brush = BrushStyle::Clear;
    // The figures cross each other, and the second round repeats them in the same order rather
    // than undoing them backwards. That still restores the picture, as the order of not-xor passes
    // does not matter, only that each pixel gets an even number of each.
    for (int round = 0; round < 2; ++round)
    {
        c.Line(2, 3, 27, 15);
        c.Rectangle(4, 4, 20, 12);
        c.Rectangle(6, 6, 7, 7);  // one pixel
        c.Rectangle(8, 2, 9, 18); // one column
        c.Ellipse(1, 1, 29, 19);
    }
    EXPECT_EQ(c.Image.Pixels, original.Pixels);
}

TEST(CanvasNotXor, InvertsPenXorScreen)
{
    Canvas c(Picture(4, 1, ColorFromRgb(0x0F, 0xF0, 0x33)));
    c.Mode = PenMode::NotXor;
    c.PenColor = clBlue;
    c.Line(0, 0, 1, 0);
    // Blue has no red or green, so those bytes are simply inverted, 0F to F0 and F0 to 0F; in the
    // blue byte FF ^ 33 = CC, inverted 33 again.
    EXPECT_EQ(c.Image.ColorAt(0, 0), ColorFromRgb(0xF0, 0x0F, 0x33));
}

TEST(CanvasRectangle, OutlineThroughRightMinusOneAndBrushInside)
{
    Canvas c(Picture(10, 10));
    c.PenColor = clRed;
    c.BrushColor = clLime;
    c.Rectangle(2, 3, 6, 8);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
        {
            // Right 6 and bottom 8 are exclusive, so the box covers columns 2..5 and rows 3..7.
            const bool inBox = x >= 2 && x <= 5 && y >= 3 && y <= 7;
            const bool edge = inBox && (x == 2 || x == 5 || y == 3 || y == 7);
            const TColor expected = !inBox ? clWhite : edge ? clRed : clLime;
            EXPECT_EQ(c.Image.ColorAt(x, y), expected) << x << "," << y;
        }
    Canvas clear(Picture(10, 10));
    clear.Brush = BrushStyle::Clear;
    clear.Rectangle(2, 3, 6, 8);
    // The box has 4 * 5 = 20 pixels, of which 2 * 3 = 6 are interior.
    EXPECT_EQ(Painted(clear).size(), 14u);
    EXPECT_EQ(clear.Image.ColorAt(3, 4), clWhite);
}

TEST(CanvasEllipse, StaysInsideItsBoxAndTouchesEverySide)
{
    Canvas c(Picture(30, 30));
    c.Brush = BrushStyle::Clear;
    c.Ellipse(5, 7, 12, 20);
    const auto painted = Painted(c);
    ASSERT_FALSE(painted.empty());
    // Start values beyond the 30 by 30 picture, so the first painted pixel replaces them all.
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (const auto& [x, y] : painted)
    {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    EXPECT_EQ(minX, 5);
    EXPECT_EQ(maxX, 11);
    EXPECT_EQ(minY, 7);
    EXPECT_EQ(maxY, 19);
    EXPECT_EQ(c.Image.ColorAt(8, 13), clWhite); // hollow with a clear brush
}

TEST(CanvasEllipse, MarkerCircleIsSymmetricAndFilledByASolidBrush)
{
    Canvas c(Picture(20, 20));
    c.Brush = BrushStyle::Clear;
    c.Ellipse(7, 7, 13, 13); // radius 3 around (10, 10)
    const auto painted = Painted(c);
    for (const auto& [x, y] : painted)
    {
        EXPECT_TRUE(painted.count({19 - x, y})) << x << "," << y; // mirror about x = 9.5
        EXPECT_TRUE(painted.count({x, 19 - y})) << x << "," << y;
    }
    Canvas filled(Picture(20, 20));
    filled.BrushColor = clRed;
    filled.Ellipse(7, 7, 13, 13);
    // At (10, 10) u and v are both 1/6 and all four neighbours are inside too, so the pixel
    // belongs to the brush.
    EXPECT_EQ(filled.Image.ColorAt(10, 10), clRed);
}

TEST(CanvasClipping, FiguresOutsideThePictureNeverCrash)
{
    Canvas c(Picture(16, 12));
    c.Line(-2000000000, -5, 2000000000, 7);
    // Column 0 is step 2000000000 of 4000000000, half of the 12 rows down: -5 + 6 = 1.
    EXPECT_EQ(c.Image.ColorAt(0, 1), clBlack); // the long line crosses the picture at y = 1
    // The length, 4294967294, does not fit in an int.
    c.Line(5, -2147483647, 5, 2147483647);
    c.Line(-100, -100, -50, -10);
    // The picture lies deep inside this ellipse, so the solid white brush covers it and wipes out
    // the lines drawn before.
    c.Ellipse(-2147483647, -2147483647, 2147483647, 2147483647);
    c.Rectangle(-5, -5, 5, 5);
    c.Ellipse(20, 20, 40, 40);
    c.SetPixel(-1, 3, clRed);
    c.SetPixel(16, 3, clRed);
    // Only columns 10..15 and rows 8..11 of the stamp fall on the picture; (15, 11) is the last of
    // them.
    c.Draw(10, 8, Picture(20, 20, clRed));
    c.Draw(-30, -30, Picture(5, 5, clRed));
    // A picture without pixels has no first pixel to copy from, so Draw must return early.
    c.Draw(3, 3, Picture());
    EXPECT_EQ(c.Image.ColorAt(15, 11), clRed);
    EXPECT_EQ(c.GetPixel(100, 100), clWhite);
}

TEST(CanvasClipping, ClippedLineKeepsThePixelsOfTheWholeLine)
{
    // The line ends at column 150, so the wide picture holds its right end while the narrow one
    // cuts it off at 100. The pixels they share must agree, which fails if clipping moves the
    // point from which the slope is counted.
    Canvas whole(Picture(200, 60));
    whole.Line(-50, 10, 150, 40);
    Canvas part(Picture(100, 60));
    part.Line(-50, 10, 150, 40);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            EXPECT_EQ(part.Image.ColorAt(x, y), whole.Image.ColorAt(x, y)) << x << "," << y;
}

TEST(CanvasPicture, DrawCopiesAtThePointAndSettingsReset)
{
    Picture stamp(2, 2, clRed);
    // One odd corner makes the stamp asymmetric, so a shifted or mirrored copy shows.
    stamp.At(1, 1) = PixelFromColor(clBlue);
    Canvas c(Picture(5, 5));
    c.Draw(3, 3, stamp);
    EXPECT_EQ(c.GetPixel(3, 3), clRed);
    EXPECT_EQ(c.GetPixel(4, 4), clBlue);
    EXPECT_EQ(c.GetPixel(2, 2), clWhite);

    // These four are moved off their defaults first, so the checks below see the reset act and not
    // just the initial values.
    c.PenColor = clRed;
    c.Mode = PenMode::NotXor;
    c.Brush = BrushStyle::Clear;
    c.PenWidth = 3;
    c.ResetSettings();
    EXPECT_EQ(c.PenColor, clBlack);
    EXPECT_EQ(c.Mode, PenMode::Copy);
    EXPECT_EQ(c.Brush, BrushStyle::Solid);
    EXPECT_EQ(c.BrushColor, clWhite);
    EXPECT_EQ(c.PenWidth, 1);
}

TEST(CanvasLine, WidePenNotXorTwiceRestores)
{
    const Picture original = Patterned(20, 20);
    Canvas c(original);
    c.PenWidth = 3;
    c.Mode = PenMode::NotXor;
    c.Line(1, 1, 18, 9);
    // A line that painted nothing would also pass the last check, so the first pass must be seen
    // to change the picture.
    EXPECT_NE(c.Image.Pixels, original.Pixels);
    c.Line(1, 1, 18, 9);
    EXPECT_EQ(c.Image.Pixels, original.Pixels);
}

} // namespace
