// SPDX-License-Identifier: BSD-3-Clause
#include "PictureFiles.h"
#include "PictureFilesTesting.h"

#include "platform/BmpDecoder.h"

#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"
#include "platform/QuietStandardError.h"
#include "testing/ErrorMessage.h"
#include "testing/TestData.h"
#include "testing/TiffBytes.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace platform
{
namespace
{

using namespace picturetest;

TEST(ReadGreyPicture, ReadsEveryFormatAsOneGreyChannel)
{
    const Scratch scratch;
    const cv::Mat picture = Texture(37, 21);
    cv::Mat real; // the formats of real numbers, whose decoders give colour when asked for grey
    picture.convertTo(real, CV_32FC3, 1.0 / 255);
    const std::string files[] = {
        scratch.Encoded("p.hdr", real),
        scratch.Encoded("p.pfm", real),
        scratch.Encoded("p.png", picture),
        scratch.Encoded("p.jpg", picture),
        scratch.Encoded("p.ppm", picture),
        scratch.Encoded("p.tiff", picture),
        scratch.Encoded("p.webp", picture),
        scratch.Encoded("p.ras", picture),
        scratch.Encoded("p.bmp", picture),
        testdata::Fixture("bad/rle8_compressed.bmp"),
        testdata::Fixture("bad/bilevel_1bit.bmp"),
        testdata::Fixture("bad/bgrx_32bit.bmp"),
    };
    for (const auto& file : files)
    {
        const cv::Mat grey = ReadGreyPicture(file);
        EXPECT_EQ(grey.type(), CV_8UC1) << file;
        EXPECT_EQ(grey.cols, file.find("/bad/") == std::string::npos ? 37 : 384) << file;
    }
    // Of a picture in real numbers, the grey of the colour OpenCV decodes (which takes a PFM's
    // numbers as levels unscaled); Radiance's 8-bit mantissas hold the levels within two.
    for (const auto& file : {files[0], files[1]})
        EXPECT_EQ(
            cv::norm(ReadGreyPicture(file), LoaderGrey(ReadColourPicture(file)), cv::NORM_INF), 0)
            << file;
    EXPECT_LE(cv::norm(ReadGreyPicture(files[0]), LoaderGrey(picture), cv::NORM_INF), 2);
    const cv::Mat expected = cv::imread(testdata::Samples("grey/coins_384x303.bmp"), 0);
    EXPECT_EQ(cv::norm(ReadGreyPicture(testdata::Fixture("bad/topdown_negative_height.bmp")),
                       expected, cv::NORM_INF),
              0);
}

TEST(ReadStoredPicture, KeepsTheDepthAndChannelsAndTakesTheFirstPage)
{
    const Scratch scratch;
    const cv::Mat colour = Texture(37, 21);
    cv::Mat grey, wide, wideColour, alpha;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(wide, CV_16U, 257);
    colour.convertTo(wideColour, CV_16U, 257);
    cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);
    const std::pair<std::string, cv::Mat> cases[] = {
        {scratch.Encoded("g.png", grey), grey},
        {scratch.Encoded("w.png", wide), wide},
        {scratch.Encoded("w.tif", wide), wide},
        {scratch.Encoded("w.pgm", wide), wide},
        {scratch.Encoded("c.tif", wideColour), wideColour},
        {scratch.Encoded("a.png", alpha), alpha},
        {scratch.Encoded("c.bmp", colour), colour}, // a bitmap too goes to OpenCV here
    };
    for (const auto& [file, expected] : cases)
    {
        const cv::Mat stored = ReadStoredPicture(file);
        ASSERT_EQ(stored.type(), expected.type()) << file;
        EXPECT_EQ(cv::norm(stored, expected, cv::NORM_INF), 0) << file;
    }
    const std::string pages = (scratch.Dir / "pages.tif").string();
    ASSERT_TRUE(cv::imwritemulti(pages, std::vector<cv::Mat>{wide, 65535 - wide}));
    EXPECT_EQ(cv::norm(ReadStoredPicture(pages), wide, cv::NORM_INF), 0);
    cv::Mat real;
    grey.convertTo(real, CV_32F);
    const std::string floats = scratch.Encoded("f.tif", real);
    EXPECT_EQ(testdata::MessageOf([&] { ReadStoredPicture(floats); }),
              "cannot read the picture " + floats + ": its levels are not of 8 or 16 bits");
}

TEST(ReadGreyPicture, GreyIsOpenCvsFixedPointGreyForEveryColour)
{
    cv::Mat all(256 * 256, 256, CV_8UC3);
    for (int b = 0; b < 256; ++b)
        for (int g = 0; g < 256; ++g)
            for (int r = 0; r < 256; ++r)
                all.at<cv::Vec3b>(b * 256 + g, r) = cv::Vec3b(b, g, r);
    const std::string path = (std::filesystem::path(testing::TempDir()) /
                              ("all-colours-" + std::to_string(::getpid()) + ".bmp"))
                                 .string();
    ASSERT_TRUE(cv::imwrite(path, all));
    const cv::Mat expected = cv::imread(path, cv::IMREAD_GRAYSCALE);
    std::filesystem::remove(path);
    int differing = 0;
    for (int b = 0; b < 256; ++b)
        for (int g = 0; g < 256; ++g)
            for (int r = 0; r < 256; ++r)
                differing += GreyOf(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                    static_cast<std::uint8_t>(r)) !=
                             expected.at<std::uint8_t>(b * 256 + g, r);
    EXPECT_EQ(differing, 0);
}

TEST(ReadColourPicture, ReadsBlueGreenRedAndGreyAsThreeEqualChannels)
{
    const Scratch scratch;
    const cv::Mat picture = Texture(37, 21);
    const cv::Mat colour = ReadColourPicture(scratch.Encoded("p.png", picture));
    ASSERT_EQ(colour.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(colour, picture, cv::NORM_INF), 0);

    const cv::Mat grey = ReadColourPicture(testdata::Samples("grey/coins_384x303.bmp"));
    ASSERT_EQ(grey.type(), CV_8UC3);
    cv::Mat channels[3];
    cv::split(grey, channels);
    EXPECT_EQ(cv::norm(channels[0], channels[1], cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(channels[0], channels[2], cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(channels[0], ReadGreyPicture(testdata::Samples("grey/coins_384x303.bmp")),
                       cv::NORM_INF),
              0);

    const std::string huge = testdata::Fixture("bad/huge_claims_100000x100000.bmp");
    EXPECT_THROW(
        {
            try
            {
                ReadColourPicture(huge);
            }
            catch (const platform::PlatformError& error)
            {
                EXPECT_EQ(std::string(error.what()),
                          "the picture " + huge +
                              " has 100000 x 100000 pixels, more than the 134217728 a picture "
                              "may have");
                throw;
            }
        },
        platform::PlatformError);
}

// One grey rule for every format: the same pixels in BMP (8-bit palette, 24-bit), PNG (grey,
// colour, 16-bit), TIFF and PNM give one grey picture, OpenCV's loader's grey of a BMP; a JPEG,
// being lossy, gives that rule applied to its own colour decode.
TEST(ReadGreyPicture, TheSamePixelsGiveTheSameGreyInEveryFormat)
{
    const Scratch scratch;
    // Each pixel one of the 256 colours of PlainBmp's palette, so that a palette BMP holds them.
    cv::Mat indices(21, 37, CV_8UC3, cv::Scalar(0, 0, 0)), colour(21, 37, CV_8UC3);
    cv::Mat index(21, 37, CV_8U);
    cv::randu(index, 0, 256);
    for (int y = 0; y < index.rows; ++y)
        for (int x = 0; x < index.cols; ++x)
        {
            const int i = index.at<std::uint8_t>(y, x), entry = (i * 7919) & 0xFFFFFF;
            indices.at<cv::Vec3b>(y, x)[0] = static_cast<std::uint8_t>(i);
            colour.at<cv::Vec3b>(y, x) = cv::Vec3b(entry & 0xFF, (entry >> 8) & 0xFF, entry >> 16);
        }
    const cv::Mat grey = LoaderGrey(colour);
    cv::Mat wide, wideGrey;
    colour.convertTo(wide, CV_16U, 257);
    grey.convertTo(wideGrey, CV_16U, 257);
    const std::string jpeg = scratch.Encoded("colour.jpg", colour);
    const std::pair<std::string, cv::Mat> cases[] = {
        {scratch.Write("palette.bmp", PlainBmp(indices, 8, false)), grey},
        {scratch.Encoded("colour.bmp", colour), grey},
        {scratch.Encoded("colour.png", colour), grey},
        {scratch.Encoded("colour16.png", wide), grey},
        {scratch.Encoded("grey.png", grey), grey},
        {scratch.Encoded("grey16.png", wideGrey), grey},
        {scratch.Encoded("colour.tif", colour), grey},
        {scratch.Encoded("colour16.tif", wide), grey},
        {scratch.Encoded("grey.tif", grey), grey},
        {scratch.Encoded("colour.ppm", colour), grey},
        {scratch.Encoded("grey.pgm", grey), grey},
        {scratch.Encoded("grey16.pgm", wideGrey), grey},
        {jpeg, LoaderGrey(cv::imread(jpeg, cv::IMREAD_COLOR))},
    };
    for (const auto& [file, expected] : cases)
    {
        const cv::Mat read = ReadGreyPicture(file);
        ASSERT_EQ(read.type(), CV_8UC1) << file;
        EXPECT_EQ(cv::norm(read, expected, cv::NORM_INF), 0) << file;
    }
    // OpenCV's own grey of the PNG (libpng's) and of the JPEG (its luma) is another.
    EXPECT_GT(cv::countNonZero(cv::imread(cases[2].first, cv::IMREAD_GRAYSCALE) != grey), 0);
    EXPECT_GT(cv::norm(cv::imread(jpeg, cv::IMREAD_GRAYSCALE), cases[12].second, cv::NORM_INF), 0);
}

} // namespace
} // namespace platform
