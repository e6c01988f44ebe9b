// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "TColor.h"

#include <cstdint>
#include <vector>

namespace platform
{

// A 32-bit picture: opaque 0xFFRRGGBB pixels, row-major, top row first.
struct Picture
{
    int Width = 0;
    int Height = 0;
    // Holds Width * Height words, and At relies on it: with Width 4, pixel (1, 2) is at 2 * 4 + 1
    // = 9.
    std::vector<std::uint32_t> Pixels;

    Picture() = default;
    // Sizes below 0 become 0, since -1 cast to size_t would ask for a huge block. Width and Height
    // are declared before Pixels and so are already set when its size is computed.
    Picture(int width, int height, TColor fill = clWhite)
        : Width(width < 0 ? 0 : width), Height(height < 0 ? 0 : height),
          Pixels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height),
                 PixelFromColor(fill))
    {
    }

    bool Empty() const { return Width == 0 || Height == 0; }
    bool Contains(long long x, long long y) const
    {
        return x >= 0 && y >= 0 && x < Width && y < Height;
    }
    std::uint32_t& At(int x, int y)
    {
        return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                      static_cast<std::size_t>(x)];
    }
    std::uint32_t At(int x, int y) const
    {
        return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                      static_cast<std::size_t>(x)];
    }
    TColor ColorAt(int x, int y) const { return ColorFromPixel(At(x, y)); }
};

} // namespace platform
