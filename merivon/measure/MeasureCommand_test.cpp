// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureCommand.h"
#include "MeasureTesting.h"

#include <gtest/gtest.h>

namespace merivon
{
namespace
{

using namespace measuretest;

TEST(CsvRow, WritesTheCountsBothPercentagesAndTheStatisticsAsTheyReadBack)
{
    const PictureShape small{10, 20, 8};
    const Measurement third =
        Counted({1, 2, 4, 3}, 100, 180, 1, 3, LevelStatistics{120.5, 1.0 / 3, 7, 200, 12.5});
    EXPECT_EQ(CsvRow("a.bmp", small, third, 3, std::nullopt),
              // 1 of 3 in double precision, and as the window's single-precision box holds it
              "a.bmp,10,20,1,2,4,3,100,180,1,3,33.333333333333336,33.333332,"
              "8,120.5,0.3333333333333333,7,200,12.5,,,,1\r\n");
    EXPECT_EQ(CsvRow("a.bmp", small, Counted({0, 0, 10, 20}, 0, 255, 200, 200), 100, std::nullopt),
              "a.bmp,10,20,0,0,10,20,0,255,200,200,100,200,8,100,0,100,100,100,,,,1\r\n");
    // An empty region has no share and no statistics; without a reference that field is empty.
    EXPECT_EQ(CsvRow("a.bmp", small, Counted({10, 20, 10, 20}, 5, 9, 0, 0, std::nullopt),
                     std::nullopt, std::nullopt),
              "a.bmp,10,20,10,20,10,20,5,9,0,0,,,8,,,,,,,,,1\r\n");
    // Above 2^24 the window's count is rounded to single precision, the CSV's is exact.
    EXPECT_EQ(CsvRow("b", {1, 1, 16}, Counted({0, 0, 1, 1}, 0, 0, 16777217, 16777217), 16777216,
                     std::nullopt),
              "b,1,1,0,0,1,1,0,0,16777217,16777217,100,100,16,100,0,100,100,100,,,,1\r\n");
    // With a pixel size: both areas in the unit squared, and the unit; the page last.
    EXPECT_EQ(CsvRow("c", small, Counted({0, 0, 10, 20}, 0, 9, 3, 200), std::nullopt,
                     PixelSize{0.5, "\xc2\xb5m"}, 3),
              "c,10,20,0,0,10,20,0,9,3,200,1.5,,8,100,0,100,100,100,0.75,50,\xc2\xb5m,3\r\n");
    EXPECT_EQ(CsvHeader(), "file,width,height,left,top,right,bottom,lower,upper,band_pixels,"
                           "region_pixels,band_percent,reference_percent,bits,mean,stddev,min,"
                           "max,median,band_area,region_area,unit,page\r\n");
}

// Areas exact to the digits of the size as given, where the double product carries noise; a size
// of more digits, or whose area needs more decimals, as the double nearest the product (the
// expected texts from Python's decimal module and its float).
TEST(AreaText, GivesTheExactAreaOfTheSizeAsGiven)
{
    const struct
    {
        std::int64_t Pixels;
        std::string Size;
        std::string Area;
    } cases[] = {
        {45117, "0.65", "19061.9325"},   // the double product: 19061.932500000003
        {4194304, "0.65", "1772093.44"}, // 1772093.4400000002
        {89999, "0.65", "38024.5775"},   //
        {3, "65e-2", "1.2675"},          // an exponent
        {7, "1.5E3", "15750000"},        // a positive one: no point
        {1, "0.001", "0.000001"},        // leading zeros of the fraction
        {134217728, "999999.999999", "134217727999731564544.000134217728"}, // twelve digits
        {2, "0.1234567890123", "0.030483157506455118"}, // thirteen: the double's text
        {5, "1e-9", "5e-18"},                           // 18 decimals: the double's text
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Size);
        EXPECT_EQ(AreaText(c.Pixels, ParsePixelSize(c.Size + "um")), c.Area);
    }
    for (const std::string unit : {"um", "micron", "microns", "\xc2\xb5m"})
        EXPECT_EQ(ParsePixelSize("2" + unit).Unit, "\xc2\xb5m") << unit;
    EXPECT_EQ(ParsePixelSize("2mm").Unit, "mm");
    EXPECT_EQ(ParsePixelSize("2").Unit, "");
}

TEST(CsvField, QuotesACommaAQuoteAndALineBreak)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain/a b.bmp", "plain/a b.bmp"},
        {"a,b.bmp", "\"a,b.bmp\""},
        {"say \"x\".bmp", "\"say \"\"x\"\".bmp\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r.bmp", "\"cr\r.bmp\""},
        {"", ""},
    };
    for (const auto& [text, field] : cases)
        EXPECT_EQ(CsvField(text), field);
}

TEST(ShortestText, ReadsBackExactlyWithAPointInAnyLocale)
{
    for (const double v : {0.0, 100.0, 1.0 / 3, 12.5, 1e-7, 123456789.0, 2.0 / 3 * 100})
    {
        const std::string text = ShortestText(v);
        EXPECT_EQ(text.find(','), std::string::npos);
        std::istringstream in(text);
        in.imbue(std::locale::classic());
        double back = 0;
        in >> back;
        EXPECT_EQ(back, v) << text;
    }
    for (const float v : {ReferencePercent(1, 3), ReferencePercent(13030, 50000), 0.1f, 1e-7f,
                          ReferencePercent(16777217, 7)})
    {
        const std::string text = ShortestText(v);
        float back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, v) << text;
    }
    EXPECT_EQ(ShortestText(ReferencePercent(13030, 50000)), "26.06");
    EXPECT_EQ(ShortestText(12.5), "12.5");
    EXPECT_EQ(ShortestText(100.0), "100");
}

TEST(RegionsInPicture, ClampsEachEdgeAndTakesTheWholePictureWithoutRegions)
{
    EXPECT_EQ(RegionsInPicture({}, 30, 20), (std::vector<Rect>{Rect{0, 0, 30, 20}}));
    const std::pair<Rect, Rect> cases[] = {
        {{-5, -5, 10, 10}, {0, 0, 10, 10}},   {{20, 15, 99, 99}, {20, 15, 30, 20}},
        {{40, 30, 50, 60}, {30, 20, 30, 20}}, {{-9, -9, -1, -1}, {0, 0, 0, 0}},
        {{5, 5, 5, 9}, {5, 5, 5, 9}},
    };
    for (const auto& [given, counted] : cases)
        EXPECT_EQ(RegionInPicture(given, 30, 20), counted);
}

TEST(MarkedPath, NamesThePngAfterTheFileInTheFolder)
{
    EXPECT_EQ(MarkedPath("out", "pics/a.bmp"), "out/a-marked.png");
    EXPECT_EQ(MarkedPath("out/", "b"), "out/b-marked.png");
    EXPECT_EQ(MarkedPath("o", "c.x.BMP"), "o/c.x-marked.png");
    // A picture named as a marked one is marked under a name of its own.
    EXPECT_EQ(MarkedPath("o", "o/a-marked.png"), "o/a-marked-marked.png");
}

TEST(ImageJUnit, ReadsTheUnitOfImageJsOwnDescriptionOnly)
{
    const std::pair<std::string, std::string> cases[] = {
        {"ImageJ=1.54f\nimages=3\nunit=micron\nloop=false\n", "\xc2\xb5m"},
        {"ImageJ=1.54f\nunit=\\u00B5m\n", "\xc2\xb5m"},
        {"ImageJ=1.54f\nunit=um", "\xc2\xb5m"},
        {"ImageJ=1.54f\nunit=mm\n", "mm"},
        {"ImageJ=1.54f\nimages=3\n", ""},
        {"A microscope\nunit=mm\n", ""},
    };
    for (const auto& [description, unit] : cases)
        EXPECT_EQ(ImageJUnit(description), unit) << description;
}

} // namespace
} // namespace merivon
