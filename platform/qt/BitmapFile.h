#pragma once

#include "../Picture.h"
#include "../TColor.h"

#include <cstdint>
#include <string>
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

// Loads a Windows bitmap file, whatever its name. A file that is no bitmap, is truncated, claims
// more pixels than it holds or cannot be decoded raises "Bitmap image is not valid", and so does
// one whose header claims more than MaxPicturePixels or a side over 65536 pixels, refused before
// anything is decoded. A compressed picture of over 2^20 pixels must hold at least one byte of
// data per 127.5 pixels, the most its runs can code: one that skips most of its pixels would cost
// the decoding of all of them from a few bytes.
Bitmap LoadBitmapFile(const std::string& path);

} // namespace platform
