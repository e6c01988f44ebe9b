// SPDX-License-Identifier: BSD-3-Clause
#include "PictureLevels.h"
#include "RegionLevels.h"

#include "platform/PlatformError.h"
#include "platform/qt/BitmapFile.h"
#include "testing/TestData.h"
#include "testing/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace merivon
{
namespace
{

using testfolder::Folder;

void Put(std::string& out, std::uint32_t v, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out.push_back(static_cast<char>(v >> (8 * k)));
}

// A bitmap of every kind the window's loader takes, its pixels made by the test.
struct BitmapKind
{
    const char* Name;
    int InfoSize;    // 12 (the old core header), 40, 108 or 124
    int Width;       // below 0 for an odd width
    int Height;      // below 0: top row first
    int Bits;        // 1, 4, 8, 16, 24 or 32
    int Compression; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    int Colours;     // palette entries, up to 2^Bits; indices beyond them occur too
    std::vector<std::uint32_t> Masks; // red, green, blue, alpha with bit fields
};

// A compressed stream of runs, literal stretches (odd and even lengths) and row ends, with a
// jump ahead and an early end of the picture (the pixels they skip take the first colour).
std::string Compressed(const BitmapKind& k, std::mt19937& random)
{
    const int perByte = k.Bits == 8 ? 1 : 2;
    const int rows = std::abs(k.Height), width = k.Width;
    const auto value = [&] { return static_cast<char>(random() & 0xFF); };
    std::string s;
    for (int y = 0; y < rows; ++y)
    {
        if (y == rows / 2)
        {
            s += std::string("\0\2\3\1", 4); // 3 right, 1 up
            ++y;
        }
        for (int x = (y == rows / 2 + 1) ? 3 : 0; x < width;)
        {
            const int n = std::min<int>(width - x, 3 + static_cast<int>(random() % 20));
            if (random() % 2)
            {
                s += static_cast<char>(n);
                s += value();
            }
            else
            {
                s += '\0';
                s += static_cast<char>(n);
                const int bytes = (n + perByte - 1) / perByte;
                for (int b = 0; b < bytes; ++b)
                    s += value();
                if (bytes % 2)
                    s += '\0';
            }
            x += n;
        }
        if (y + 3 == rows)
            break; // the last rows are left out
        s += std::string("\0\0", 2);
    }
    return s + std::string("\0\1", 2);
}

// Rows of random bytes; 16-bit pictures hold every value of their 16 bits.
std::string Rows(const BitmapKind& k, std::mt19937& random)
{
    const std::size_t stride = (std::size_t(k.Width) * std::size_t(k.Bits) + 31) / 32 * 4;
    std::string s(stride * std::size_t(std::abs(k.Height)), '\0');
    for (std::size_t at = 0; at < s.size(); ++at)
        s[at] = static_cast<char>(k.Bits == 16 ? (at / 2) >> (8 * (at % 2)) : random());
    return s;
}

std::string BitmapBytes(const BitmapKind& k, std::mt19937& random)
{
    std::string info;
    Put(info, std::uint32_t(k.InfoSize), 4);
    if (k.InfoSize == 12)
    {
        Put(info, std::uint32_t(k.Width), 2);
        Put(info, std::uint32_t(k.Height), 2);
        Put(info, 1, 2);
        Put(info, std::uint32_t(k.Bits), 2);
    }
    else
    {
        Put(info, std::uint32_t(k.Width), 4);
        Put(info, std::uint32_t(k.Height), 4);
        Put(info, 1, 2);
        Put(info, std::uint32_t(k.Bits), 2);
        Put(info, std::uint32_t(k.Compression), 4);
        info.append(4 * 3, '\0');
        Put(info, std::uint32_t(k.Colours), 4);
        Put(info, 0, 4);
        for (const std::uint32_t mask : k.Masks)
            Put(info, mask, 4);
        info.resize(std::size_t(k.InfoSize), '\0');
        if (k.InfoSize == 40)
            for (const std::uint32_t mask : k.Masks)
                Put(info, mask, 4); // after the header, where a 40-byte one keeps them
    }
    std::string palette;
    for (int c = 0; c < k.Colours; ++c)
        Put(palette, random() & 0xFFFFFF, k.InfoSize == 12 ? 3 : 4);
    const std::string pixels =
        k.Compression == 1 || k.Compression == 2 ? Compressed(k, random) : Rows(k, random);
    const auto offset = std::uint32_t(14 + info.size() + palette.size());
    std::string file = "BM";
    Put(file, offset + std::uint32_t(pixels.size()), 4);
    Put(file, 0, 4);
    Put(file, offset, 4);
    return file + info + palette + pixels;
}

const std::vector<std::uint32_t> Rgb555 = {0x7C00, 0x03E0, 0x001F};
const std::vector<std::uint32_t> Rgb565 = {0xF800, 0x07E0, 0x001F};
const std::vector<std::uint32_t> Argb = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
const std::vector<std::uint32_t> Bgra = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};

// Every depth and layout, odd widths, more rows than the conversion's bands, short palettes.
const BitmapKind Kinds[] = {
    {"bilevel", 40, 37, 70, 1, 0, 2, {}},
    {"bilevel_one_colour", 40, 64, 9, 1, 0, 1, {}},
    {"palette16", 40, 33, 130, 4, 0, 16, {}},
    {"palette16_short", 40, 33, 20, 4, 0, 5, {}},
    {"palette256_colour", 40, 256, 70, 8, 0, 256, {}},
    {"palette256_short", 40, 255, 20, 8, 0, 100, {}},
    {"palette256_topdown", 40, 31, -70, 8, 0, 256, {}},
    {"palette256_core_header", 12, 30, 20, 8, 0, 256, {}},
    {"rle8", 40, 101, 70, 8, 1, 256, {}},
    {"rle8_short_palette", 40, 50, 20, 8, 1, 40, {}},
    {"rle4", 40, 99, 70, 4, 2, 16, {}},
    {"rgb555_every_value", 40, 256, 256, 16, 0, 0, {}},
    {"rgb555_fields", 40, 256, 256, 16, 3, 0, Rgb555},
    {"rgb565_every_value", 40, 256, 256, 16, 3, 0, Rgb565},
    {"rgb565_v4", 108, 256, 256, 16, 3, 0, Rgb565},
    {"bgr24", 40, 333, 130, 24, 0, 0, {}},
    {"bgr24_core_header", 12, 65, 20, 24, 0, 0, {}},
    {"bgr24_topdown", 40, 65, -66, 24, 0, 0, {}},
    {"bgrx32", 40, 100, 130, 32, 0, 0, {}},
    {"bgrx32_fields", 40, 100, 20, 32, 3, 0, {0x00FF0000, 0x0000FF00, 0x000000FF}},
    {"argb32_v4", 108, 100, 130, 32, 3, 0, Argb},
    {"bgra32_v5", 124, 77, 70, 32, 3, 0, Bgra},
};

// The reader's levels, without the shown picture, equal the window's loader's Values on every
// kind of bitmap, read in turn by one reader (each after pictures of other kinds and sizes, and
// each again) and by a fresh one.
TEST(PictureReader, GivesEachKindOfBitmapTheWindowsLevels)
{
    const Folder folder("picture-reader-kinds");
    std::mt19937 random(7);
    std::vector<std::string> files;
    for (const auto& k : Kinds)
        files.push_back(folder.Write(std::string(k.Name) + ".bmp", BitmapBytes(k, random)));
    for (const char* sample :
         {"grey/coins_384x303.bmp", "grey/camera_crop_301x299.bmp", "triplet-temple/view1.bmp"})
        files.push_back(testdata::Samples(sample));
    for (const char* fixture :
         {"topdown_negative_height.bmp", "rle8_compressed.bmp", "colour_palette_8bit.bmp",
          "bgrx_32bit.bmp", "grey16_4bit.bmp", "bilevel_1bit.bmp"})
        files.push_back(testdata::Fixture(std::string("bad/") + fixture));
    std::vector<std::string> order = files;
    order.insert(order.end(), files.rbegin(), files.rend());

    PictureReader reader;
    for (const auto& file : order)
    {
        SCOPED_TRACE(file);
        const platform::Bitmap window = platform::LoadBitmapFile(file);
        for (const bool fresh : {false, true})
        {
            PictureReader other;
            const MeasuredPicture picture =
                (fresh ? other : reader).Read(file, false, GreyRule::Window);
            ASSERT_EQ(picture.Levels.type(), CV_8UC1);
            ASSERT_EQ(picture.Width(), window.Width);
            ASSERT_EQ(picture.Height(), window.Height);
            EXPECT_TRUE(picture.Shown.Empty());
            std::size_t differ = 0;
            for (int y = 0; y < window.Height; ++y)
                for (int x = 0; x < window.Width; ++x)
                    differ += picture.Levels.at<std::uint8_t>(y, x) != window.Value(x, y);
            EXPECT_EQ(differ, 0u);
        }
    }
}

// Under the other rules, a colour bitmap of every kind is read for its colours: its levels are the
// rule's grey of the pixels the window's loader shows; a bitmap of up to 8 bits keeps its levels.
TEST(PictureReader, MakesEachKindOfColourBitmapGreyByTheRule)
{
    const Folder folder("picture-reader-rules");
    std::mt19937 random(11);
    std::vector<std::string> files;
    for (const auto& k : Kinds)
        files.push_back(folder.Write(std::string(k.Name) + ".bmp", BitmapBytes(k, random)));
    files.push_back(testdata::Fixture("bad/bgrx_32bit.bmp"));
    PictureReader reader;
    for (const auto& file : files)
        for (const GreyRule rule : {GreyRule::Average, GreyRule::Weighted})
        {
            SCOPED_TRACE(file + (rule == GreyRule::Average ? " average" : " weighted"));
            const platform::Bitmap window = platform::LoadBitmapFile(file);
            const MeasuredPicture picture = reader.Read(file, false, rule);
            ASSERT_EQ(picture.Levels.type(), CV_8UC1);
            ASSERT_EQ(picture.Width(), window.Width);
            std::size_t differ = 0;
            for (int y = 0; y < window.Height; ++y)
                for (int x = 0; x < window.Width; ++x)
                {
                    const std::uint32_t c = window.Colour.At(x, y);
                    const int expected = window.BitsPerPixel <= 8 ? window.Value(x, y)
                                                                  : GreyOf(rule, c >> 16 & 0xFF,
                                                                           c >> 8 & 0xFF, c & 0xFF);
                    differ += picture.Levels.at<std::uint8_t>(y, x) != expected;
                }
            EXPECT_EQ(differ, 0u);
        }
}

// Each rule on the shipped colour picture gives the histogram PIL's decoding and numpy's
// arithmetic give it (testing/data/greyrules/).
TEST(PictureReader, MakesAColourPictureGreyAsTheReferenceDoes)
{
    std::ifstream in(testdata::Fixture("greyrules/fountain.txt"));
    const std::map<std::string, GreyRule> rules = {{"average", GreyRule::Average},
                                                   {"weighted", GreyRule::Weighted},
                                                   {"window", GreyRule::Window}};
    int lines = 0;
    for (std::string line; std::getline(in, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string name, percent, colon;
        words >> name >> percent >> colon;
        LevelCounts expected;
        for (std::int64_t n; words >> n;)
            expected.push_back(n);
        SCOPED_TRACE(name);
        const MeasuredPicture picture = ReadMeasuredPicture(
            testdata::Samples("triplet-fountain/view1.bmp"), false, rules.at(name));
        EXPECT_EQ(RegionHistogram(picture.Levels, {0, 0, 768, 512}), expected);
        ++lines;
    }
    EXPECT_EQ(lines, 3);
}

// A bitmap the loader refuses is refused by the reader with the same reason, and the reader
// still reads the next one.
TEST(PictureReader, RefusesWhatTheLoaderRefusesAndReadsOnAfterIt)
{
    PictureReader reader;
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    for (const char* bad :
         {"truncated.bmp", "huge_claims_100000x100000.bmp", "offset_past_eof.bmp"})
    {
        const std::string file = testdata::Fixture(std::string("bad/") + bad);
        EXPECT_THROW(platform::LoadBitmapFile(file), platform::PlatformError);
        try
        {
            reader.Read(file, false);
            ADD_FAILURE() << file;
        }
        catch (const platform::PlatformError& error)
        {
            EXPECT_EQ(std::string(error.what()),
                      "cannot read the picture " + file + ": not a valid Windows bitmap");
        }
        const MeasuredPicture picture = reader.Read(coins, false);
        EXPECT_EQ(picture.Width(), 384);
        EXPECT_EQ(picture.Levels.at<std::uint8_t>(150, 200),
                  platform::LoadBitmapFile(coins).Value(200, 150));
    }
}

// Many runs of the program, each with as many jobs as pictures, a refused bitmap before good ones:
// every run ends with status 1 (a picture unread), the same rows and the one line naming the
// refused file. (Reading bitmaps through Qt's image plugins, created lazily by whichever worker
// came first, crashed about one run in ten.)
TEST(PictureReader, ManyRunsOnManyThreadsRefuseTheSameFileAndMeasureTheOthers)
{
    const Folder folder("picture-reader-runs");
    const std::string truncated = testdata::Fixture("bad/truncated.bmp");
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    const std::string camera = testdata::Samples("grey/camera_crop_301x299.bmp");
    const std::string out = folder / "out", err = folder / "err";
    std::string command = std::string(MERIVON_MEASURE_PROGRAM) + " --jobs 4 --band 0 150";
    for (const auto& file : {truncated, coins, truncated, camera})
        command += " '" + file + "'";
    command += " >'" + out + "' 2>'" + err + "'";
    std::string firstRows;
    constexpr int runs = 150;
    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE(run);
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 1);
        const std::string rows = testfolder::Read(out);
        if (run == 0)
            firstRows = rows;
        ASSERT_EQ(rows, firstRows);
        const std::string refusal = "merivon-measure: cannot read the picture " + truncated +
                                    ": not a valid Windows bitmap\n";
        ASSERT_EQ(testfolder::Read(err), refusal + refusal);
    }
    EXPECT_NE(firstRows.find(coins), std::string::npos);
    EXPECT_NE(firstRows.find(camera), std::string::npos);
}

} // namespace
} // namespace merivon
