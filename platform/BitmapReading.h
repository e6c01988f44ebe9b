// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "Bitmap.h"

#include <string>

namespace platform
{

// What the bitmap loaders need of a header they accept.
struct BitmapLayout
{
    int BitsPerPixel = 0;
    bool Compressed = false;
    long long Bytes = 0; // of the file, the most a decoder may read
};

// The rules both bitmap loaders apply before decoding: start holds the file's first bytes (54 or
// all of a shorter file), fileSize its size. Raises "Bitmap image is not valid" for a header whose
// pixel data cannot be in the file (a decoder would fill the missing rows) or whose size is absurd:
// more than MaxPicturePixels, a side over 65536 pixels, or a compressed picture of over 2^20 pixels
// holding less than one byte of data per 127.5 pixels, the most its runs can code (one that skips
// most of its pixels would cost the decoding of all of them from a few bytes).
BitmapLayout CheckBitmapHeader(const std::string& start, long long fileSize);

// Loads a Windows bitmap file exactly as the windows' loader (LoadBitmapFile, on Qt's decoder)
// does, without Qt: the same files refused with "Bitmap image is not valid", the same Values,
// Palette and, when withColour, the same shown Colour (left empty otherwise, which saves its
// 4 bytes a pixel). Reads the file in small chunks; into's memory serves again when it fits.
// Safe on any thread.
void ReadBitmapFile(const std::string& path, bool withColour, Bitmap& into);

} // namespace platform
