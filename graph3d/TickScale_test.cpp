// SPDX-License-Identifier: BSD-3-Clause
#include "TickScale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace graph3d;

namespace
{

struct Tick
{
    double Value, Position;
};

std::vector<Tick> Ticks(double start, double end, double length, int& counter)
{
    std::vector<Tick> ticks;
    ForEachTick(start, end, length, counter,
                [&](double t, double p, double) {
                    ticks.push_back({t, p});
                });
    return ticks;
}

} // namespace

TEST(TickStepTest, OneTwoOrFiveTimesAPowerOfTenWithTheSignOfTheRange)
{
    struct Case
    {
        double Start, End, Step;
    };
    const Case cases[] = {
        {0, 1, 0.2}, {0, 1000, 200},    {10, 0, -2},   {0, 8, 1},
        {0, 30, 5},  {0, 0.024, 0.005}, {-50, 50, 20}, {0, 16.1, 5},
    };
    for (const Case& c : cases)
    {
        const TickStep step = TickStepFor(c.Start, c.End);
        ASSERT_TRUE(step.Valid);
        EXPECT_NEAR(step.Step, c.Step, std::fabs(c.Step) * 1e-12) << c.Start << ".." << c.End;
        EXPECT_DOUBLE_EQ(step.LabelStep, std::fabs(step.Step));
    }
    EXPECT_FALSE(TickStepFor(3, 3).Valid);
    EXPECT_FALSE(TickStepFor(0, INFINITY).Valid);
}

TEST(ForEachTickTest, UnitRangeTicksEveryFifthUpToTheEnd)
{
    int counter = 0;
    const double length = 2.6 / 0.3;
    const auto ticks = Ticks(0, 1, length, counter);
    ASSERT_GE(ticks.size(), 5u);
    for (std::size_t k = 0; k < ticks.size(); ++k)
    {
        EXPECT_NEAR(ticks[k].Value, 0.2 * static_cast<double>(k), 1e-12);
        EXPECT_NEAR(ticks[k].Position, length * 0.2 * static_cast<double>(k), 1e-9);
        EXPECT_LE(ticks[k].Position, length);
    }
    EXPECT_EQ(counter, static_cast<int>(ticks.size()));
}

TEST(ForEachTickTest, InvertedAxisRunsDownFromItsStart)
{
    int counter = 0;
    const auto ticks = Ticks(10, 0, 10, counter);
    ASSERT_EQ(ticks.size(), 6u);
    EXPECT_DOUBLE_EQ(ticks[0].Value, 10);
    EXPECT_DOUBLE_EQ(ticks[1].Value, 8);
    EXPECT_DOUBLE_EQ(ticks[5].Value, 0);
    EXPECT_DOUBLE_EQ(ticks[1].Position, 2);
}

TEST(ForEachTickTest, FirstTickIsTheFirstMultipleOfTheStepInTheRange)
{
    int counter = 0;
    const auto ticks = Ticks(0.3, 1.9, 16, counter);
    ASSERT_FALSE(ticks.empty());
    EXPECT_NEAR(ticks[0].Value, 0.4, 1e-12);
    EXPECT_NEAR(ticks[0].Position, 1, 1e-9);
}

TEST(ForEachTickTest, HundredStepsPerFrameOverAllPasses)
{
    int counter = 95; // the earlier passes of this frame took 95 steps
    std::vector<Tick> ticks;
    const bool goOn = ForEachTick(0, 1, 8, counter,
                                  [&](double t, double p, double) {
                                      ticks.push_back({t, p});
                                  });
    EXPECT_FALSE(goOn);
    EXPECT_EQ(ticks.size(), 5u);
    EXPECT_TRUE(Ticks(0, 1, 8, counter).empty()); // the following passes end at once
}

TEST(PlaceTickTest, TickLinesRunThroughTheNamedCorner)
{
    const double s = 2.6, p = 1.5, w = 0.7, h = 0.6;
    // GCorner110: X ticks at Y side 1 and Z side 0, i.e. OpenGL (s, 0, 0), marks to +x.
    TickPlacement x = PlaceTick(GXAxis, GCorner110, s, p, w, h);
    EXPECT_DOUBLE_EQ(x.Corner.X, s);
    EXPECT_DOUBLE_EQ(x.Corner.Y, 0);
    EXPECT_DOUBLE_EQ(x.MarkTo.X, 0.2);
    EXPECT_DOUBLE_EQ(x.MarkFrom.Z, p);
    EXPECT_DOUBLE_EQ(x.Label.X, 0.2);
    // Y ticks at Z side 0 and X side 1: OpenGL (0, 0, s); marks to +z, text placed past its width.
    TickPlacement y = PlaceTick(GYAxis, GCorner110, s, p, w, h);
    EXPECT_DOUBLE_EQ(y.Corner.Z, s);
    EXPECT_DOUBLE_EQ(y.Corner.Y, 0);
    EXPECT_DOUBLE_EQ(y.MarkTo.Z, 0.2);
    EXPECT_DOUBLE_EQ(y.Label.Z, w + 0.2);
    EXPECT_TRUE(y.TurnLabel);
    // Z ticks at X side 1 and Y side 1: OpenGL (s, 0, s); marks to -x, label left of it, centred.
    TickPlacement z = PlaceTick(GZAxis, GCorner110, s, p, w, h);
    EXPECT_DOUBLE_EQ(z.Corner.X, s);
    EXPECT_DOUBLE_EQ(z.Corner.Z, s);
    EXPECT_DOUBLE_EQ(z.MarkTo.X, -0.2);
    EXPECT_DOUBLE_EQ(z.Label.X, -0.2 - w);
    EXPECT_DOUBLE_EQ(z.Label.Y, p - h / 2);
    // GCorner001 (v = 1): X ticks at Y side 0, Z side 1: OpenGL (0, s, 0), marks to -x.
    TickPlacement x1 = PlaceTick(GXAxis, GCorner001, s, p, w, h);
    EXPECT_DOUBLE_EQ(x1.Corner.X, 0);
    EXPECT_DOUBLE_EQ(x1.Corner.Y, s);
    EXPECT_DOUBLE_EQ(x1.Label.X, -0.2 - w);
}

TEST(GPrintFTest, FormatsAfterTheMagnitude)
{
    struct Case
    {
        double Value;
        float Step;
        std::string Text;
    };
    const Case cases[] = {
        {0.00001, 0.2f, "0"},  {0, 1, "0"},         {12.5, 1, "12.5"},
        {150, 1, "150"},       {0.005, 1, "0.005"}, {250000, 1, "2.50e+05"},
        {0.2, 0.2f, "0.2"},    {0.8, 0.2f, "0.8"},  {-2, 2, "-2"},
        {1234.5, 1, "1234.5"}, {20000, 1, "20000"}, {7, 1, "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(GPrintF(c.Value, c.Step).data()), c.Text) << c.Value;
}

TEST(RemoveTrailingZeroesTest, TrimsOnlyAfterAPointWithoutExponent)
{
    const std::pair<std::string, std::string> cases[] = {
        {"150.0000", "150"}, {"12.50000", "12.5"}, {"1000", "1000"}, {"2.50e+05", "2.50e+05"},
        {"0.000", "0"},      {"3.", "3"},          {"", ""},
    };
    for (const auto& [in, out] : cases)
    {
        std::string text = in;
        text.push_back('\0');
        RemoveTrailingZeroes(text.data());
        EXPECT_EQ(std::string(text.c_str()), out) << in;
    }
}
