// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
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

// The header of the picture file at path, read ahead of its decoding to estimate what decoding it
// takes: nothing when the file cannot be read as a file's bytes (ReadProblem: a FIFO is not
// opened, so that its one reading stays whole) or does not open.
std::optional<PictureHeader> ReadPictureHeaderAhead(const std::string& path);

// Whether a JPEG file reaches the marker that ends its picture (FF D9) after its first scan begins.
// A file cut short does not, and decoders show its missing rows in grey without failing. An
// end-of-picture marker before the scan (a thumbnail's, inside a segment) does not count.
bool JpegReachesItsEnd(std::istream& file);

} // namespace platform
