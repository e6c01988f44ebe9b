// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "Picture.h"
#include "TColor.h"

#include <cstdint>
#include <vector>

namespace platform
{

// A picture loaded from a Windows bitmap file.
struct Bitmap
{
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0; // as stored in the file
    // One byte per pixel, top row first: the bytes of the scan lines (palette indices) for an
    // 8-bit picture, the grey level of each pixel for any other depth.
    std::vector<std::uint8_t> Values;
    std::vector<TColor> Palette; // the colour table of a paletted picture, else empty
    Picture Colour;              // the picture as it is shown

    std::uint8_t Value(int x, int y) const
    {
        return Values[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                      static_cast<std::size_t>(x)];
    }
};

} // namespace platform
