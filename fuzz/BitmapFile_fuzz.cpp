// SPDX-License-Identifier: BSD-3-Clause
// Any bytes as a bitmap file: the loader either refuses with its message or returns a picture
// whose buffers match its size. A file it accepts then goes, as in the workbench, through the
// grey image load, which gives nothing or one 8-bit channel.
#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"
#include "platform/qt/BitmapFile.h"
#include "vistrel/shell/ImageLoading.h"

#include "FuzzInputFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInputFile file(data, size);
    try
    {
        const platform::Bitmap b = platform::LoadBitmapFile(file.Path);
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
    return 0;
}
