// SPDX-License-Identifier: BSD-3-Clause
#include "RegionRules.h"

#include <algorithm>
#include <cstdlib>

namespace merivon
{

Rect DraggedRegion(int anchorX, int anchorY, int x, int y, int width, int height)
{
    Rect r{std::min(x, anchorX), std::min(y, anchorY), std::max(x, anchorX), std::max(y, anchorY)};
    if (r.Right > width)
        r.Right = width;
    if (r.Bottom > height)
        r.Bottom = height - 1;
    if (r.Top < 0)
        r.Top = 0;
    if (r.Left < 0)
        r.Left = 0;
    return r;
}

namespace
{

// Shifted whole, then pushed back inside the view with its size kept.
Rect Moved(Rect r, int dx, int dy, int width, int height)
{
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
    if (r.Top < 0)
    {
        r.Bottom += std::abs(r.Top);
        r.Top = 0;
    }
    if (r.Left < 0)
    {
        r.Right += std::abs(r.Left);
        r.Left = 0;
    }
    if (r.Right > width)
    {
        r.Left -= r.Right - width;
        r.Right = width;
    }
    if (r.Bottom > height)
    {
        r.Top -= r.Bottom - height + 1;
        r.Bottom = height - 1;
    }
    return r;
}

bool Near(int position, int edge)
{
    return edge - MinimumEdgeDistance < position && position < edge + MinimumEdgeDistance;
}

} // namespace

Rect AdjustedRegion(Rect r, ViewCursor cursor, int x, int y, int dx, int dy, int width, int height)
{
    constexpr int d = MinimumEdgeDistance;
    if (cursor == ViewCursor::Move)
        return Moved(r, dx, dy, width, height);
    if (cursor == ViewCursor::SizeWE && Near(x, r.Right))
    {
        r.Right += dx;
        if (r.Right < r.Left + d)
            r.Right = r.Left + d;
        if (r.Right > width)
            r.Right = width;
    }
    else if (cursor == ViewCursor::SizeWE && Near(x, r.Left))
    {
        r.Left += dx;
        if (r.Left > r.Right - d)
            r.Left = r.Right - d;
        if (r.Left < 0)
            r.Left = 0;
    }
    else if (cursor == ViewCursor::SizeNS && Near(y, r.Top))
    {
        r.Top += dy;
        if (r.Top > r.Bottom - d)
            r.Top = r.Bottom - d;
        if (r.Top < 0)
            r.Top = 0;
    }
    else if (cursor == ViewCursor::SizeNS && Near(y, r.Bottom))
    {
        r.Bottom += dy;
        if (r.Bottom < r.Top + d)
            r.Bottom = r.Top + d;
        if (r.Bottom > height)
            r.Bottom = height - 1;
    }
    return r;
}

ViewCursor CursorFor(const Rect& r, int x, int y)
{
    auto within = [](int p, int edge, int reach) { return edge - reach < p && p < edge + reach; };
    if (r.Left + 3 < x && x < r.Right - 3 && r.Top + 3 < y && y < r.Bottom - 3)
        return ViewCursor::Move;
    if (within(x, r.Left, 5) || within(x, r.Right, 5))
        return ViewCursor::SizeWE;
    if (within(y, r.Top, 3) || within(y, r.Bottom, 3))
        return ViewCursor::SizeNS;
    return ViewCursor::Default;
}

} // namespace merivon
