// SPDX-License-Identifier: BSD-3-Clause
#include "Canvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace platform
{

// Restores pen, mode and brush only; the pen position and the pixels of Image stay as they are.
void Canvas::ResetSettings()
{
    PenColor = clBlack;
    PenWidth = 1;
    Mode = PenMode::Copy;
    Brush = BrushStyle::Solid;
    BrushColor = clWhite;
}

void Canvas::MoveTo(int x, int y)
{
    penX = x;
    penY = y;
}

// Line leaves out the end pixel and the next LineTo paints it as its start, so a corner of a
// polyline is not painted by both of its lines, which in not-xor mode would undo it.
void Canvas::LineTo(int x, int y)
{
    Line(penX, penY, x, y);
    MoveTo(x, y);
}

void Canvas::Line(int x0, int y0, int x1, int y1)
{
    // The difference of two ints can need 33 bits, so it is taken in 64.
    const long long dx = static_cast<long long>(x1) - x0;
    const long long dy = static_cast<long long>(y1) - y0;
    const long long n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0)
        return;

    // Pixel i (0 <= i < n) lies at i steps along the major axis and at the rounded proportional
    // offset along the minor one. Only the steps whose major coordinate can fall inside the
    // picture (widened by the pen) are walked, so a line far outside costs nothing.
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const long long majorStart = xMajor ? x0 : y0;
    const long long minorStart = xMajor ? y0 : x0;
    const long long majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const long long minorDelta = xMajor ? dy : dx;
    const long long minorStep = minorDelta < 0 ? -1 : 1;
    const long long minorAbs = std::llabs(minorDelta);
    const long long majorSize = xMajor ? Image.Width : Image.Height;
    const int width = std::max(PenWidth, 1);
    const long long reach = width;

    // These bounds solve -reach <= major <= majorSize - 1 + reach for i. A one-pixel line from x =
    // -50 to 150 on a picture 100 wide walks i = 49..150 instead of 0..199. A line that misses the
    // picture along this axis gets first > last, and the loop does not run.
    long long first = 0;
    long long last = n - 1;
    if (majorStep > 0)
    {
        first = std::max(first, -reach - majorStart);
        last = std::min(last, majorSize - 1 + reach - majorStart);
    }
    else
    {
        first = std::max(first, majorStart - (majorSize - 1 + reach));
        last = std::min(last, majorStart + reach);
    }

    std::vector<std::pair<int, int>> stamped;
    for (long long i = first; i <= last; ++i)
    {
        // Adding n before dividing by 2n rounds to the nearest, ties away from the start: with n =
        // 20 and minorAbs = 7, step 10 gives (140 + 20) / 40 = 4 for the exact 3.5. The product
        // can pass 64 bits, as i and minorAbs may each approach 2^32. Counting i from the
        // unclipped start keeps a clipped line on the same pixels.
        const __int128 numerator = static_cast<__int128>(2) * i * minorAbs + n;
        const long long minorOffset = static_cast<long long>(numerator / (2 * n));
        const long long major = majorStart + i * majorStep;
        const long long minor = minorStart + minorOffset * minorStep;
        const long long x = xMajor ? major : minor;
        const long long y = xMajor ? minor : major;
        if (width == 1)
        {
            // Each step has its own major coordinate, so a one-pixel pen cannot meet a pixel twice
            // and needs no collecting.
            if (Image.Contains(x, y))
                PaintPen(static_cast<int>(x), static_cast<int>(y));
            continue;
        }
        // The block is exactly width pixels a side: -1..1 for width 3, and -1..2 for width 4,
        // where the extra pixel goes right and down.
        for (long long oy = -(width - 1) / 2; oy <= width / 2; ++oy)
            for (long long ox = -(width - 1) / 2; ox <= width / 2; ++ox)
                if (Image.Contains(x + ox, y + oy))
                    stamped.emplace_back(static_cast<int>(x + ox), static_cast<int>(y + oy));
    }
    // Blocks of neighbouring steps overlap. Without removing the duplicates, a not-xor pen would
    // invert some pixels twice within one line and leave holes.
    std::sort(stamped.begin(), stamped.end());
    stamped.erase(std::unique(stamped.begin(), stamped.end()), stamped.end());
    for (const auto& [x, y] : stamped)
        PaintPen(x, y);
}

void Canvas::Ellipse(int left, int top, int right, int bottom)
{
    const long long w = static_cast<long long>(right) - left;
    const long long h = static_cast<long long>(bottom) - top;
    if (w <= 0 || h <= 0)
        return;
    // The sums are twice the centre, which keeps it whole for boxes of odd size. For the box
    // 7..13, column 7 gives u = (15 - 20) / 6 = -5/6 and column 12 gives 5/6.
    const long long sumX = static_cast<long long>(left) + right;
    const long long sumY = static_cast<long long>(top) + bottom;
    // A pixel belongs to the ellipse when its centre lies inside the ellipse inscribed in the box.
    auto inside = [&](long long x, long long y)
    {
        // In a box billions wide, u just outside exceeds 1 by less than the tolerance below, so
        // the box is tested on its own.
        if (x < left || x >= right || y < top || y >= bottom)
            return false;
        const double u = static_cast<double>(2 * x + 1 - sumX) / static_cast<double>(w);
        const double v = static_cast<double>(2 * y + 1 - sumY) / static_cast<double>(h);
        return u * u + v * v <= 1.0 + 1e-9;
    };
    const long long x0 = std::max<long long>(left, 0);
    const long long x1 = std::min<long long>(right, Image.Width);
    const long long y0 = std::max<long long>(top, 0);
    const long long y1 = std::min<long long>(bottom, Image.Height);
    for (long long y = y0; y < y1; ++y)
        for (long long x = x0; x < x1; ++x)
        {
            if (!inside(x, y))
                continue;
            // A pixel is outline when one of its four neighbours is outside the ellipse. The test
            // looks at the ellipse, not the picture, so a clipped ellipse gets no outline along
            // the picture's border.
            const bool edge =
                !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            if (edge)
                PaintPen(static_cast<int>(x), static_cast<int>(y));
            else
                PaintBrush(static_cast<int>(x), static_cast<int>(y));
        }
}

void Canvas::Rectangle(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return;
    const long long x0 = std::max<long long>(left, 0);
    const long long x1 = std::min<long long>(right, Image.Width);
    const long long y0 = std::max<long long>(top, 0);
    const long long y1 = std::min<long long>(bottom, Image.Height);
    // Taken from the unclipped box, so a side beyond the picture is not drawn at the picture's
    // border.
    const long long lastX = right - 1LL;
    const long long lastY = bottom - 1LL;
    for (long long y = y0; y < y1; ++y)
    {
        if (y == top || y == lastY || Brush == BrushStyle::Solid)
        {
            for (long long x = x0; x < x1; ++x)
            {
                const bool edge = x == left || x == lastX || y == top || y == lastY;
                if (edge)
                    PaintPen(static_cast<int>(x), static_cast<int>(y));
                else
                    PaintBrush(static_cast<int>(x), static_cast<int>(y));
            }
            continue;
        }
        // A row between top and bottom with a clear brush: only its two border pixels, so a
        // large outline costs its perimeter, not its area.
        if (left >= x0 && left < x1)
            PaintPen(left, static_cast<int>(y));
        // In a box one pixel wide both sides are the same column; painting it again would undo it
        // in not-xor mode.
        if (lastX != left && lastX >= x0 && lastX < x1)
            PaintPen(static_cast<int>(lastX), static_cast<int>(y));
    }
}

void Canvas::SetPixel(int x, int y, TColor color)
{
    if (Image.Contains(x, y))
        Image.At(x, y) = PixelFromColor(color);
}

TColor Canvas::GetPixel(int x, int y) const
{
    return Image.Contains(x, y) ? Image.ColorAt(x, y) : clWhite;
}

void Canvas::Draw(int x, int y, const Picture& source)
{
    const long long x0 = std::max<long long>(x, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(x) + source.Width, Image.Width);
    const long long y0 = std::max<long long>(y, 0);
    const long long y1 =
        std::min<long long>(static_cast<long long>(y) + source.Height, Image.Height);
    // An empty source, or one wholly outside, must stop here, before an index into its pixels is
    // formed.
    if (x1 <= x0 || y1 <= y0)
        return;
    for (long long ty = y0; ty < y1; ++ty)
    {
        // Clipping at the left or top skips source pixels: with x = -3, x0 is 0 and each row is
        // read from column 3.
        const auto* from = &source.Pixels[static_cast<std::size_t>(ty - y) * source.Width +
                                          static_cast<std::size_t>(x0 - x)];
        std::copy(from, from + (x1 - x0), &Image.At(static_cast<int>(x0), static_cast<int>(ty)));
    }
}

void Canvas::PaintPen(int x, int y)
{
    Paint(x, y, PixelFromColor(PenColor));
}

void Canvas::PaintBrush(int x, int y)
{
    if (Brush == BrushStyle::Solid)
        Paint(x, y, PixelFromColor(BrushColor));
}

// Not-xor works on the low 24 bits and sets the top byte to FF. A pen byte FF over 33 gives FF ^
// 33 = CC, inverted 33; a pen byte 00 over 0F gives F0, and a second pass turns F0 back into 0F.
void Canvas::Paint(int x, int y, std::uint32_t pixel)
{
    std::uint32_t& target = Image.At(x, y);
    if (Mode == PenMode::Copy)
        target = pixel;
    else
        target = 0xFF000000u | (~(pixel ^ target) & 0x00FFFFFFu);
}

} // namespace platform
