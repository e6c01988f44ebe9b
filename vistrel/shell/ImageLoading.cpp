// SPDX-License-Identifier: BSD-3-Clause
#include "ImageLoading.h"

#include "Overlays.h"

#include "platform/PictureFiles.h"

#include "platform/PlatformError.h"

namespace vistrel
{

cv::Mat LoadGreyImage(const std::string& path)
{
    // The window tells of an unreadable picture in its own message, so the reason is dropped.
    try
    {
        return platform::ReadGreyPicture(path);
    }
    catch (const platform::PlatformError&)
    {
        return {};
    }
}

std::string GreyImageUnreadableMessage(const std::string& path)
{
    return "The picture " + path + " cannot be read as a grey image";
}

cv::Point ViewToImage(int viewX, int viewY, int bitmapWidth, int bitmapHeight)
{
    const long long x = static_cast<long long>(viewX) * bitmapWidth / ViewWidth;
    const long long y = static_cast<long long>(viewY) * bitmapHeight / ViewHeight;
    return {static_cast<int>(x), static_cast<int>(y)};
}

} // namespace vistrel
