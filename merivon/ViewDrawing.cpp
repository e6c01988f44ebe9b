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
    if (view.Brush == platform::BrushStyle::Solid || r.Right <= r.Left || r.Bottom <= r.Top)
    {
        view.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
        return;
    }
    // With a clear brush only the border is touched, each pixel once (so not-xor erases it
    // again), as four strips one pixel thick: the interior of a large region costs nothing.
    view.Rectangle(r.Left, r.Top, r.Right, r.Top + 1);
    if (r.Bottom - 1 > r.Top)
        view.Rectangle(r.Left, r.Bottom - 1, r.Right, r.Bottom);
    if (r.Bottom - 1 > r.Top + 1)
    {
        view.Rectangle(r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1);
        if (r.Right - 1 > r.Left)
            view.Rectangle(r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1);
    }
}

void DrawLine(platform::Canvas& view, platform::PenMode mode, Point from, Point to)
{
    // The mode stays set on the view afterwards, so later drawing uses it too.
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
