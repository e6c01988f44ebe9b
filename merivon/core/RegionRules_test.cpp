// SPDX-License-Identifier: BSD-3-Clause
#include "RegionRules.h"

#include <gtest/gtest.h>

namespace merivon
{
namespace
{

struct DragCase
{
    const char* what;
    int anchorX, anchorY, x, y, width, height;
    Rect expected;
};

TEST(DraggedRegion, SpansPressAndPointerAndStaysInsideTheView)
{
    const DragCase cases[] = {
        {"up-left drag", 50, 40, 10, 80, 100, 100, {10, 40, 50, 80}},
        {"past right and bottom", 10, 10, 150, 120, 100, 80, {10, 10, 100, 79}},
        {"exactly on the bottom row", 10, 10, 60, 80, 100, 80, {10, 10, 60, 80}},
        {"past left and top", 30, 30, -5, -9, 100, 80, {0, 0, 30, 30}},
        {"no size", 7, 8, 7, 8, 100, 80, {7, 8, 7, 8}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DraggedRegion(c.anchorX, c.anchorY, c.x, c.y, c.width, c.height), c.expected)
            << c.what;
}

struct AdjustCase
{
    const char* what;
    Rect region;
    ViewCursor cursor;
    int x, y, dx, dy;
    Rect expected;
};

TEST(AdjustedRegion, MovesOrDragsOneEdgeByTheFirstRuleThatApplies)
{
    const Rect r{20, 20, 80, 60};
    const AdjustCase cases[] = {
        {"move", r, ViewCursor::Move, 50, 40, 5, -3, {25, 17, 85, 57}},
        {"move against the left border keeps the size",
         r,
         ViewCursor::Move,
         0,
         0,
         -30,
         0,
         {0, 20, 60, 60}},
        {"move against the top border keeps the size",
         r,
         ViewCursor::Move,
         0,
         0,
         0,
         -30,
         {20, 0, 80, 40}},
        {"move against the right border keeps the size",
         r,
         ViewCursor::Move,
         0,
         0,
         40,
         0,
         {40, 20, 100, 60}},
        // The bottom edge stops one row short of the view, the size is kept.
        {"move against the bottom border", r, ViewCursor::Move, 0, 0, 0, 30, {20, 39, 80, 79}},
        {"full-height region moved down leaves top at -1",
         {20, 0, 80, 80},
         ViewCursor::Move,
         0,
         0,
         0,
         1,
         {20, -1, 80, 79}},
        {"right edge", r, ViewCursor::SizeWE, 81, 10, 7, 0, {20, 20, 87, 60}},
        {"right edge stops at 20", r, ViewCursor::SizeWE, 79, 10, -55, 0, {20, 20, 40, 60}},
        {"right edge stops at the view", r, ViewCursor::SizeWE, 90, 10, 50, 0, {20, 20, 100, 60}},
        {"left edge", r, ViewCursor::SizeWE, 22, 10, -4, 0, {16, 20, 80, 60}},
        {"left edge stops at 20", r, ViewCursor::SizeWE, 21, 10, 55, 0, {60, 20, 80, 60}},
        {"left edge stops at the view", r, ViewCursor::SizeWE, 5, 10, -40, 0, {0, 20, 80, 60}},
        {"narrow region: the right edge wins",
         {40, 20, 55, 60},
         ViewCursor::SizeWE,
         47,
         10,
         3,
         0,
         {40, 20, 60, 60}},
        {"top edge", r, ViewCursor::SizeNS, 10, 19, 0, -5, {20, 15, 80, 60}},
        {"top edge stops at 20", r, ViewCursor::SizeNS, 10, 21, 0, 35, {20, 40, 80, 60}},
        {"bottom edge", r, ViewCursor::SizeNS, 10, 62, 0, 6, {20, 20, 80, 66}},
        {"bottom edge stops at 20", r, ViewCursor::SizeNS, 10, 58, 0, -35, {20, 20, 80, 40}},
        {"bottom edge past the view", r, ViewCursor::SizeNS, 10, 70, 0, 30, {20, 20, 80, 79}},
        {"low region: the top edge wins",
         {20, 20, 80, 45},
         ViewCursor::SizeNS,
         10,
         30,
         0,
         -2,
         {20, 18, 80, 45}},
        {"sizing cursor far from both edges", r, ViewCursor::SizeWE, 50, 10, 9, 9, r},
        {"arrow", r, ViewCursor::Default, 50, 40, 9, 9, r},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdjustedRegion(c.region, c.cursor, c.x, c.y, c.dx, c.dy, 100, 80), c.expected)
            << c.what;
}

struct CursorCase
{
    const char* what;
    Rect region;
    int x, y;
    ViewCursor expected;
};

TEST(CursorFor, MoveInsideThenSizingBandsAcrossTheView)
{
    const Rect r{20, 20, 80, 60};
    const Rect none{};
    const CursorCase cases[] = {
        {"inside", r, 50, 40, ViewCursor::Move},
        {"inside, 4 from left", r, 24, 40, ViewCursor::Move},
        {"3 from left is the sizing band", r, 23, 40, ViewCursor::SizeWE},
        {"right band far below the region", r, 84, 200, ViewCursor::SizeWE},
        {"left band wins over top band", r, 18, 21, ViewCursor::SizeWE},
        {"top band far right", r, 300, 22, ViewCursor::SizeNS},
        {"inside near the bottom", r, 50, 58, ViewCursor::SizeNS},
        {"outside every band", r, 10, 10, ViewCursor::Default},
        {"3 below the top is inside", r, 50, 24, ViewCursor::Move},
        {"no region yet: x below 5", none, 4, 50, ViewCursor::SizeWE},
        {"no region yet: x of 5", none, 5, 50, ViewCursor::Default},
        {"no region yet: y below 3", none, 50, 2, ViewCursor::SizeNS},
        {"no region yet: y of 3", none, 50, 3, ViewCursor::Default},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CursorFor(c.region, c.x, c.y), c.expected) << c.what;
}

} // namespace
} // namespace merivon
