// SPDX-License-Identifier: BSD-3-Clause
#include "BitmapFile.h"
#include "testing/BitmapFileTesting.h"

#include "platform/BitmapReading.h"

#include "platform/PlatformError.h"
#include "testing/CaseNames.h"
#include "testing/ErrorMessage.h"
#include "testing/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using platform::Bitmap;
using platform::LoadBitmapFile;
using namespace bitmaptest;

// Histograms of the grey pictures, read from histograms.txt beside them.
std::vector<long long> ExpectedHistogram(const std::string& file)
{
    std::ifstream in(testdata::Samples("grey/histograms.txt"));
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string name;
        int w = 0, h = 0;
        words >> name >> w >> h;
        if (name != file)
            continue;
        std::vector<long long> counts(256);
        for (auto& c : counts)
            words >> c;
        return counts;
    }
    return {};
}

std::vector<long long> HistogramOf(const Bitmap& b)
{
    std::vector<long long> counts(256);
    for (const auto v : b.Values)
        ++counts[v];
    return counts;
}

struct GreyCase
{
    const char* file;
    int width, height;
};

void PrintTo(const GreyCase& c, std::ostream* os)
{
    *os << c.file;
}

class GreyPictures : public ::testing::TestWithParam<GreyCase>
{
};

TEST_P(GreyPictures, LoadWithTrueSizeBytesAndPalette)
{
    const auto& c = GetParam();
    const Bitmap b = LoadBitmapFile(testdata::Samples(std::string("grey/") + c.file));
    EXPECT_EQ(b.Width, c.width);
    EXPECT_EQ(b.Height, c.height);
    EXPECT_EQ(b.BitsPerPixel, 8);
    EXPECT_EQ(b.Colour.Width, c.width);
    ASSERT_EQ(b.Palette.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(b.Palette[i], platform::ColorFromRgb(i, i, i));
    EXPECT_EQ(HistogramOf(b), ExpectedHistogram(c.file));
}

INSTANTIATE_TEST_SUITE_P(Files, GreyPictures,
                         ::testing::Values(GreyCase{"coins_384x303.bmp", 384, 303},
                                           GreyCase{"camera_crop_301x299.bmp", 301, 299},
                                           GreyCase{"camera_x4_2048x2048.bmp", 2048, 2048}),
                         testdata::PrintedCaseName());

TEST(BitmapFile, TripletViewsLoadInColour)
{
    for (const char* view : {"view1.bmp", "view2.bmp", "view3.bmp"})
    {
        const Bitmap b = LoadBitmapFile(testdata::Samples(std::string("triplet-temple/") + view));
        EXPECT_EQ(b.BitsPerPixel, 24);
        EXPECT_EQ(b.Width, 480); // portrait views
        EXPECT_EQ(b.Height, 640);
        EXPECT_TRUE(b.Palette.empty());
    }
}

class BadFiles : public ::testing::TestWithParam<const char*>
{
};

TEST_P(BadFiles, RaiseBitmapImageIsNotValid)
{
    EXPECT_EQ(MessageOfLoading(testdata::Fixture(std::string("bad/") + GetParam())),
              "Bitmap image is not valid");
}

INSTANTIATE_TEST_SUITE_P(Files, BadFiles,
                         ::testing::Values("empty.bmp", "truncated.bmp", "jpeg_renamed.bmp",
                                           "huge_claims_100000x100000.bmp", "offset_past_eof.bmp",
                                           "does_not_exist.bmp"),
                         testdata::PrintedCaseName());

// Valid pictures of unusual depths or layouts load with the pixels of the coins picture.
struct UnusualCase
{
    const char* file;
    int bits;
    int levelShift; // the picture holds the coins grey levels shifted right by this
    bool thresholded;
};

void PrintTo(const UnusualCase& c, std::ostream* os)
{
    *os << c.file;
}

class UnusualValidFiles : public ::testing::TestWithParam<UnusualCase>
{
};

TEST_P(UnusualValidFiles, LoadAsTheCoinsPicture)
{
    const auto& c = GetParam();
    const Bitmap coins = LoadBitmapFile(testdata::Samples("grey/coins_384x303.bmp"));
    const Bitmap b = LoadBitmapFile(testdata::Fixture(std::string("bad/") + c.file));
    ASSERT_EQ(b.Width, 384);
    ASSERT_EQ(b.Height, 303);
    EXPECT_EQ(b.BitsPerPixel, c.bits);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < b.Values.size(); ++i)
    {
        int expected = coins.Values[i];
        if (c.thresholded)
            expected = expected >= 128 ? 255 : 0;
        else if (c.levelShift)
            expected = (expected >> c.levelShift) * 17;
        mismatches += b.Values[i] != expected;
    }
    EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, UnusualValidFiles,
                         ::testing::Values(UnusualCase{"topdown_negative_height.bmp", 8, 0, false},
                                           UnusualCase{"rle8_compressed.bmp", 8, 0, false},
                                           UnusualCase{"colour_palette_8bit.bmp", 8, 0, false},
                                           UnusualCase{"bgrx_32bit.bmp", 32, 0, false},
                                           UnusualCase{"grey16_4bit.bmp", 4, 4, false},
                                           UnusualCase{"bilevel_1bit.bmp", 1, 0, true}),
                         testdata::PrintedCaseName());

TEST(BitmapFile, ColourPaletteKeepsIndicesAndShowsFalseColour)
{
    const Bitmap b = LoadBitmapFile(testdata::Fixture("bad/colour_palette_8bit.bmp"));
    ASSERT_EQ(b.Palette.size(), 256u);
    EXPECT_EQ(b.Palette[10], platform::ColorFromRgb(10, 64, 245));
    EXPECT_EQ(b.Colour.ColorAt(0, 0), b.Palette[b.Value(0, 0)]);
}

TEST(BitmapFile, AFewCompressedBytesClaimingMillionsOfPixelsAreRefused)
{
    // 119 bytes of RLE4 claiming 476 x 65284 pixels (found by fuzzing: seconds and hundreds of
    // megabytes to decode into nothing).
    const std::string input = "fuzz/regressions/fuzz_bitmap_file-tiny-rle4-claims-31M-pixels";
    ASSERT_TRUE(std::filesystem::exists(input));
    EXPECT_EQ(MessageOfLoading(input), "Bitmap image is not valid");
}

// Writes a bitmap of a 40-byte header, a grey palette for up to 8 bits (16 levels for 4 bits) and
// the given pixel data (rows or a compressed stream) into the test's temporary folder.
std::string WriteBitmap(const std::string& name, int width, int height, int bits, int compression,
                        const std::vector<std::uint8_t>& data)
{
    const int colours = bits <= 8 ? 1 << bits : 0;
    const std::uint32_t offset = 14 + 40 + 4 * colours;
    std::vector<std::uint8_t> file = {'B', 'M'};
    Put32(file, offset + static_cast<std::uint32_t>(data.size()));
    Put32(file, 0);
    Put32(file, offset);
    for (const std::uint32_t v :
         {40u, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
          1u | (bits << 16), static_cast<std::uint32_t>(compression),
          static_cast<std::uint32_t>(data.size()), 2835u, 2835u,
          static_cast<std::uint32_t>(colours), 0u})
        Put32(file, v);
    for (int i = 0; i < colours; ++i)
    {
        const auto level = static_cast<std::uint8_t>(i * 255 / (colours - 1));
        file.insert(file.end(), {level, level, level, 0});
    }
    file.insert(file.end(), data.begin(), data.end());
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return path;
}

// A compressed stream coding every pixel in runs of at most 255 (the densest coding there is), each
// row closed by an end of line. The pixels of stored row r (bottom row first) are all the byte
// 0x11 * (r % 16): index r % 16 at 4 bits, whose grey level is the 8-bit index 17 * (r % 16).
std::vector<std::uint8_t> RunCoded(int width, int height)
{
    std::vector<std::uint8_t> stream;
    for (int r = 0; r < height; ++r)
    {
        const auto index = static_cast<std::uint8_t>(r % 16);
        for (int left = width; left > 0; left -= 255)
            stream.insert(stream.end(), {static_cast<std::uint8_t>(std::min(left, 255)),
                                         static_cast<std::uint8_t>(index << 4 | index)});
        stream.insert(stream.end(), {0, 0});
    }
    stream.insert(stream.end(), {0, 1});
    return stream;
}

// A compressed stream of the given length that decodes no pixel: ends of line, then the end of
// the picture.
std::vector<std::uint8_t> Skipping(std::size_t bytes)
{
    std::vector<std::uint8_t> stream(bytes - 2, 0);
    stream.insert(stream.end(), {0, 1});
    return stream;
}

struct CompressedCase
{
    const char* name;
    int bits; // 4 or 8
    int width, height;
    bool runCoded; // else it skips every pixel in `skippingBytes`
    std::size_t skippingBytes;
    bool loads;
};

void PrintTo(const CompressedCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompressedPictures : public ::testing::TestWithParam<CompressedCase>
{
};

// A compressed picture loads if its data could code its pixels, or if it is small; one whose
// few bytes claim millions of skipped pixels, or more than the pixel limit, is refused.
TEST_P(CompressedPictures, LoadWhenTheirDataCanCodeTheirPixels)
{
    const auto& c = GetParam();
    const auto stream = c.runCoded ? RunCoded(c.width, c.height) : Skipping(c.skippingBytes);
    const std::string path = WriteBitmap(std::string(c.name) + ".bmp", c.width, c.height, c.bits,
                                         c.bits == 8 ? 1 : 2, stream);
    if (!c.loads)
    {
        EXPECT_EQ(MessageOfLoading(path), "Bitmap image is not valid");
        return;
    }
    const Bitmap b = LoadBitmapFile(path);
    ASSERT_EQ(b.Width, c.width);
    ASSERT_EQ(b.Height, c.height);
    EXPECT_EQ(b.BitsPerPixel, c.bits);
    std::size_t mismatches = 0;
    for (int y = 0; y < b.Height; ++y)
    {
        const int index = c.runCoded ? (b.Height - 1 - y) % 16 : 0;
        const int expected = index * 17; // the 8-bit index 0x11 * i, or grey level i of 16
        for (int x = 0; x < b.Width; ++x)
            mismatches += b.Value(x, y) != expected;
    }
    EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CompressedPictures,
    ::testing::Values(
        // The fuzzer's slow inputs: 7.8 KB of RLE4 claiming 476 x 65284 pixels, 0.7 s to decode.
        CompressedCase{"rle4_skips_476x65284_in_7800_bytes", 4, 476, 65284, false, 7800, false},
        CompressedCase{"rle8_skips_2048x1024_in_16000_bytes", 8, 2048, 1024, false, 16000, false},
        CompressedCase{"rle8_skips_1000x1000", 8, 1000, 1000, false, 2, true},
        CompressedCase{"rle8_longest_runs_2040x1200", 8, 2040, 1200, true, 0, true},
        CompressedCase{"rle4_longest_runs_2048x1024", 4, 2048, 1024, true, 0, true},
        // Data enough for its pixels, but more pixels than any picture may have.
        CompressedCase{"rle8_longest_runs_16384x8193", 8, 16384, 8193, true, 0, false}),
    testdata::PrintedCaseName());

TEST(BitmapFile, PixelsAStreamSkipsTakeTheFirstColourWhateverMemoryHeld)
{
    // The picture loaded first leaves its pixels in memory the second one may be decoded into.
    for (const int bits : {4, 8})
    {
        const int compression = bits == 8 ? 1 : 2;
        LoadBitmapFile(WriteBitmap("coded.bmp", 100, 100, bits, compression, RunCoded(100, 100)));
        const Bitmap b =
            LoadBitmapFile(WriteBitmap("skipping.bmp", 100, 100, bits, compression, Skipping(2)));
        EXPECT_EQ(std::count(b.Values.begin(), b.Values.end(), 0), 100 * 100) << bits << " bits";
    }
}

TEST(BitmapFile, ColourPictureLargerThanTheDecodersDefaultBudgetLoads)
{
    // 8192 x 4097 pixels of 16 bits: the decoded picture takes just over 128 MiB, the reader's
    // default budget, yet lies well within the pixel limit.
    constexpr int width = 8192, height = 4097;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * 2, 0xFF);
    rows[0] = rows[1] = 0; // the bottom left pixel is black, the others white
    const Bitmap b =
        LoadBitmapFile(WriteBitmap("colour16_8192x4097.bmp", width, height, 16, 0, rows));
    ASSERT_EQ(b.Width, width);
    ASSERT_EQ(b.Height, height);
    EXPECT_EQ(b.Value(0, height - 1), 0);
    EXPECT_GT(b.Value(width - 1, 0), 240); // five bits a channel: white is 248
    EXPECT_EQ(b.Colour.ColorAt(width - 1, height - 1), b.Colour.ColorAt(0, 0));
}

TEST(BitmapFile, JpegContentIsRefusedWhateverTheName)
{
    // The same JPEG bytes named .jpg are refused just as well: only bitmap content loads.
    const std::string copy = ::testing::TempDir() + "/rocket.jpg";
    {
        std::ifstream in(testdata::Fixture("bad/jpeg_renamed.bmp"), std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    EXPECT_EQ(MessageOfLoading(copy), "Bitmap image is not valid");
}

TEST(BitmapFile, AFolderAFifoAndAnEmptyFileAreRefusedWithoutWaiting)
{
    const std::string fifo = ::testing::TempDir() + "/bitmap-fifo-" + std::to_string(::getpid());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(MessageOfLoading(fifo), "Bitmap image is not valid"); // no writer: opening waits
    std::filesystem::remove(fifo);
    EXPECT_EQ(MessageOfLoading(::testing::TempDir()), "Bitmap image is not valid");
    EXPECT_EQ(MessageOfLoading(testdata::Fixture("bad/empty.bmp")), "Bitmap image is not valid");
}

} // namespace
