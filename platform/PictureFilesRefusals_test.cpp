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

std::string ErrorOf(const std::string& path)
{
    return testdata::MessageOf([&] { ReadGreyPicture(path); });
}

TEST(ReadGreyPicture, RefusesWithTheReasonInItsOwnWords)
{
    const Scratch scratch;
    std::string png = Bytes(scratch.Encoded("p.png", Texture(37, 21)));
    PutBigEndian(png, 16, 30000, 4); // the header of a blank 30000 x 30000 picture
    PutBigEndian(png, 20, 30000, 4);
    std::string jpeg = Bytes(scratch.Encoded("p.jpg", Texture(37, 21)));
    const auto frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    PutBigEndian(jpeg, frame + 5, 65535, 2);
    PutBigEndian(jpeg, frame + 7, 65535, 2);
    const std::string pngFile = scratch.Write("huge.png", png);
    PutBigEndian(png, 16, 4143972352u, 4); // sides whose product overflows 64 bits
    PutBigEndian(png, 20, 3777298432u, 4);
    const std::string widest = scratch.Write("widest.png", png);
    const std::string limit = ", more than the 134217728 a picture may have";
    const std::string atLimit = scratch.Write("limit.pgm", "P5 16384 8192 255\n");
    const std::string overLimit = scratch.Write("over.pgm", "P5 16384 8193 255\n");
    const std::string missing = (scratch.Dir / "missing.png").string();
    const std::string folder = scratch.Dir.string();
    const std::string truncatedPng = scratch.Write("cut.png", Bytes(pngFile).substr(0, 20));
    const std::string text = scratch.Write("notes.png", "not a picture at all\n");
    const std::string empty = testdata::Fixture("bad/empty.bmp");
    const std::string truncated = testdata::Fixture("bad/truncated.bmp");
    const std::string offset = testdata::Fixture("bad/offset_past_eof.bmp");
    const std::string huge = testdata::Fixture("bad/huge_claims_100000x100000.bmp");
    const std::string jpegFile = scratch.Write("huge.jpg", jpeg);
    const std::string tiffFile =
        scratch.Write("huge.tif", testdata::Tiff(false, false, 12000, 12000));
    // An extended WebP of 40000 x 40000, over OpenCV's own limit as well: in this process, which
    // links its decoders, they read their limit before this program could set it to its own.
    const std::string webpFile =
        scratch.Write("huge.webp", std::string("RIFF\x1E\0\0\0WEBPVP8X\x0A\0\0\0\0\0\0\0"
                                               "\x3F\x9C\0\x3F\x9C\0VP8 \0\0\0\0",
                                               38));
    const struct
    {
        std::string Path, Message;
    } cases[] = {
        {missing, "cannot read the picture " + missing + ": no such file"},
        {folder, "cannot read the picture " + folder + ": it is a folder, not a regular file"},
        {"/dev/null", "cannot read the picture /dev/null: it is a device, not a regular file"},
        {empty, "cannot read the picture " + empty + ": the file is empty"},
        {text,
         "cannot read the picture " + text + ": not a picture in a format this program reads"},
        {truncated,
         "cannot read the picture " + truncated + ": its BMP data is damaged or cut short"},
        {offset, "cannot read the picture " + offset + ": its BMP data is damaged or cut short"},
        {truncatedPng, "cannot read the picture " + truncatedPng + ": its PNG header is damaged"},
        {huge, "the picture " + huge + " has 100000 x 100000 pixels" + limit},
        {pngFile, "the picture " + pngFile + " has 30000 x 30000 pixels" + limit},
        {widest, "the picture " + widest + " has 4143972352 x 3777298432 pixels" + limit},
        {jpegFile, "the picture " + jpegFile + " has 65535 x 65535 pixels" + limit},
        {tiffFile, "the picture " + tiffFile + " has 12000 x 12000 pixels" + limit},
        {webpFile,
         "the picture " + webpFile + " has more pixels than the 134217728 a picture may have"},
        {overLimit, "the picture " + overLimit + " has 16384 x 8193 pixels" + limit},
        // Exactly at the limit the header passes, and the missing data is what is refused.
        {atLimit, "cannot read the picture " + atLimit + ": its PNM data is damaged or cut short"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ErrorOf(c.Path), c.Message);
        EXPECT_EQ(testdata::MessageOf([&] { ReadGreyOrColourPicture(c.Path); }), c.Message);
    }
}

// A JPEG that does not reach the marker ending its picture is cut short, wherever it was cut
// after its header: the decoders would show its missing rows in grey. One that reaches it is
// read, whatever follows the marker; an end marker inside a segment before the scan (a thumbnail's)
// does not count.
TEST(ReadGreyPicture, RefusesAJpegCutShortWhereverItWasCut)
{
    const Scratch scratch;
    const cv::Mat picture = Texture(80, 60);
    const std::string jpeg = Bytes(scratch.Encoded("p.jpg", picture));
    const std::string progressive =
        Bytes(scratch.Encoded("q.jpg", picture, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
    // An application segment holding the bytes of an end marker, before the frame header.
    const std::string thumbnail = jpeg.substr(0, 2) +
                                  std::string("\xFF\xE1\x00\x08"
                                              "ab\xFF\xD9xy",
                                              10) +
                                  jpeg.substr(2);
    const std::size_t scan = jpeg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    const struct
    {
        const char* Name;
        std::string Bytes;
        bool Read;
    } cases[] = {
        {"whole", jpeg, true},
        {"whole_progressive", progressive, true},
        {"bytes_after_the_end", jpeg + std::string("\0\0trailer\xFF", 10), true},
        {"thumbnail_whole", thumbnail, true},
        {"without_its_end_marker", jpeg.substr(0, jpeg.size() - 2), false},
        {"half", jpeg.substr(0, jpeg.size() / 2), false},
        {"progressive_half", progressive.substr(0, progressive.size() / 2), false},
        {"just_into_the_scan", jpeg.substr(0, scan + 20), false},
        {"thumbnail_half", thumbnail.substr(0, thumbnail.size() / 2), false},
        {"header_without_scan", jpeg.substr(0, scan), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const std::string file = scratch.Write(std::string(c.Name) + ".jpg", c.Bytes);
        for (const auto read :
             {ReadGreyPicture, ReadColourPicture, ReadGreyOrColourPicture, ReadStoredPicture})
        {
            const std::string message = testdata::MessageOf([&] { read(file); });
            if (c.Read)
                EXPECT_EQ(message, "");
            else
                EXPECT_EQ(message, "cannot read the picture " + file +
                                       ": its JPEG data is damaged or cut short");
        }
    }
}

// Nothing the decoders write reaches standard error: not OpenCV's own log (OpenJPEG's errors, the
// TIFF library's warnings), not the lines of libpng and libjpeg on damaged PNG and JPEG data
// (refused, or decoded despite a damaged stretch), not the line of OpenCV's loader when a decoder
// raises. The program's own lines, written while a decoder runs, do.
TEST(ReadGreyPicture, KeepsOpenCvsOwnLogOffStandardError)
{
    const Scratch scratch;
    const auto cut = [&](const std::string& name, std::size_t most)
    {
        const std::string bytes = Bytes(scratch.Encoded(name, Texture(64, 64)));
        return scratch.Write("cut-" + name, bytes.substr(0, std::min(most, bytes.size() / 2)));
    };
    // Half a file, but a JPEG 2000 file cut in its header: cut later, its decoder raises, and
    // OpenCV prints that.
    std::string jpeg = Bytes(scratch.Encoded("p.jpg", Texture(64, 64)));
    jpeg[jpeg.size() - 40] = '\xFF'; // a marker inside the coded data
    std::string png = Bytes(scratch.Encoded("p.png", Texture(64, 64)));
    png[png.size() / 2] ^= 0x5A; // the checksum of the pixels' chunk fails
    const std::string files[] = {testdata::Fixture("bad/truncated.bmp"),
                                 cut("p.jp2", 40),
                                 cut("p.tif", SIZE_MAX),
                                 cut("p.webp", SIZE_MAX),
                                 cut("p.png", SIZE_MAX),
                                 scratch.Write("crc.png", png),
                                 cut("p.jpg", SIZE_MAX),
                                 cut("late.jp2", 300),
                                 scratch.Write("marker.jpg", jpeg)};
    const std::string captured = (scratch.Dir / "stderr").string();
    const int saved = ::dup(2);
    const int capture = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    ::dup2(capture, 2);
    ::close(capture);
    int refused = 0;
    for (const auto& file : files)
        for (const auto read : {ReadGreyPicture, ReadColourPicture, ReadGreyOrColourPicture})
        {
            try
            {
                read(file);
            }
            catch (const platform::PlatformError&)
            {
                ++refused;
            }
        }
    {
        const QuietStandardError quiet; // as while another thread decodes
        WriteUserStandardError("a line of the program\n");
    }
    std::fputs("stderr is back\n", stderr);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_EQ(Bytes(captured), "a line of the program\nstderr is back\n");
    EXPECT_EQ(refused, 3 * 8); // all but the JPEG with a marker in its data, decoded
}

} // namespace
} // namespace platform
