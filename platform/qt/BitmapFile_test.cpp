#include "BitmapFile.h"

#include "platform/PlatformError.h"
#include "testing/TestData.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fstream>
#include <sstream>

namespace
{

using platform::Bitmap;
using platform::LoadBitmapFile;

std::string MessageOfLoading(const std::string& path)
{
    try
    {
        LoadBitmapFile(path);
    }
    catch (const platform::PlatformError& e)
    {
        return e.what();
    }
    return "";
}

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
                                           GreyCase{"camera_x4_2048x2048.bmp", 2048, 2048}));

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
                                           "does_not_exist.bmp"));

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
                                           UnusualCase{"bilevel_1bit.bmp", 1, 0, true}));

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
    EXPECT_EQ(MessageOfLoading("fuzz/regressions/fuzz_bitmap_file-tiny-rle4-claims-31M-pixels"),
              "Bitmap image is not valid");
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

} // namespace
