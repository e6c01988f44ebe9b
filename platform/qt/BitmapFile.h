// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "../Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QImage;

namespace platform
{

// Loads a Windows bitmap file, whatever its name. A file that is no bitmap, is truncated, claims
// more pixels than it holds or cannot be decoded raises "Bitmap image is not valid", and so does
// one whose header claims more than MaxPicturePixels or a side over 65536 pixels, refused before
// anything is decoded. A compressed picture of over 2^20 pixels must hold at least one byte of
// data per 127.5 pixels, the most its runs can code: one that skips most of its pixels would cost
// the decoding of all of them from a few bytes.
Bitmap LoadBitmapFile(const std::string& path);

// Reads bitmap files one after another into the same memory: the decoded picture is kept and
// serves the next file that fits it, so that many pictures of one size cost no fresh memory; the
// file is read in small chunks, never whole. Read takes LoadBitmapFile's checks and raises its
// error; what it returns and Levels stay valid until the next Read.
class BitmapReader
{
public:
    BitmapReader();
    ~BitmapReader();
    BitmapReader(const BitmapReader&) = delete;
    BitmapReader& operator=(const BitmapReader&) = delete;

    // The picture as Qt's decoder gives it (indexed, mono, RGB32 or ARGB32).
    const QImage& Read(const std::string& path);
    int BitsPerPixel() const { return Bits; }
    // The last picture's grey levels, row by row equal to LoadBitmapFile's Values: an 8-bit
    // picture's bytes (a view of the decoded picture, no copy), the grey of the shown pixel
    // (qGray, (11 R + 16 G + 5 B) / 32) for any other depth, without the shown picture's copy.
    struct GreyView
    {
        const std::uint8_t* Data = nullptr; // the top row
        int Width = 0, Height = 0;
        std::size_t Step = 0; // bytes from one row to the next
    };
    GreyView Levels();

private:
    std::unique_ptr<QImage> Image;
    int Bits = 0;
    std::vector<std::uint8_t> LevelBuffer;
};

} // namespace platform
