// SPDX-License-Identifier: BSD-3-Clause
// What the tests of the picture readers share: a scratch folder, file bytes, textures, plain BMPs
// and the grey of OpenCV's loaders.
#pragma once

#include "platform/PictureFiles.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform::picturetest
{

// A scratch folder of the test, removed with it.
struct Scratch
{
    std::filesystem::path Dir;
    Scratch()
        : Dir(std::filesystem::path(testing::TempDir()) /
              ("grey-picture-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(Dir);
    }
    ~Scratch() { std::filesystem::remove_all(Dir); }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const auto path = (Dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Encoded(const std::string& name, const cv::Mat& image,
                        const std::vector<int>& parameters = {}) const
    {
        const auto path = (Dir / name).string();
        EXPECT_TRUE(cv::imwrite(path, image, parameters));
        return path;
    }
};

inline std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void PutBigEndian(std::string& bytes, std::size_t at, std::uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i, value >>= 8)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
}

inline cv::Mat Texture(int width, int height)
{
    cv::Mat image(height, width, CV_8UC3);
    cv::randu(image, 0, 255);
    return image;
}

// The grey OpenCV's loaders give of these colours whatever the format they come in: the grey of
// their BMP, the one grey rule of the readers.
inline cv::Mat LoaderGrey(const cv::Mat& colour)
{
    std::vector<unsigned char> bmp;
    EXPECT_TRUE(cv::imencode(".bmp", colour, bmp));
    return cv::imdecode(bmp, cv::IMREAD_GRAYSCALE);
}

// A BMP of the given bits per pixel (8 with a colour palette, 24 or 32), bottom-up or top-down,
// from a blue-green-red picture; 8 bits take the low bits of each channel as palette entries.
inline std::string PlainBmp(const cv::Mat& picture, int bits, bool topDown)
{
    const int stride = (picture.cols * bits + 31) / 32 * 4;
    const int palette = bits == 8 ? 1024 : 0;
    std::string bytes(static_cast<std::size_t>(54 + palette + stride * picture.rows), '\0');
    const auto put = [&](std::size_t at, std::int64_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, static_cast<std::int64_t>(bytes.size()), 4);
    put(10, 54 + palette, 4);
    put(14, 40, 4);
    put(18, picture.cols, 4);
    put(22, topDown ? -picture.rows : picture.rows, 4);
    put(26, 1, 2);
    put(28, bits, 2);
    for (int i = 0; i < 256 && bits == 8; ++i) // a palette of 256 colours
        put(54 + 4 * static_cast<std::size_t>(i), (i * 7919) & 0xFFFFFF, 4);
    for (int y = 0; y < picture.rows; ++y)
    {
        const std::size_t row =
            static_cast<std::size_t>(54 + palette + stride * (topDown ? y : picture.rows - 1 - y));
        for (int x = 0; x < picture.cols; ++x)
        {
            const cv::Vec3b pixel = picture.at<cv::Vec3b>(y, x);
            if (bits == 8)
                bytes[row + static_cast<std::size_t>(x)] = static_cast<char>(pixel[0]);
            for (int c = 0; c < 3 && bits > 8; ++c)
                bytes[row + static_cast<std::size_t>(x * bits / 8 + c)] =
                    static_cast<char>(pixel[c]);
            if (bits == 32)
                bytes[row + static_cast<std::size_t>(x * 4 + 3)] = static_cast<char>(pixel[1]);
        }
    }
    return bytes;
}

} // namespace platform::picturetest
