// SPDX-License-Identifier: BSD-3-Clause
#include "TColor.h"

#include "qt/QtColors.h"

#include <gtest/gtest.h>

namespace
{

using namespace platform;

TEST(TColor, RedIsTheLowestByte)
{
    EXPECT_EQ(ColorFromRgb(255, 0, 0), 0x0000FFu);
    EXPECT_EQ(clRed, 255u);
    // Three different bytes, so that any two channels swapped would show.
    EXPECT_EQ(RedOf(0x123456), 0x56);
    EXPECT_EQ(GreenOf(0x123456), 0x34);
    EXPECT_EQ(BlueOf(0x123456), 0x12);
}

TEST(TColor, RoundTripsThroughPixelsQtAndOpenCvOrder)
{
    for (const TColor c : {clBlack, clWhite, clRed, clLime, clBlue, TColor{0x123456}})
    {
        EXPECT_EQ(ColorFromPixel(PixelFromColor(c)), c);
        EXPECT_EQ(FromQColor(ToQColor(c)), c);
        EXPECT_EQ(ColorFromBgr(BgrFromColor(c)), c);
    }
    // A round trip also succeeds when both directions swap red and blue, so single directions are
    // checked against fixed values too.
    EXPECT_EQ(PixelFromColor(clRed), 0xFFFF0000u);
    EXPECT_EQ(ToQColor(clBlue), QColor(0, 0, 255));
    const BgrTriple bgr = BgrFromColor(clRed);
    EXPECT_EQ(bgr.R, 255);
    EXPECT_EQ(bgr.B, 0);
}

} // namespace
