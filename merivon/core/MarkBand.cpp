// SPDX-License-Identifier: BSD-3-Clause
#include "MarkBand.h"

#include "platform/TColor.h"

#include <algorithm>

namespace merivon
{

Rect ClippedRegion(const Rect& r, int width, int height)
{
    Rect c{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, width),
           std::min(r.Bottom, height)};
    if (c.Right <= c.Left || c.Bottom <= c.Top)
        return {};
    return c;
}

std::int64_t MarkBand(const GreyLevels& picture, const Rect& region, int lower, int upper,
                      platform::Picture& view)
{
    if (lower > upper || lower > 255 || upper < 0)
        return 0;
    const Rect r = ClippedRegion(region, std::min(picture.Width, view.Width),
                                 std::min(picture.Height, view.Height));
    const std::uint32_t red = platform::PixelFromColor(platform::clRed);
    // v in lower..upper as one unsigned comparison: the loop has no branch and vectorises.
    const auto low = static_cast<std::uint8_t>(std::clamp(lower, 0, 255));
    const unsigned span = static_cast<unsigned>(std::min(upper, 255) - low);
    std::int64_t count = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
    {
        const std::uint8_t* values = picture.Row(y);
        std::uint32_t* pixels = &view.At(0, y);
        unsigned rowCount = 0;
        for (int x = r.Left; x < r.Right; ++x)
        {
            const bool in = static_cast<std::uint8_t>(values[x] - low) <= span;
            pixels[x] = in ? red : pixels[x];
            rowCount += in;
        }
        count += rowCount;
    }
    return count;
}

} // namespace merivon
