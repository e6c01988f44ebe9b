// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace platform
{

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
