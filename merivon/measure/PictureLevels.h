// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "merivon/core/RegionRules.h"

#include "platform/Bitmap.h"
#include "platform/Picture.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace merivon
{

// A picture as merivon-measure counts it: one grey level per pixel at the picture's own depth,
// and, when asked for, the picture as it is shown (to be marked).
struct MeasuredPicture
{
    // Moved only: Levels may point into Storage.
    MeasuredPicture() = default;
    MeasuredPicture(MeasuredPicture&&) = default;
    MeasuredPicture& operator=(MeasuredPicture&&) = default;
    MeasuredPicture(const MeasuredPicture&) = delete;
    MeasuredPicture& operator=(const MeasuredPicture&) = delete;

    cv::Mat Levels; // CV_8UC1 or CV_16UC1, top row first
    int Bits = 8;   // 8 or 16: the depth of Levels
    platform::Picture Shown;
    std::vector<std::uint8_t> Storage; // the bytes Levels points into, for a marked BMP

    int Width() const { return Levels.cols; }
    int Height() const { return Levels.rows; }
    int TopLevel() const { return Bits == 16 ? 65535 : 255; }
};

// The grey level of a colour pixel: (11 R + 16 G + 5 B) / 32 rounded down, at the picture's depth.
// It is the rule the window applies to a colour bitmap.
inline int ColourGrey(int red, int green, int blue)
{
    return (red * 11 + green * 16 + blue * 5) / 32;
}

// How a colour pixel becomes grey, at the picture's depth.
enum class GreyRule
{
    Average,  // (R + G + B) / 3 rounded down: an unweighted conversion as image analysts expect
    Weighted, // 0.299 R + 0.587 G + 0.114 B rounded to the nearest level, halves up
    Window    // ColourGrey: the window's rule, for counts equal to the window's
};
inline int GreyOf(GreyRule rule, int red, int green, int blue)
{
    switch (rule)
    {
    case GreyRule::Average:
        return (red + green + blue) / 3;
    case GreyRule::Weighted:
        // In double precision, in this order: the rounding of a sum that lands on a half.
        return static_cast<int>(red * 0.299 + green * 0.587 + blue * 0.114 + 0.5);
    case GreyRule::Window:
        break;
    }
    return ColourGrey(red, green, blue);
}

// The picture file at path. A Windows bitmap (a file that starts with "BM") goes through the
// window's loader: one of up to 8 bits a pixel keeps its bytes' levels, a colour one is made grey
// by the rule from the colours the window shows (GreyRule::Window: the window's own levels).
// Every other file goes to OpenCV's decoders: PNG, TIFF (its first page), PGM and the rest of its
// formats, 8 or 16 bits a channel, colour made grey by the rule (alpha left out). Shown is filled
// only when withShown: the picture as the window shows it, a 16-bit level v shown as grey
// round(v / 257). Raises platform::PlatformError "cannot read the picture PATH: reason".
MeasuredPicture ReadMeasuredPicture(const std::string& path, bool withShown,
                                    GreyRule rule = GreyRule::Average);

// A picture as its file stores it (8 or 16 bits a channel, one, three or four channels: blue,
// green, red, alpha) as ReadMeasuredPicture measures it, colour made grey by the rule.
MeasuredPicture MeasuredFromStored(const cv::Mat& stored, bool withShown, GreyRule rule);

// Reads pictures one after another as ReadMeasuredPicture does, into memory kept from one to the
// next: a picture read without its shown one may point into it, and stays valid until the next
// Read. A bitmap's levels come straight from the decoder, without its shown copy. Each thread
// reads with a reader of its own.
class PictureReader
{
public:
    MeasuredPicture Read(const std::string& path, bool withShown,
                         GreyRule rule = GreyRule::Average);

private:
    platform::Bitmap Bitmap;
};

} // namespace merivon
