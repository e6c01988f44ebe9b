// SPDX-License-Identifier: BSD-3-Clause
#include "ViewDrawing.h"

namespace merivon
{

void RedrawView(platform::Canvas& view, const platform::Picture& picture, const Rect& region)
{
    view.Draw(0, 0, picture);
    DrawOutline(view, region);
}

void DrawOutline(platform::Canvas& view, const Rect& r)
{
    view.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
}

void DrawLine(platform::Canvas& view, platform::PenMode mode, Point from, Point to)
{
    view.Mode = mode;
    view.Line(from.X, from.Y, to.X, to.Y);
}

std::array<std::int64_t, 256> Histogram(const GreyLevels& picture)
{
    std::array<std::int64_t, 256> counts{};
    for (int y = 0; y < picture.Height; ++y)
    {
        const std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width; ++x)
            ++counts[row[x]];
    }
    return counts;
}

} // namespace merivon
