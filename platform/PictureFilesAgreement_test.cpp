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

// Every shipped picture, every fixture of damaged files and every fuzz seed.
std::vector<std::string> StoredPictures()
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    const fs::path data = testdata::Fixture("");
    for (const fs::path& folder :
         {fs::path(testdata::Samples("")), data / "bad", data / ".." / ".." / "fuzz" / "seeds"})
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() != ".md" &&
                entry.path().extension() != ".txt" && entry.path().extension() != ".log" &&
                entry.path().extension() != "")
                files.push_back(entry.path().string());
    return files;
}

// One picture of each format and layout, written into the scratch folder.
std::vector<std::string> GeneratedPictures(const Scratch& scratch)
{
    const cv::Mat colour = Texture(37, 21);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::Mat wide, wideGrey;
    colour.convertTo(wide, CV_16UC3, 257.0, 3);
    // Low bytes of 200: a reader that rounds 16 bits to 8 gives a level more than one that cuts.
    grey.convertTo(wideGrey, CV_16UC1, 256.0, 200);
    cv::Mat alpha;
    cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);
    const std::vector<int> palette{cv::IMWRITE_PNG_BILEVEL, 1};
    const std::vector<int> plain{cv::IMWRITE_PXM_BINARY, 0};
    return {
        scratch.Encoded("grey.png", grey),
        scratch.Encoded("colour.png", colour),
        scratch.Encoded("grey16.png", cv::Mat(grey.size(), CV_16UC1, cv::Scalar(40000))),
        scratch.Encoded("grey16-texture.png", wideGrey),
        scratch.Encoded("grey16.tif", wideGrey),
        scratch.Encoded("grey16.pgm", wideGrey),
        scratch.Encoded("colour16.png", wide),
        scratch.Encoded("alpha.png", alpha),
        scratch.Encoded("bilevel.png", grey, palette),
        scratch.Encoded("grey.jpg", grey),
        scratch.Encoded("colour.jpg", colour),
        scratch.Encoded("grey.pgm", grey),
        scratch.Encoded("plain.pgm", grey, plain),
        scratch.Encoded("colour.ppm", colour),
        scratch.Encoded("grey.bmp", grey),
        scratch.Encoded("colour.bmp", colour),
        scratch.Write("palette.bmp", PlainBmp(colour, 8, false)),
        scratch.Write("colour24-topdown.bmp", PlainBmp(colour, 24, true)),
        scratch.Write("colour32.bmp", PlainBmp(colour, 32, false)),
        scratch.Write("colour32-topdown.bmp", PlainBmp(colour(cv::Rect(0, 0, 1, 5)), 32, true)),
    };
}

// Every shipped picture, every fixture, every fuzz seed and a generated set of each format and
// layout: the readers give exactly what OpenCV's loader gives, in colour, and in grey with the one
// grey rule (a grey file as stored, a colour one by the grey of OpenCV's BMP loader), or refuse
// when it gives nothing.
TEST(ReadGreyPicture, DecodesEveryPictureAsOpenCvsLoaderWithOneGreyRule)
{
    const Scratch scratch;
    std::vector<std::string> files = StoredPictures();
    ASSERT_GE(files.size(), 25u);

    for (const auto& generated : GeneratedPictures(scratch))
        files.push_back(generated);

    int decodedHere = 0, cutShort = 0;
    for (const auto& file : files)
    {
        for (const bool inColour : {false, true})
        {
            cv::Mat expected; // over OpenCV's own size limit its loader raises: it reads nothing
            try
            {
                expected = cv::imread(file, inColour ? cv::IMREAD_COLOR : cv::IMREAD_ANYCOLOR);
                if (!inColour && expected.channels() > 1)
                    expected = LoaderGrey(expected);
            }
            catch (const cv::Exception&)
            {
            }
            cv::Mat read;
            try
            {
                read = inColour ? ReadColourPicture(file) : ReadGreyPicture(file);
            }
            catch (const platform::PlatformError&)
            {
                EXPECT_TRUE(expected.empty()) << file << " refused, but OpenCV reads it";
                continue;
            }
            ASSERT_FALSE(expected.empty()) << file << " read, but OpenCV refuses it";
            ASSERT_EQ(read.size(), expected.size()) << file;
            ASSERT_EQ(read.type(), expected.type()) << file;
            EXPECT_EQ(cv::norm(read, expected, cv::NORM_INF), 0) << file << " colour " << inColour;
        }
        const auto plain = DecodePlainBmp(Bytes(file), false);
        decodedHere += plain && !plain->empty();
        cutShort += plain && plain->empty();
    }
    // Decoded here, not by OpenCV: the nine shipped pictures, three fixtures, two seeds and six
    // generated BMPs; the others (1 and 4 bits, run-length, a short palette, damaged) go to OpenCV,
    // but for the three plain ones that hold less than their pixels (cut short, their pixels'
    // offset past the end, a claim of 100000 x 100000), refused here.
    EXPECT_EQ(decodedHere, 9 + 3 + 2 + 6);
    EXPECT_EQ(cutShort, 3);
}

bool SameBytes(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The same files: one decoding gives both readers' pictures to the byte, its grey that of the
// grey reader, its colours (a grey picture's level in each channel) those of the colour reader,
// and it refuses what they refuse with the same message.
TEST(ReadGreyOrColourPicture, GivesTheGreyAndTheColourReadersPicturesFromOneDecoding)
{
    const Scratch scratch;
    std::vector<std::string> files = StoredPictures();
    for (const auto& generated : GeneratedPictures(scratch))
        files.push_back(generated);
    int grey = 0, colour = 0, refused = 0;
    for (const auto& file : files)
    {
        cv::Mat decoded;
        const std::string message =
            testdata::MessageOf([&] { decoded = ReadGreyOrColourPicture(file); });
        EXPECT_EQ(message, testdata::MessageOf([&] { ReadGreyPicture(file); })) << file;
        if (!message.empty())
        {
            ++refused;
            continue;
        }
        ASSERT_TRUE(decoded.type() == CV_8UC1 || decoded.type() == CV_8UC3) << file;
        const cv::Mat derived = GreyPicture(decoded);
        EXPECT_TRUE(SameBytes(derived, ReadGreyPicture(file))) << file;
        cv::Mat colours = decoded;
        if (decoded.channels() == 1)
        {
            EXPECT_EQ(derived.data, decoded.data) << file << ": a grey picture is not copied";
            cv::cvtColor(decoded, colours, cv::COLOR_GRAY2BGR);
        }
        EXPECT_TRUE(SameBytes(colours, ReadColourPicture(file))) << file;
        (decoded.channels() == 1 ? grey : colour) += 1;
    }
    // Grey PNG, JPEG, PGM and TIFF files among them, 16-bit ones too, colour ones, every BMP and
    // the damaged fixtures the readers refuse.
    EXPECT_GE(grey, 18);
    EXPECT_GE(colour, 26);
    EXPECT_GE(refused, 4);
}

} // namespace
} // namespace platform
