// SPDX-License-Identifier: BSD-3-Clause
#pragma once

namespace merivon
{

// A rectangle of view pixels: columns Left to Right - 1, rows Top to Bottom - 1.
struct Rect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    bool operator==(const Rect&) const = default;
};

// The view's cursor. In Area mode it also decides what a left press does: the arrow starts a
// new region, the other three start moving or resizing the present one.
enum class ViewCursor
{
    Default,
    Move,
    SizeWE,
    SizeNS,
    Cross,
};

// The smallest size edge dragging leaves a region.
inline constexpr int MinimumEdgeDistance = 20;

// The region spanned by the press point and the pointer, kept inside a view of width x height
// (the bottom edge stops one row short of the view, as the users of this tool know it).
Rect DraggedRegion(int anchorX, int anchorY, int x, int y, int width, int height);

// The region after the pointer moved by (dx, dy) to (x, y) while a press on the given cursor
// adjusts it: moved whole, or one edge dragged; unchanged when the pointer is near no edge.
Rect AdjustedRegion(Rect region, ViewCursor cursor, int x, int y, int dx, int dy, int width,
                    int height);

// The cursor for the pointer at (x, y): move inside the region, sizing in the bands across the
// whole view around its vertical and horizontal edges, else the arrow.
ViewCursor CursorFor(const Rect& region, int x, int y);

} // namespace merivon
