// SPDX-License-Identifier: BSD-3-Clause
#include "PropertyValues.h"

#include "platform/TextNumbers.h"

#include <gtest/gtest.h>

using namespace graph3d;

TEST(ClampIndexTest, BringsAnIndexIntoTheGrid)
{
    const std::array<int, 3> cases[] = {{-5, 10, 0}, {0, 10, 0}, {9, 10, 9}, {50, 10, 9},
                                        {3, 0, 0},   {-1, 0, 0}, {1, 1, 0}};
    for (const auto& [value, n, expected] : cases)
        EXPECT_EQ(ClampIndex(value, n), expected) << value << " " << n;
}

TEST(LimitTextTest, FixedWithTwoDecimalsAndTheLocaleSeparator)
{
    EXPECT_EQ(LimitText(0), "0.00");
    EXPECT_EQ(LimitText(12), "12.00");
    EXPECT_EQ(LimitText(-0.125f), "-0.12");
    EXPECT_EQ(LimitText(5.00005007f), "5.00");
    EXPECT_EQ(LimitText(3e9f), "3.0000000E+09");
    platform::SetDecimalSeparator(',');
    EXPECT_EQ(LimitText(2.5f), "2,50");
    platform::SetDecimalSeparator('.');
}

TEST(ZoomPercentTest, RoundsToTheNearestPercent)
{
    EXPECT_EQ(ZoomPercent(1), 100);
    EXPECT_EQ(ZoomPercent(0.996f), 100);
    EXPECT_EQ(ZoomPercent(2.5f), 250);
    EXPECT_EQ(ZoomPercent(0), 0);
    EXPECT_EQ(ZoomPercent(1e30f), 2147483647);
}

TEST(ControlPagePositionTest, BesideTheHostFormWhereItFits)
{
    // form at 100,50 of width 400; page 189 x 436; graph at 20 in the form, 300 high
    PagePlacementInput in{100, 50, 400, 20, 300, 189, 436, 1280};
    EXPECT_EQ(ControlPagePosition(in).Left, 500); // right of the form
    EXPECT_EQ(ControlPagePosition(in).Top, 2);    // 50 + 20 + 150 - 218
    in.FormTop = 0;
    EXPECT_EQ(ControlPagePosition(in).Top, 0); // not above the screen
    in.FormTop = 300;
    EXPECT_EQ(ControlPagePosition(in).Top, 300 + 20 + 150 - 218);
    in.FormLeft = 700; // 1280 <= 700 + 400 + 189: left of the form
    EXPECT_EQ(ControlPagePosition(in).Left, 700 - 189);
    in.FormLeft = 100;
    in.FormWidth = 1100; // no room on either side: the screen's right edge
    EXPECT_EQ(ControlPagePosition(in).Left, 1280 - 189);
    in.FormLeft = 189;
    in.FormWidth = 1000; // 1280 > 189 + 1000 + 189 is false, L >= w: left
    EXPECT_EQ(ControlPagePosition(in).Left, 0);
}
