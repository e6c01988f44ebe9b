// SPDX-License-Identifier: BSD-3-Clause
#include "PictureFiles.h"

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

std::string ErrorOf(const std::string& path)
{
    return testdata::MessageOf([&] { ReadGreyPicture(path); });
}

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

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutBigEndian(std::string& bytes, std::size_t at, std::uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i, value >>= 8)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
}

cv::Mat Texture(int width, int height)
{
    cv::Mat image(height, width, CV_8UC3);
    cv::randu(image, 0, 255);
    return image;
}

// The grey OpenCV's loaders give of these colours whatever the format they come in: the grey of
// their BMP, the one grey rule of the readers.
cv::Mat LoaderGrey(const cv::Mat& colour)
{
    std::vector<unsigned char> bmp;
    EXPECT_TRUE(cv::imencode(".bmp", colour, bmp));
    return cv::imdecode(bmp, cv::IMREAD_GRAYSCALE);
}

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
        EXPECT_EQ(ErrorOf(c.Path), c.Message);
}

// A BMP of the given bits per pixel (8 with a colour palette, 24 or 32), bottom-up or top-down,
// from a blue-green-red picture; 8 bits take the low bits of each channel as palette entries.
std::string PlainBmp(const cv::Mat& picture, int bits, bool topDown)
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

// Every shipped picture, every fixture, every fuzz seed and a generated set of each format and
// layout: the readers give exactly what OpenCV's loader gives, in colour, and in grey with the one
// grey rule (a grey file as stored, a colour one by the grey of OpenCV's BMP loader), or refuse
// when it gives nothing.
TEST(ReadGreyPicture, DecodesEveryPictureAsOpenCvsLoaderWithOneGreyRule)
{
    const Scratch scratch;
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
    ASSERT_GE(files.size(), 25u);

    const cv::Mat colour = Texture(37, 21);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::Mat wide;
    colour.convertTo(wide, CV_16UC3, 257.0, 3);
    cv::Mat alpha;
    cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);
    const std::vector<int> palette{cv::IMWRITE_PNG_BILEVEL, 1};
    const std::vector<int> plain{cv::IMWRITE_PXM_BINARY, 0};
    for (const auto& generated : {
             scratch.Encoded("grey.png", grey),
             scratch.Encoded("colour.png", colour),
             scratch.Encoded("grey16.png", cv::Mat(grey.size(), CV_16UC1, cv::Scalar(40000))),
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
             scratch.Write("colour32-topdown.bmp",
                           PlainBmp(colour(cv::Rect(0, 0, 1, 5)), 32, true)),
         })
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
        for (const auto read : {ReadGreyPicture, ReadColourPicture, ReadStoredPicture})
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
        for (const auto read : {ReadGreyPicture, ReadColourPicture})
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
    EXPECT_EQ(refused, 2 * 8); // all but the JPEG with a marker in its data, decoded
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
