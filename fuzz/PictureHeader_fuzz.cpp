// SPDX-License-Identifier: BSD-3-Clause
// Any bytes as the start of a picture file: the header reader names one of its formats or none,
// gives both sides or neither (a damaged header), within what the header's fields can hold, and
// reads the same bytes to the same answer.
#include "platform/PictureHeader.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace
{

platform::PictureHeader HeaderOf(const std::string& bytes)
{
    std::istringstream in(bytes);
    return platform::ReadPictureHeader(in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const platform::PictureHeader h = HeaderOf(bytes);
    static const std::set<std::string> formats = {"", "BMP", "PNG", "JPEG", "TIFF", "PNM"};
    constexpr std::int64_t widest = std::int64_t{1} << 32; // no header field is wider
    if (formats.count(h.Format) == 0 || (h.Format.empty() && h.Width != 0) ||
        (h.Width == 0) != (h.Height == 0) || h.Width < 0 || h.Height < 0 || h.Width >= widest ||
        h.Height >= widest)
        std::abort();
    const platform::PictureHeader again = HeaderOf(bytes);
    if (again.Format != h.Format || again.Width != h.Width || again.Height != h.Height)
        std::abort();
    return 0;
}
