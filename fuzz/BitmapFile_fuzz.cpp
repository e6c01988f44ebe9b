// SPDX-License-Identifier: BSD-3-Clause
// Any bytes as a bitmap file: the loader either refuses with its message or returns a picture
// whose buffers match its size. A file it accepts then goes, as in the workbench, through the
// grey image load, which gives nothing or one 8-bit channel. The command-line programs' loader,
// without Qt, refuses what the windows' loader refuses and gives the same picture where it takes
// one; it may refuse more only where Qt's decoder would show memory it never wrote (rows or runs
// the file cuts short).
#include "platform/BitmapReading.h"
#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"
#include "platform/qt/BitmapFile.h"
#include "vistrel/shell/ImageLoading.h"

#include "FuzzInputFile.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{

std::optional<platform::Bitmap> WithoutQt(const std::string& path, bool withColour)
{
    try
    {
        platform::Bitmap b;
        platform::ReadBitmapFile(path, withColour, b);
        return b;
    }
    catch (const platform::PlatformError& e)
    {
        if (std::string(e.what()) != platform::BitmapNotValidMessage)
            std::abort();
        return std::nullopt;
    }
}

bool Same(const platform::Bitmap& a, const platform::Bitmap& b, bool withColour)
{
    return a.Width == b.Width && a.Height == b.Height && a.BitsPerPixel == b.BitsPerPixel &&
           a.Values == b.Values && a.Palette == b.Palette &&
           (!withColour || a.Colour.Pixels == b.Colour.Pixels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInputFile file(data, size);
    std::optional<platform::Bitmap> window;
    try
    {
        window = platform::LoadBitmapFile(file.Path);
        const platform::Bitmap& b = *window;
        const auto pixels = static_cast<std::size_t>(b.Width) * static_cast<std::size_t>(b.Height);
        if (b.Width <= 0 || b.Height <= 0 || pixels > platform::MaxPicturePixels ||
            b.Values.size() != pixels || b.Colour.Pixels.size() != pixels ||
            b.Colour.Width != b.Width)
            std::abort();
        const cv::Mat grey = vistrel::LoadGreyImage(file.Path);
        if (!grey.empty() && (grey.type() != CV_8UC1 || grey.cols <= 0 || grey.rows <= 0))
            std::abort();
    }
    catch (const platform::PlatformError& e)
    {
        if (std::string(e.what()) != platform::BitmapNotValidMessage)
            std::abort();
    }
    for (const bool withColour : {false, true})
    {
        const auto other = WithoutQt(file.Path, withColour);
        if (other && (!window || !Same(*other, *window, withColour)))
            std::abort();
    }
    return 0;
}
