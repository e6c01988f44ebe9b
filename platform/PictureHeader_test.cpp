// SPDX-License-Identifier: BSD-3-Clause
#include "PictureHeader.h"

#include "testing/TestData.h"
#include "testing/TiffBytes.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <iterator>
#include <sstream>

namespace platform
{
namespace
{

std::string Encoded(const std::string& extension, const cv::Mat& image)
{
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(cv::imencode(extension, image, bytes));
    return {bytes.begin(), bytes.end()};
}

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReadPictureHeader, ReadsTheSizeOfEachFormatFromItsHeader)
{
    cv::Mat picture(21, 37, CV_8UC3);
    cv::randu(picture, 0, 255);
    std::string jpeg = Encoded(".jpg", picture);
    // Segments before the frame header, and fill bytes before a marker, are skipped.
    jpeg.insert(2, std::string("\xFF\xE1\x00\x06"
                               "abcd"
                               "\xFF\xFF",
                               10));
    const std::string bmpCore = std::string("BM", 2) + std::string(12, '\0') +
                                std::string("\x0C\0\0\0\x25\0\x15\0", 8) + std::string(4, '\0');
    const struct
    {
        std::string Bytes, Format;
        std::int64_t Width, Height;
    } cases[] = {
        {Encoded(".bmp", picture), "BMP", 37, 21},
        {bmpCore, "BMP", 37, 21},
        {Bytes(testdata::Fixture("bad/topdown_negative_height.bmp")), "BMP", 384, 303},
        {Encoded(".png", picture), "PNG", 37, 21},
        {jpeg, "JPEG", 37, 21},
        {"P5\n# made by hand\n37 21\n255\n", "PNM", 37, 21},
        {"P7\nWIDTH 37\nHEIGHT 21\nDEPTH 1\nMAXVAL 255\nENDHDR\n", "PNM", 37, 21},
        // Words as OpenCV's PAM reader takes them: C strings, numbers of any base strtol reads.
        {std::string("P7\nWIDTH 0x25\nHEIGHT 025\nENDHDR\0\0\nHEIGHT 9\n", 40), "PNM", 37, 21},
        {"PF\n99999999999999999999999 21\n-1\n", "PNM", std::int64_t{1} << 31, 21},
        {"BM\x10", "BMP", 0, 0}, // cut short
        {Encoded(".png", picture).substr(0, 20), "PNG", 0, 0},
        {"\xFF\xD8\xFF\xDA\x00\x02", "JPEG", 0, 0}, // a scan before any frame header
        {"P5\n37 x\n", "PNM", 0, 0},
        {Encoded(".tiff", picture), "TIFF", 37, 21},
        {testdata::Tiff(false, false, 37, 21), "TIFF", 37, 21},
        {testdata::Tiff(true, true, 37, 21), "TIFF", 37, 21},
        {testdata::Tiff(true, false, 37, 0), "TIFF", 0, 0},
        {Encoded(".ras", picture), "", 0, 0}, // decoded first, checked after
        {"GIF89a", "", 0, 0},
        {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "", 0, 0},
        {Encoded(".webp", picture), "", 0, 0}, // OpenCV's decoder checks it
        {"MM is not a TIFF", "", 0, 0},
    };
    for (const auto& c : cases)
    {
        std::istringstream in(c.Bytes);
        const PictureHeader header = ReadPictureHeader(in);
        EXPECT_EQ(header.Format, c.Format) << c.Bytes.substr(0, 12);
        EXPECT_EQ(header.Width, c.Width) << c.Bytes.substr(0, 12);
        EXPECT_EQ(header.Height, c.Height) << c.Bytes.substr(0, 12);
    }
}

} // namespace
} // namespace platform
