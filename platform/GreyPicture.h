// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace platform
{

// The picture file at path as an 8-bit one-channel grey image. Raises platform::PlatformError
// with the reason in this program's words: a missing or unreadable file, a damaged header or
// damaged data, a format it cannot read, or more than platform::MaxPicturePixels pixels. For BMP,
// PNG, JPEG, TIFF and the PNM family (PBM, PGM, PPM, PAM, PFM) the size is read from the file's
// own header and checked before anything is loaded; OpenCV's decoders refuse any other format's
// header over the same limit before they allocate. Plain BMPs are decoded here (DecodePlainBmp);
// every other file by OpenCV's decoders, whose plugin is loaded at the first picture that needs
// it. One grey rule for every format: a grey file's levels as stored (16 bits taken to 8 as
// OpenCV's decoder takes them), a colour file's decoded colour by GreyOf.
cv::Mat ReadGreyPicture(const std::string& path);

// The same picture in colour: 8-bit three channels in blue, green, red order; a grey picture
// comes back with three equal channels. The same checks and messages as ReadGreyPicture.
cv::Mat ReadColourPicture(const std::string& path);

// The picture as its file stores it, for measuring in its own levels: 8 or 16 bits a channel,
// one channel (grey), three (blue, green, red) or four (and alpha); the first page of a TIFF.
// Every file, a BMP too, goes to OpenCV's decoders. The same checks and messages as
// ReadGreyPicture; a picture of another depth (floating point, 32-bit) is refused.
cv::Mat ReadStoredPicture(const std::string& path);

// The pixels of an uncompressed 8-bit (full palette), 24-bit or 32-bit BMP with a Windows info
// header, decoded here, grey or blue-green-red, exactly as OpenCV's loader decodes them; an empty
// picture when the file holds less than its pixels; nullopt for any other file, which goes to
// OpenCV's decoders. No size check: the caller makes it.
std::optional<cv::Mat> DecodePlainBmp(const std::string& bytes, bool colour);

// A blue, green, red pixel's grey: 0.114 B + 0.587 G + 0.299 R in the 14-bit fixed point of
// OpenCV's picture loaders (cv::cvtColor's 15-bit one differs by a level on 43 864 colours).
std::uint8_t GreyOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

// What a picture file's header says about its size.
struct PictureHeader
{
    std::string Format;                 // "BMP", "PNG", "JPEG", "TIFF", "PNM"; empty: none of these
    std::int64_t Width = 0, Height = 0; // both 0 when the header is damaged or cut short
};

// Reads the header at the start of file; never decodes pixels, reads past the header only to
// find a JPEG's frame header.
PictureHeader ReadPictureHeader(std::istream& file);

} // namespace platform
