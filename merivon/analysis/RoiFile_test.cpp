// SPDX-License-Identifier: BSD-3-Clause
#include "RoiFile.h"

#include "TestRoi.h"
#include "TestZip.h"

#include "testing/ErrorMessage.h"
#include "testing/TestFolder.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>

#include <fstream>

namespace merivon
{
namespace
{

using testroi::RoiBytes;
using testroi::RoiFields;

// The mask drawn as rows of '#' over the picture's pixels 0..width - 1, 0..height - 1.
std::vector<std::string> Drawn(const RegionMask& mask, int width, int height)
{
    std::vector<std::string> rows(height, std::string(width, '.'));
    for (int y = mask.Box.Top; y < mask.Box.Bottom; ++y)
        for (int x = mask.Box.Left; x < mask.Box.Right; ++x)
            if (mask.Whole() || mask.Inside.at<std::uint8_t>(y - mask.Box.Top, x - mask.Box.Left))
                rows[y][x] = '#';
    return rows;
}

// The fields of an ROI of each kind, the kind it decodes to and the pixels it fills on a 7 x 6
// picture. The triangles' sloping sides run through pixel centres: a centre on a row's left end is
// inside, on its right end outside.
struct FillCase
{
    const char* Name;
    RoiFields Fields;
    RoiKind Kind;
    std::vector<std::string> Pixels;
};

std::vector<FillCase> FillCases()
{
    return {
        {"rectangle",
         {.Type = 1, .Top = 1, .Left = 2, .Bottom = 3, .Right = 6},
         RoiKind::Rectangle,
         {".......", "..####.", "..####.", ".......", ".......", "......."}},
        {"rectangle beyond the picture",
         {.Type = 1, .Top = 4, .Left = 5, .Bottom = 9, .Right = 12},
         RoiKind::Rectangle,
         {".......", ".......", ".......", ".......", ".....##", ".....##"}},
        // 6 x 4: rows at dy = +-0.75 of the half-height keep |dx| <= 0.5 of the half-width.
        {"oval",
         {.Type = 2, .Top = 1, .Left = 1, .Bottom = 5, .Right = 7},
         RoiKind::Oval,
         {".......", "..####.", ".######", ".######", "..####.", "......."}},
        {"oval of one row",
         {.Type = 2, .Top = 2, .Left = 0, .Bottom = 3, .Right = 7},
         RoiKind::Oval,
         {".......", ".......", "#######", ".......", ".......", "......."}},
        {"polygon, slope on the right",
         {.Type = 0,
          .Top = 1,
          .Left = 1,
          .Bottom = 5,
          .Right = 5,
          .Relative = {{0, 0}, {4, 0}, {0, 4}}},
         RoiKind::Polygon,
         {".......", ".###...", ".##....", ".#.....", ".......", "......."}},
        {"polygon, slope on the left",
         {.Type = 0,
          .Top = 1,
          .Left = 1,
          .Bottom = 5,
          .Right = 5,
          .Relative = {{0, 0}, {4, 0}, {4, 4}}},
         RoiKind::Polygon,
         {".......", ".####..", "..###..", "...##..", "....#..", "......."}},
        {"traced outline of a notched block",
         {.Type = 8,
          .Top = 2,
          .Left = 2,
          .Bottom = 4,
          .Right = 5,
          .Relative = {{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
         RoiKind::Traced,
         {".......", ".......", "..###..", "..#.#..", ".......", "......."}},
        {"freehand in floats",
         {.Type = 7,
          .Top = 1,
          .Left = 1,
          .Bottom = 4,
          .Right = 4,
          .Absolute = {{1.2f, 1.2f}, {3.7f, 1.2f}, {3.7f, 3.7f}, {1.2f, 3.7f}}},
         RoiKind::Freehand,
         {".......", ".###...", ".###...", ".###...", ".......", "......."}},
        // Crossing itself: the even-odd rule leaves the doubly covered middle out.
        {"self-crossing polygon",
         {.Type = 0,
          .Top = 0,
          .Left = 0,
          .Bottom = 6,
          .Right = 6,
          .Relative = {{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 2}, {6, 2}, {6, 6}, {0, 6}}},
         RoiKind::Polygon,
         {"####...", "####...", "##..##.", "##..##.", "######.", "######."}},
    };
}

// Each kind filled as its rule says.
TEST(RoiFile, EachKindFillsThePixelsOfItsRule)
{
    for (const auto& c : FillCases())
    {
        SCOPED_TRACE(c.Name);
        const Roi roi = DecodeRoi(RoiBytes(c.Fields), c.Name);
        EXPECT_EQ(roi.Kind, c.Kind);
        EXPECT_EQ(Drawn(RoiMask(roi, 7, 6), 7, 6), c.Pixels);
    }
}

// What encloses no area, or what the reader does not fill, is refused with its reason.
TEST(RoiFile, RefusesWhatItCannotFill)
{
    struct Case
    {
        std::string Bytes;
        const char* Message;
    };
    const auto polyline = RoiFields{.Type = 5, .Right = 3, .Relative = {{0, 0}, {3, 3}, {3, 0}}};
    const Case cases[] = {
        {RoiBytes(polyline), "the ROI is a segmented line, which encloses no area"},
        {RoiBytes({.Type = 10, .Relative = {{0, 0}}}),
         "the ROI is a point selection, which encloses no area"},
        {RoiBytes({.Type = 1, .Bottom = 4, .Right = 4, .ArcSize = 2}),
         "a rectangle with rounded corners is not read"},
        {RoiBytes({.Type = 0, .Right = 2, .Relative = {{0, 0}, {2, 0}}}),
         "the ROI's outline has 2 vertices, fewer than 3"},
        {RoiBytes({.Type = 0, .Bottom = 4, .Right = 4, .Relative = {{0, 0}, {4, 0}, {0, 4}}})
             .substr(0, 70),
         "the ROI file is truncated"},
        {"Iout", "not a ROI file (it does not start with Iout)"},
        {RoiBytes({.Type = 1, .Top = 5, .Bottom = 2, .Right = 3}),
         "the ROI's box has its right or bottom edge before its left or top edge"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Message);
        EXPECT_EQ(testdata::MessageOf([&] { DecodeRoi(c.Bytes, "x"); }), c.Message);
    }
}

// A RoiSet.zip's entries, stored and deflated, each named after its file; a single .roi file
// named after itself; an entry that is no ROI names the entry.
TEST(RoiFile, ReadsARoiSetAndASingleFile)
{
    const testfolder::Folder folder("roi-files");
    const auto write = [&](const std::string& name, const std::string& bytes)
    { return folder.Write(name, bytes); };
    const std::string oval = RoiBytes({.Type = 2, .Top = 1, .Left = 1, .Bottom = 5, .Right = 7});
    const std::string box = RoiBytes({.Type = 1, .Bottom = 2, .Right = 2});
    const auto set =
        ReadRoiFile(write("RoiSet.zip", testzip::Archive({{"0001-0003.roi", oval, true},
                                                          {"cells/", ""},
                                                          {"box.roi", box, false}})));
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].Name, "0001-0003");
    EXPECT_EQ(set[0].Kind, RoiKind::Oval);
    EXPECT_EQ(set[1].Name, "box");
    EXPECT_EQ(set[1].Bounds, (Rect{0, 0, 2, 2}));

    const auto single = ReadRoiFile(write("nucleus.roi", oval));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].Name, "nucleus");

    const std::string bad = write("bad.zip", testzip::Archive({{"notes.txt", "hello"}}));
    EXPECT_EQ(testdata::MessageOf([&] { ReadRoiFile(bad); }),
              "cannot read the ROI file " + bad +
                  ": notes.txt: not a ROI file (it does not start with Iout)");
    const std::string missing = folder / "none.roi";
    EXPECT_EQ(testdata::MessageOf([&] { ReadRoiFile(missing); }),
              "cannot read the ROI file " + missing + ": no such file");
}

} // namespace
} // namespace merivon
