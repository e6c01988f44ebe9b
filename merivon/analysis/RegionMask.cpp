// SPDX-License-Identifier: BSD-3-Clause
#include "RegionMask.h"

#include <algorithm>

namespace merivon
{

RegionMask RegionInside(const RegionMask& region, int width, int height)
{
    const Rect& b = region.Box;
    RegionMask clipped;
    clipped.Box = {std::clamp(b.Left, 0, width), std::clamp(b.Top, 0, height),
                   std::clamp(b.Right, 0, width), std::clamp(b.Bottom, 0, height)};
    const Rect& c = clipped.Box;
    if (!region.Whole() && c.Right > c.Left && c.Bottom > c.Top)
        clipped.Inside = region
                             .Inside(cv::Rect(c.Left - b.Left, c.Top - b.Top, c.Right - c.Left,
                                              c.Bottom - c.Top))
                             .clone();
    return clipped;
}

std::int64_t RegionPixelCount(const RegionMask& region)
{
    if (region.Whole())
        return std::int64_t{region.Box.Right - region.Box.Left} *
               (region.Box.Bottom - region.Box.Top);
    return region.Inside.empty() ? 0 : cv::countNonZero(region.Inside);
}

} // namespace merivon
