// SPDX-License-Identifier: BSD-3-Clause
// The command-line programs' bitmap loader (without Qt) against the windows' loader.
#include "testing/BitmapFileTesting.h"

#include "platform/BitmapReading.h"

#include "platform/PlatformError.h"
#include "testing/ErrorMessage.h"
#include "testing/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace
{

using platform::Bitmap;
using platform::LoadBitmapFile;
using namespace bitmaptest;

// A bitmap file of any header size, palette and data, for the cases the writer above cannot make.
struct RawBitmap
{
    int InfoSize = 40, Width = 0, Height = 0, Bits = 8, Compression = 0;
    int ColoursUsed = 0, PaletteEntries = 0; // the header's count, the entries written
    std::vector<std::uint32_t> Masks = {};   // written in the header or after its 40 bytes
    std::vector<std::uint8_t> Data = {};
    int OffsetShift = 0; // added to the offset of the data

    std::string Write(const std::string& name) const
    {
        std::vector<std::uint8_t> info;
        Put32(info, static_cast<std::uint32_t>(InfoSize));
        if (InfoSize == 12)
        {
            Put16(info, static_cast<unsigned>(Width) & 0xFFFF);
            Put16(info, static_cast<unsigned>(Height) & 0xFFFF);
            Put16(info, 1);
            Put16(info, static_cast<unsigned>(Bits));
        }
        else
        {
            for (const std::uint32_t v :
                 {static_cast<std::uint32_t>(Width), static_cast<std::uint32_t>(Height),
                  1u | (static_cast<std::uint32_t>(Bits) << 16),
                  static_cast<std::uint32_t>(Compression), 0u, 0u, 0u,
                  static_cast<std::uint32_t>(ColoursUsed), 0u})
                Put32(info, v);
            for (const std::uint32_t m : Masks)
                Put32(info, m);
            info.resize(std::max<std::size_t>(info.size(), static_cast<std::size_t>(InfoSize)));
        }
        std::vector<std::uint8_t> palette;
        for (int i = 0; i < PaletteEntries; ++i) // distinct colours, neither grey nor sorted
        {
            palette.insert(palette.end(), {static_cast<std::uint8_t>(i * 37 + 11),
                                           static_cast<std::uint8_t>(i * 91 + 5),
                                           static_cast<std::uint8_t>(255 - i * 13)});
            if (InfoSize != 12)
                palette.push_back(0);
        }
        const auto offset = static_cast<std::uint32_t>(14 + info.size() + palette.size() +
                                                       static_cast<std::size_t>(OffsetShift));
        std::vector<std::uint8_t> file = {'B', 'M'};
        Put32(file, offset + static_cast<std::uint32_t>(Data.size()));
        Put32(file, 0);
        Put32(file, offset);
        file.insert(file.end(), info.begin(), info.end());
        file.insert(file.end(), palette.begin(), palette.end());
        file.insert(file.end(), Data.begin(), Data.end());
        const std::string path = ::testing::TempDir() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        return path;
    }
};

std::vector<std::uint8_t> Counting(std::size_t bytes, unsigned step = 1)
{
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<std::uint8_t>(i * step + i / 7);
    return data;
}

struct OddBitmap
{
    const char* Name;
    RawBitmap Bitmap;
    bool Loads;
};

// The odd corners of the decoder: runs past their row, jumps past the picture, indices past the
// palette, a bilevel palette light colour first, masks wider than a byte, alpha; and rows the
// file cuts short.
const OddBitmap OddBitmaps[] = {
    {"rle8_run_past_its_row",
     {.Width = 4,
      .Height = 3,
      .Compression = 1,
      .PaletteEntries = 256,
      .Data = {10, 5, 0, 0, 9, 7, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}},
     true},
    {"rle8_jump_past_the_picture",
     {.Width = 6,
      .Height = 4,
      .Compression = 1,
      .PaletteEntries = 256,
      .Data = {2, 7, 0, 2, 200, 1, 2, 9, 0, 2, 1, 9, 3, 4, 0, 1}},
     true},
    {"rle8_top_down",
     {.Width = 6,
      .Height = -4,
      .Compression = 1,
      .PaletteEntries = 256,
      .Data = {2, 7, 0, 0, 6, 4, 0, 0, 0, 2, 1, 1, 1, 9, 0, 1}},
     true},
    {"rle4_odd_literals",
     {.Width = 7,
      .Height = 3,
      .Bits = 4,
      .Compression = 2,
      .PaletteEntries = 16,
      .Data = {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 3,    0xAB, 0xC0,
               0, 9, 0x9F, 0,    2,    3, 1, 3, 0x77, 0,    1}},
     true},
    {"rle4_cut_in_an_odd_literal",
     {.Width = 4,
      .Height = 2,
      .Bits = 4,
      .Compression = 2,
      .PaletteEntries = 16,
      .Data = {0, 3, 0x12}},
     false},
    {"rle8_cut_in_a_run",
     {.Width = 4, .Height = 2, .Compression = 1, .PaletteEntries = 256, .Data = {4, 5, 0, 0, 3}},
     false},
    {"bilevel_light_colour_first",
     {.Width = 13, .Height = 3, .Bits = 1, .PaletteEntries = 2, .Data = Counting(12)},
     true},
    {"bilevel_one_colour",
     {.Width = 13,
      .Height = 3,
      .Bits = 1,
      .ColoursUsed = 1,
      .PaletteEntries = 1,
      .Data = Counting(12)},
     true},
    {"palette16_odd_width",
     {.Width = 5, .Height = 2, .Bits = 4, .PaletteEntries = 16, .Data = Counting(8, 37)},
     true},
    {"indices_past_a_short_palette",
     {.Width = 8, .Height = 4, .ColoursUsed = 4, .PaletteEntries = 4, .Data = Counting(32, 29)},
     true},
    {"core_header_palette",
     {.InfoSize = 12, .Width = 4, .Height = 2, .PaletteEntries = 256, .Data = Counting(8, 3)},
     true},
    {"rgb555", {.Width = 3, .Height = 2, .Bits = 16, .Data = Counting(16, 77)}, true},
    {"rgb565_v4",
     {.InfoSize = 108,
      .Width = 3,
      .Height = 2,
      .Bits = 16,
      .Compression = 3,
      .Masks = {0xF800, 0x07E0, 0x001F, 0},
      .Data = Counting(16, 77)},
     true},
    {"masks_wider_than_a_byte",
     {.Width = 2,
      .Height = 2,
      .Bits = 32,
      .Compression = 3,
      .Masks = {0xFFF00000, 0x000FFC00, 0x000003FF},
      .Data = Counting(16, 53)},
     true},
    {"alpha_v5",
     {.InfoSize = 124,
      .Width = 2,
      .Height = 2,
      .Bits = 32,
      .Compression = 3,
      .Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
      .Data = Counting(16, 53)},
     true},
    {"alpha_v4_uncompressed",
     {.InfoSize = 108,
      .Width = 2,
      .Height = 2,
      .Bits = 32,
      .Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
      .Data = Counting(16, 53)},
     true},
    {"bgr24_top_down", {.Width = 3, .Height = -2, .Bits = 24, .Data = Counting(24, 11)}, true},
    // The offset points into the palette: the data, read after it, comes out short.
    {"offset_inside_the_palette",
     {.Width = 8, .Height = 4, .PaletteEntries = 256, .Data = Counting(32), .OffsetShift = -1000},
     false},
};

// The command-line programs' loader, without Qt, takes and refuses the files the windows' loader
// takes and refuses, with the same size, depth, levels, palette and shown colours: the odd corners
// of the decoder (runs past their row, jumps past the picture, indices past the palette, a
// bilevel palette light colour first, masks wider than a byte, alpha). It refuses a picture whose
// rows the file cuts short, which Qt's decoder would fill with memory it never wrote.
TEST(BitmapFile, TheLoaderWithoutQtGivesTheWindowsPicture)
{
    for (const auto& c : OddBitmaps)
    {
        SCOPED_TRACE(c.Name);
        const std::string path = c.Bitmap.Write(std::string(c.Name) + ".bmp");
        std::optional<Bitmap> window;
        try
        {
            window = LoadBitmapFile(path);
        }
        catch (const platform::PlatformError&)
        {
        }
        for (const bool withColour : {true, false})
        {
            Bitmap b;
            b.Values.assign(3, 99); // memory of an earlier picture
            if (!c.Loads)
            {
                EXPECT_EQ(
                    testdata::MessageOf([&] { platform::ReadBitmapFile(path, withColour, b); }),
                    "Bitmap image is not valid");
                continue;
            }
            ASSERT_TRUE(window.has_value());
            platform::ReadBitmapFile(path, withColour, b);
            EXPECT_EQ(b.Width, window->Width);
            EXPECT_EQ(b.Height, window->Height);
            EXPECT_EQ(b.BitsPerPixel, window->BitsPerPixel);
            EXPECT_EQ(b.Values, window->Values);
            EXPECT_EQ(b.Palette, window->Palette);
            if (withColour)
                EXPECT_EQ(b.Colour.Pixels, window->Colour.Pixels);
            else
                EXPECT_TRUE(b.Colour.Empty());
        }
    }
    // The same for every bitmap the other tests load or refuse.
    std::vector<std::string> files = {"does_not_exist.bmp", ::testing::TempDir()};
    for (const auto& entry : std::filesystem::directory_iterator(testdata::Fixture("bad")))
        files.push_back(entry.path().string());
    for (const char* sample : {"grey/coins_384x303.bmp", "triplet-temple/view1.bmp"})
        files.push_back(testdata::Samples(sample));
    for (const auto& file : files)
    {
        SCOPED_TRACE(file);
        Bitmap b;
        const std::string message =
            testdata::MessageOf([&] { platform::ReadBitmapFile(file, true, b); });
        EXPECT_EQ(message, MessageOfLoading(file));
        if (message.empty())
        {
            const Bitmap window = LoadBitmapFile(file);
            EXPECT_EQ(b.Values, window.Values);
            EXPECT_EQ(b.Colour.Pixels, window.Colour.Pixels);
        }
    }
}

} // namespace
