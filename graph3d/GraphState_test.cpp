// SPDX-License-Identifier: BSD-3-Clause
#include "GraphState.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace graph3d;

namespace
{

// A host grid: rows of z values, x per row, y per column.
struct Grid
{
    std::vector<float> X, Y;
    std::vector<std::vector<float>> Rows;
    std::vector<const float*> Pointers;

    Grid(int nX, int nY, float (*f)(float, float))
    {
        for (int i = 0; i < nX; ++i)
            X.push_back(static_cast<float>(i));
        for (int j = 0; j < nY; ++j)
            Y.push_back(static_cast<float>(j) * 2);
        for (int i = 0; i < nX; ++i)
        {
            Rows.emplace_back();
            for (int j = 0; j < nY; ++j)
                Rows.back().push_back(
                    f(X[static_cast<std::size_t>(i)], Y[static_cast<std::size_t>(j)]));
        }
        for (auto& row : Rows)
            Pointers.push_back(row.data());
    }
    bool SetInto(GraphState& s) const
    {
        return SetData(s, Pointers.data(), X.data(), static_cast<int>(X.size()), Y.data(),
                       static_cast<int>(Y.size()));
    }
};

float Plane(float x, float y)
{
    return x + y;
}
float Five(float, float)
{
    return 5;
}

} // namespace

TEST(GraphStateTest, InitialValuesAreThoseOfAFreshControl)
{
    const GraphState s;
    EXPECT_EQ(s.TickCorner, GCorner110);
    EXPECT_EQ(s.DataColor1, 0xFF00FFu);
    EXPECT_EQ(s.DataColor2, 0xFFFFFFu);
    EXPECT_EQ(s.XAxisColor, 0x0000FFu);
    EXPECT_EQ(s.YAxisColor, 0x00FF00u);
    EXPECT_EQ(s.ZAxisColor, 0xFF0000u);
    EXPECT_EQ(s.ColorAxis, GZAxis);
    EXPECT_EQ(s.ColorRepeats, 1);
    EXPECT_FLOAT_EQ(s.Zoom, 1.0f);
    EXPECT_TRUE(s.ShowAxes && s.ShowData && s.Fill && s.ListenKeyb && s.ListenMouse);
    EXPECT_FALSE(s.InvertX || s.InvertY || s.InvertZ || s.CutPeriphery || s.ClipToLimits);
    EXPECT_EQ(s.XStep, 1);
    EXPECT_EQ(s.ZAxisEnd, 1.0f);
    EXPECT_EQ(s.ZData, nullptr);
}

TEST(SetDataTest, ShortFormTakesTheWholeGridInPlace)
{
    const Grid grid(3, 4, Plane);
    GraphState s;
    ASSERT_TRUE(grid.SetInto(s));
    EXPECT_EQ(s.ZData, grid.Pointers.data()); // the host's arrays, not a copy
    EXPECT_EQ(s.XData, grid.X.data());
    EXPECT_EQ(s.YData, grid.Y.data());
    EXPECT_EQ(s.XCount, 3);
    EXPECT_EQ(s.YCount, 4);
    EXPECT_EQ((std::array<int, 6>{s.XFrom, s.XTo, s.XStep, s.YFrom, s.YTo, s.YStep}),
              (std::array<int, 6>{0, 2, 1, 0, 3, 1}));
}

TEST(SetDataTest, FullFormClampsTheWindowIntoTheGrid)
{
    const Grid grid(3, 4, Plane);
    struct Case
    {
        std::array<int, 6> In; // xFrom, xTo, xStep, yFrom, yTo, yStep
        std::array<int, 6> Out;
    };
    const Case cases[] = {
        {{0, 10, 1, 0, 10, 1}, {0, 2, 1, 0, 3, 1}},  // beyond the grid: the last index
        {{0, 2, -3, 0, 3, 0}, {0, 2, 1, 0, 3, 1}},   // strides of 0 or less become 1
        {{-5, -1, 2, -2, 2, 3}, {0, 0, 2, 0, 2, 3}}, // negative indices become 0
        {{7, 9, 1, 8, 9, 1}, {2, 2, 1, 3, 3, 1}},    // a start beyond the grid too
    };
    for (const Case& c : cases)
    {
        GraphState s;
        ASSERT_TRUE(SetData(s, grid.Pointers.data(), grid.X.data(), 3, grid.Y.data(), 4, c.In[0],
                            c.In[1], c.In[2], c.In[3], c.In[4], c.In[5]));
        EXPECT_EQ((std::array<int, 6>{s.XFrom, s.XTo, s.XStep, s.YFrom, s.YTo, s.YStep}), c.Out);
    }
}

TEST(SetDataTest, EmptyGridGivesIndicesOfMinusOne)
{
    const Grid grid(3, 4, Plane);
    GraphState s;
    ASSERT_TRUE(SetData(s, grid.Pointers.data(), grid.X.data(), 0, grid.Y.data(), -2));
    EXPECT_EQ(s.XCount, 0);
    EXPECT_EQ(s.YCount, 0);
    EXPECT_EQ(s.XTo, -1);
    EXPECT_EQ(s.XFrom, -1);
    GetMinMax(s); // needs two rows and columns: ranges stay, nothing read
    EXPECT_EQ(s.XAxisEnd, 1.0f);
}

TEST(SetDataTest, MissingArrayIsRefusedAndKeepsTheEarlierGrid)
{
    const Grid grid(3, 4, Plane);
    GraphState s;
    ASSERT_TRUE(grid.SetInto(s));
    const float* nullRow[] = {nullptr};
    EXPECT_FALSE(SetData(s, nullRow, grid.X.data(), 3, grid.Y.data(), 4));
    EXPECT_FALSE(SetData(s, nullptr, grid.X.data(), 3, grid.Y.data(), 4));
    EXPECT_FALSE(SetData(s, grid.Pointers.data(), nullptr, 3, grid.Y.data(), 4));
    EXPECT_FALSE(SetData(s, grid.Pointers.data(), grid.X.data(), 3, nullptr, 4));
    EXPECT_EQ(s.ZData, grid.Pointers.data());
    EXPECT_EQ(s.YTo, 3);
}

TEST(GetMinMaxTest, RangesFollowTheDrawnWindow)
{
    const Grid grid(5, 6, Plane); // x 0..4, y 0..10, z = x + y
    GraphState s;
    ASSERT_TRUE(
        SetData(s, grid.Pointers.data(), grid.X.data(), 5, grid.Y.data(), 6, 1, 4, 2, 0, 5, 1));
    GetMinMax(s); // rows 1 and 3 only
    EXPECT_EQ(s.XAxisStart, 1);
    EXPECT_EQ(s.XAxisEnd, 3);
    EXPECT_EQ(s.YAxisStart, 0);
    EXPECT_EQ(s.YAxisEnd, 10);
    EXPECT_EQ(s.ZAxisStart, 1);
    EXPECT_EQ(s.ZAxisEnd, 13);
    EXPECT_EQ(s.ZMinValue, 1);
    EXPECT_EQ(s.ZMaxValue, 13);
}

TEST(GetMinMaxTest, FixedLimitOverridesTheDataOnlyAtItsEnd)
{
    const Grid grid(3, 3, Plane); // z 0..6
    GraphState s;
    ASSERT_TRUE(grid.SetInto(s));
    s.FixZMax = true;
    s.ZMaxValue = 10;
    GetMinMax(s);
    EXPECT_EQ(s.ZAxisEnd, 10);
    EXPECT_EQ(s.ZMaxValue, 10);
    EXPECT_EQ(s.ZAxisStart, 0);
    EXPECT_EQ(s.ZMinValue, 0);
    EXPECT_FALSE(s.ClipToLimits);
    s.CutPeriphery = true;
    GetMinMax(s);
    EXPECT_TRUE(s.ClipToLimits);
}

TEST(GetMinMaxTest, InversionSwapsTheAxisEndsButNotTheLimits)
{
    const Grid grid(4, 3, Plane);
    GraphState s;
    ASSERT_TRUE(grid.SetInto(s));
    s.InvertX = true;
    GetMinMax(s);
    EXPECT_EQ(s.XAxisStart, 3);
    EXPECT_EQ(s.XAxisEnd, 0);
    EXPECT_EQ(s.XMinValue, 0);
    EXPECT_EQ(s.XMaxValue, 3);
    GetMinMax(s); // repeated paints do not flip it back
    EXPECT_EQ(s.XAxisStart, 3);
}

TEST(GetMinMaxTest, DegenerateRangeIsWidened)
{
    const Grid grid(3, 3, Five);
    GraphState s;
    ASSERT_TRUE(grid.SetInto(s));
    GetMinMax(s);
    EXPECT_EQ(s.ZAxisStart, 5.0f);
    EXPECT_EQ(s.ZAxisEnd, static_cast<float>(5 + 0.0000001 + 5 * 0.00001));
    EXPECT_FLOAT_EQ(s.ZAxisEnd, 5.00005007f);
    EXPECT_EQ(s.ZMaxValue, 5.0f); // the limit keeps the data value
    EXPECT_EQ(s.XAxisEnd, 2.0f);  // a real range is left alone
}

TEST(GetMinMaxTest, SingleRowWindowKeepsTheEarlierRanges)
{
    const Grid grid(3, 3, Plane);
    GraphState s;
    ASSERT_TRUE(
        SetData(s, grid.Pointers.data(), grid.X.data(), 3, grid.Y.data(), 3, 1, 1, 1, 0, 2, 1));
    s.XStep = -4;
    GetMinMax(s);
    EXPECT_EQ(s.XStep, 1);
    EXPECT_EQ(s.ZAxisEnd, 1.0f);
}

TEST(InsideCubeTest, AcceptsAOnePercentMargin)
{
    GraphState s;
    s.XMinValue = s.YMinValue = s.ZMinValue = 0;
    s.XMaxValue = s.YMaxValue = s.ZMaxValue = 10;
    EXPECT_TRUE(InsideCube(s, 5, 5, 5));
    EXPECT_TRUE(InsideCube(s, 10.09f, 0, 10));
    EXPECT_FALSE(InsideCube(s, 10.11f, 5, 5));
    EXPECT_FALSE(InsideCube(s, 5, -0.11f, 5));
    EXPECT_FALSE(InsideCube(s, 5, 5, 12));
    s.ZMaxValue = 0; // equal limits let nothing pass
    EXPECT_FALSE(InsideCube(s, 5, 5, 0));
}

TEST(VertexColorTest, RampOverTheColourAxis)
{
    GraphState s; // z 0..1
    s.DataColor1 = platform::ColorFromRgb(255, 0, 128);
    s.DataColor2 = platform::ColorFromRgb(0, 64, 255);
    const Rgb c1{255 / 256.f, 0, 128 / 256.f}, c2{0, 64 / 256.f, 255 / 256.f};
    const Rgb mid{127.5f / 256, 32 / 256.f, 191.5f / 256};
    struct Case
    {
        int Repeats;
        int Axis;
        double X, Y, Z;
        Rgb Expected;
    };
    const Case cases[] = {
        {1, GZAxis, 0, 0, 0, c1}, {1, GZAxis, 0, 0, 1, c2},   {1, GZAxis, 0, 0, 0.5, mid},
        {2, GZAxis, 0, 0, 0, c1}, {2, GZAxis, 0, 0, 1, c1},   {2, GZAxis, 0, 0, 0.5, c2},
        {0, GZAxis, 0, 0, 1, c1}, {0, GZAxis, 0, 0, 0.5, c1}, {1, GXAxis, 1, 0, 0, c2},
        {1, GYAxis, 0, 1, 0, c2}, {1, 7, 1, 1, 0, c1},        {1, -1, 0, 0, 1, c2},
        {1, GZAxis, 0, 0, 3, c2}, // not clamped: 1.5 cycles on
    };
    for (const Case& c : cases)
    {
        s.ColorRepeats = c.Repeats;
        s.ColorAxis = c.Axis;
        const Rgb got = VertexColor(s, c.X, c.Y, c.Z);
        EXPECT_FLOAT_EQ(got.R, c.Expected.R) << c.Repeats << " " << c.Axis << " " << c.Z;
        EXPECT_FLOAT_EQ(got.G, c.Expected.G) << c.Repeats << " " << c.Axis << " " << c.Z;
        EXPECT_FLOAT_EQ(got.B, c.Expected.B) << c.Repeats << " " << c.Axis << " " << c.Z;
    }
}

TEST(VertexColorTest, InvertedColourAxisReversesTheRamp)
{
    GraphState s;
    s.ZAxisStart = 1;
    s.ZAxisEnd = 0;
    EXPECT_FLOAT_EQ(VertexColor(s, 0, 0, 1).G, 0); // magenta where z is largest
    EXPECT_FLOAT_EQ(VertexColor(s, 0, 0, 0).G, 255 / 256.f);
}

TEST(VertexOfTest, MapsDataAxesToTheBoxFrameAndScalesWithZoom)
{
    GraphState s;
    s.XAxisStart = 0, s.XAxisEnd = 10;
    s.YAxisStart = -1, s.YAxisEnd = 1;
    s.ZAxisStart = 0, s.ZAxisEnd = 4;
    s.Zoom = -2; // drawn as its absolute value
    EXPECT_FLOAT_EQ(CubeSize(s), 5.2f);
    const auto v = VertexOf(s, 5, 1, 1);
    ASSERT_TRUE(v);
    EXPECT_FLOAT_EQ(v->X, 5.2f); // data y
    EXPECT_FLOAT_EQ(v->Y, 1.3f); // data z
    EXPECT_FLOAT_EQ(v->Z, 2.6f); // data x
    s.YAxisEnd = s.YAxisStart;
    EXPECT_FALSE(VertexOf(s, 5, 1, 1));
}

TEST(ForEachCellTest, VisitsTheCellsOfTheWindowAndClipsOnlyCellsEntirelyOutside)
{
    const Grid grid(4, 3, Plane); // x 0..3, y 0,2,4
    GraphState s;
    ASSERT_TRUE(grid.SetInto(s));
    std::vector<std::array<float, 4>> corners;
    const auto collect =
        [&](const DataPoint& a, const DataPoint& b, const DataPoint& c, const DataPoint& d)
    {
        corners.push_back({a.X, b.X, c.Y, d.Y});
        EXPECT_EQ(a.Z, a.X + a.Y);
        EXPECT_EQ(c.Z, c.X + c.Y);
    };
    ForEachCell(s, collect);
    ASSERT_EQ(corners.size(), 6u);
    EXPECT_EQ(corners[0], (std::array<float, 4>{0, 1, 2, 2})); // A, B at x; C, D at the next y
    EXPECT_EQ(corners[5], (std::array<float, 4>{2, 3, 4, 4}));

    corners.clear();
    s.XStep = 2;
    ForEachCell(s, collect);
    EXPECT_EQ(corners.size(), 2u);

    corners.clear();
    s.XStep = 1;
    GetMinMax(s);
    s.FixXMax = true;
    s.XMaxValue = 1;
    s.CutPeriphery = true;
    GetMinMax(s);
    ForEachCell(s, collect); // cells from x 2 on lie outside entirely
    EXPECT_EQ(corners.size(), 4u);
}
