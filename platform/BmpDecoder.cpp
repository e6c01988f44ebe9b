// SPDX-License-Identifier: BSD-3-Clause
#include "BmpDecoder.h"

#include "platform/ByteOrder.h"

#include <cstring>
#include <limits>

namespace platform
{

std::uint8_t GreyOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    // 0.114, 0.587 and 0.299 in 14-bit fixed point, rounded half up: the grey of OpenCV's loader.
    constexpr int Blue = 1868, Green = 9617, Red = 4899;
    return static_cast<std::uint8_t>((blue * Blue + green * Green + red * Red + (1 << 13)) >> 14);
}

std::optional<cv::Mat> DecodePlainBmp(const std::string& bytes, bool colour)
{
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::int64_t offset = LittleEndian(b + 10, 4);
    const std::int64_t infoSize = LittleEndian(b + 14, 4);
    const auto width = static_cast<std::int32_t>(LittleEndian(b + 18, 4));
    const auto height = static_cast<std::int32_t>(LittleEndian(b + 22, 4));
    const std::int64_t planes = LittleEndian(b + 26, 2);
    const std::int64_t bits = LittleEndian(b + 28, 2);
    const std::int64_t compression = LittleEndian(b + 30, 4);
    const std::int64_t used = LittleEndian(b + 46, 4);
    if ((infoSize != 40 && infoSize != 108 && infoSize != 124) || planes != 1 ||
        (bits != 8 && bits != 24 && bits != 32) || compression != 0 || width <= 0 || height == 0 ||
        height == std::numeric_limits<std::int32_t>::min() ||
        (bits == 8 && used != 0 && used != 256))
        return std::nullopt;
    const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
    const std::int64_t stride = (width * bits + 31) / 32 * 4;
    const std::int64_t palette = 14 + infoSize;
    if (offset < palette + (bits == 8 ? 1024 : 0))
        return std::nullopt;
    if (offset + stride * rows > static_cast<std::int64_t>(bytes.size()))
        return cv::Mat(); // cut short: OpenCV's loader reads nothing of it either

    cv::Mat image(static_cast<int>(rows), width, colour ? CV_8UC3 : CV_8UC1);
    for (std::int64_t y = 0; y < rows; ++y)
    {
        const unsigned char* in = b + offset + stride * (height < 0 ? y : rows - 1 - y);
        unsigned char* out = image.ptr(static_cast<int>(y));
        for (std::int32_t x = 0; x < width; ++x)
        {
            const unsigned char* bgr = bits == 8 ? b + palette + 4 * in[x]
                                                 : in + static_cast<std::ptrdiff_t>(x) * (bits / 8);
            if (colour)
                std::memcpy(out + 3 * x, bgr, 3);
            else
                out[x] = GreyOf(bgr[0], bgr[1], bgr[2]);
        }
    }
    return image;
}

} // namespace platform
