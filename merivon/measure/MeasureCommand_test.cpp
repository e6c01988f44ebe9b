// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureCommand.h"
#include "MeasureProgramRun.h"
#include "TiffPages.h"

#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"
#include "platform/ProgramVersion.h"
#include "testing/ErrorMessage.h"
#include "testing/OddNames.h"
#include "testing/OptionTableChecks.h"
#include "testing/TestData.h"
#include "testing/TestFolder.h"

#include "platform/PictureLimits.h"
#include <QImage>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace merivon
{
namespace
{

using testfolder::Folder;
using testfolder::Read;
using testfolder::Snapshot;

// The parsed options are dropped, so a call is useful for arguments that are expected to be
// refused.
std::string ErrorOf(const std::vector<std::string>& arguments)
{
    return testdata::MessageOf([&] { ParseMeasureArguments(arguments); });
}

TEST(ParseMeasureArguments, TakesTheBandRegionsReferenceFolderAndFilesInAnyOrder)
{
    const auto o = ParseMeasureArguments(
        {"a.bmp", "--region",    "-5",   "0",     "10",       "20",    "--band", "100",
         "180",   "--reference", "3000", "b.bmp", "--region", "1",     "2",      "3",
         "4",     "--marked",    "out",  "--",    "-c.bmp",   "--band"});
    EXPECT_EQ(o.Lower, 100);
    EXPECT_EQ(o.Upper, 180);
    EXPECT_EQ(o.Regions, (std::vector<Rect>{{-5, 0, 10, 20}, {1, 2, 3, 4}}));
    EXPECT_EQ(o.Reference, 3000);
    EXPECT_EQ(o.MarkedFolder, "out");
    EXPECT_EQ(o.Files, (std::vector<std::string>{"a.bmp", "b.bmp", "-c.bmp", "--band"}));
    const auto plain = ParseMeasureArguments({"--band", "200", "100", "-"});
    EXPECT_EQ(plain.Lower, 200); // a reversed band is allowed: it counts nothing
    EXPECT_TRUE(plain.Regions.empty());
    EXPECT_FALSE(plain.Reference);
    EXPECT_EQ(plain.Files, std::vector<std::string>{"-"});
    EXPECT_TRUE(plain.Header);
    EXPECT_FALSE(plain.Automatic);
    EXPECT_FALSE(plain.Pixel);
    const auto automatic = ParseMeasureArguments(
        {"--auto", "otsu:dark", "--no-header", "--pixel-size", "0.65um", "a.tif"});
    ASSERT_TRUE(automatic.Automatic);
    EXPECT_EQ(automatic.Automatic->Method, ThresholdMethod::Otsu);
    EXPECT_TRUE(automatic.Automatic->LightObjects);
    EXPECT_FALSE(automatic.Header);
    ASSERT_TRUE(automatic.Pixel);
    EXPECT_EQ(automatic.Pixel->Size, 0.65);
    EXPECT_EQ(automatic.Pixel->Unit, "\xc2\xb5m"); // um spelled in UTF-8
    EXPECT_FALSE(ParseMeasureArguments({"--auto", "Li:light", "a"}).Automatic->LightObjects);
    EXPECT_FALSE(ParseMeasureArguments({"--auto", "MaxEntropy", "a"}).Automatic->LightObjects);
    EXPECT_EQ(ParseMeasureArguments({"--band", "0", "65535", "a"}).Upper, 65535);
    EXPECT_TRUE(ParseMeasureArguments({"--band", "1", "2", "-h"}).Help);
    EXPECT_TRUE(ParseMeasureArguments({"a", "--help", "--bogus"}).Help);
    EXPECT_TRUE(ParseMeasureArguments({"--version", "--bogus"}).Version);
}

TEST(ParseMeasureArguments, RefusesWhatItCannotUseInOneLineNamingTheArgument)
{
    const std::string seeHelp = " (--help lists the options)";
    struct Case
    {
        std::vector<std::string> Arguments;
        std::string Message;
    };
    std::vector<Case> cases = {
        {{}, MeasureUsage()},
        {{"a.bmp"}, "--band LOWER UPPER or --auto METHOD is needed" + seeHelp},
        {{"--band", "0", "9", "--auto", "Otsu", "a"}, "--band and --auto cannot both be given"},
        {{"--auto", "Yen2", "a"},
         "--auto: unknown method 'Yen2' (one of Default, Huang, Intermodes, IsoData, Li, "
         "MaxEntropy, Mean, MinError, Minimum, Moments, Otsu, Percentile, RenyiEntropy, Shanbhag, "
         "Triangle, Yen)"},
        {{"--auto", "Otsu", "--weighted", "--window-grey", "a"},
         "--weighted and --window-grey cannot both be given"},
        {{"--auto", "Otsu:bright", "a"},
         "--auto: 'Otsu:bright' must end in :dark or :light, if anything"},
        {{"a", "--auto"}, "--auto needs a method METHOD[:dark|:light]"},
        {{"--auto", "Otsu", "--auto", "Li", "a"}, "--auto is given twice"},
        {{"--auto", "Otsu", "--no-header", "--no-header", "a"}, "--no-header is given twice"},
        {{"--auto", "Otsu", "a", "--pixel-size"}, "--pixel-size needs a size SIZE[UNIT]"},
        {{"--band", "0", "10"}, "no picture given" + seeHelp},
        {{"--band", "0"}, "--band needs two levels LOWER UPPER"},
        {{"--band", "0", "--marked", "d", "a"},
         "--band needs two levels LOWER UPPER, not --marked"},
        {{"--band", "0", "65536", "a"}, "--band levels must be between 0 and 65535, not 65536"},
        {{"--band", "-1", "20", "a"}, "--band levels must be between 0 and 65535, not -1"},
        {{"--band", "0", "1.5", "a"}, "--band: '1.5' is not a valid integer value"},
        {{"--band", "0", "9", "--band", "1", "2", "a"}, "--band is given twice"},
        {{"--band", "0", "9", "--region", "1", "2", "3", "a"},
         "--region: 'a' is not a valid integer value"},
        {{"--band", "0", "9", "a", "--region", "1", "2", "3"},
         "--region needs four numbers LEFT TOP RIGHT BOTTOM"},
        {{"--band", "0", "9", "--region", "50", "0", "20", "10", "a"},
         "RIGHT is less than LEFT in --region 50 0 20 10"},
        {{"--band", "0", "9", "--region", "0", "30", "20", "10", "a"},
         "BOTTOM is less than TOP in --region 0 30 20 10"},
        {{"--band", "0", "9", "--reference", "0", "a"},
         "--reference must be a count of 1 or more, not 0"},
        {{"--band", "0", "9", "--reference", "1e3", "a"},
         "--reference: '1e3' is not a valid integer value"},
        {{"--band", "0", "9", "--reference", "5", "--reference", "5", "a"},
         "--reference is given twice"},
        {{"--band", "0", "9", "--marked", "", "a"}, "--marked needs a folder, not an empty name"},
        {{"--band", "0", "9", "a", "--marked"}, "--marked needs a folder"},
        {{"--band", "0", "9", "--marked", "d", "--marked", "e", "a"}, "--marked is given twice"},
        {{"--band", "0", "9", "--width", "3", "a"}, "unknown option --width" + seeHelp},
    };
    for (const std::string size :
         {"0um", "-1um", "um", "", "1e999", "nan", "inf", "0.5 um", "0.5u2", "+1um", "0x10"})
        cases.push_back(
            {{"--band", "0", "9", "--pixel-size", size, "a"},
             "--pixel-size needs a size above 0 and its unit (0.65um), not '" + size + "'"});
    for (const auto& c : cases)
    {
        const std::string message = ErrorOf(c.Arguments);
        EXPECT_EQ(message, c.Message);
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

TEST(ParseMeasureArguments, ReadsEveryOptionOfTheTableInEveryForm)
{
    const std::vector<std::string> file = {"a.bmp"}, banded = {"--band", "0", "9", "a.bmp"};
    const std::vector<std::string> particles = {"--band", "0", "9", "--particles", "p", "a.bmp"};
    const std::map<std::string, testdata::OptionUse> uses = {
        {"band", {file, {"10", "20"}}},
        {"auto", {file, {"Otsu:dark"}}},
        {"full-histogram", {banded, {}}},
        {"weighted", {banded, {}}},
        {"window-grey", {banded, {}}},
        {"region", {banded, {"-5", "0", "10", "20"}}},
        {"reference", {banded, {"3000"}}},
        {"pixel-size", {banded, {"0.65um"}}},
        {"marked", {banded, {"-"}}},
        {"overwrite", {banded, {}}},
        {"no-header", {banded, {}}},
        {"jobs", {banded, {"2"}}},
        {"roi", {banded, {"a.roi"}}},
        {"particles", {banded, {"p.csv"}}},
        {"particle-summary", {banded, {"s.csv"}}},
        {"four-connected", {particles, {}}},
        {"include-holes", {particles, {}}},
        {"exclude-edges", {particles, {}}},
        {"size", {particles, {"10-20"}}},
        {"size-in-units", {testdata::Joined(particles, {"--pixel-size", "2um"}), {}}},
        {"circularity", {particles, {"0.5-1"}}},
        {"help", {{}, {}}},
        {"version", {{}, {}}},
    };
    const auto parsed = [](const std::vector<std::string>& arguments)
    { return ParseMeasureArguments(arguments); };
    testdata::ExpectEveryOptionReadInEveryForm<MeasureOptions>(
        platform::OptionLines(MeasureOptionTable()), parsed, uses, MeasureHelp(), MeasureUsage());
    // The first of several values may follow "=", the others follow it.
    const auto o = ParseMeasureArguments(
        {"--band=10", "20", "--reg=1", "2", "3", "4", "--region", "5", "6", "7", "8", "a"});
    EXPECT_EQ(o.Lower, 10);
    EXPECT_EQ(o.Upper, 20);
    EXPECT_EQ(o.Regions, (std::vector<Rect>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
}

TEST(ParseMeasureArguments, TellsAUsageErrorFromTheOthers)
{
    const std::string seeHelp = " (--help lists the options)";
    // The flag in each case says whether a usage error is expected. The line runs between a value
    // that is absent and one that is present but unusable: "--marked" at the end would be a usage
    // error, "--marked=" gives an empty value and is not. "--ref 5 --reference 6" shows that an
    // abbreviation counts as the whole name when repetitions are looked for.
    const testdata::CommandLineCase cases[] = {
        {{"--band", "0", "9", "--re", "5", "a"},
         "ambiguous option --re: --region or --reference" + seeHelp,
         true},
        {{"--band", "0", "9", "--colour", "a"}, "unknown option --colour" + seeHelp, true},
        {{"--band", "0", "9", "--no-header=1", "a"},
         "--no-header takes no value: --no-header=1",
         true},
        {{"--band", "0", "9", "a", "--jobs"}, "--jobs needs a number N", true},
        {{"--band", "0", "9", "a", "--region=1", "2"},
         "--region needs four numbers LEFT TOP RIGHT BOTTOM",
         true},
        {{"--auto", "--band", "1", "2", "a"},
         "--auto needs a method METHOD[:dark|:light], not --band",
         true},
        {{"--band", "0", "9", "--marked=", "a"},
         "--marked needs a folder, not an empty name",
         false},
        {{"--band", "0", "9", "--jobs=0", "a"}, "--jobs must be 1 or more, not 0", false},
        {{"--band", "0", "9", "--ref", "5", "--reference", "6", "a"},
         "--reference is given twice",
         false},
        {{"--band", "0", "9"}, "no picture given" + seeHelp, false},
    };
    testdata::ExpectRefusals(ParseMeasureArguments, cases);
}

Measurement Counted(Rect region, int lower, int upper, std::int64_t band, std::int64_t pixels,
                    std::optional<LevelStatistics> levels = LevelStatistics{100, 0, 100, 100, 100})
{
    // Nothing ties the numbers together, so a test can give counts that no real region of that
    // size has. The statistics stand in the order mean, standard deviation, minimum, maximum,
    // median, and the default ones end a row as "100,0,100,100,100".
    return {region, lower, upper, band, pixels, levels};
}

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
    // A quote inside a field is doubled and the whole field is wrapped, so say "x".bmp becomes
    // "say ""x"".bmp". A CR or an LF on its own is enough for quoting; spaces and slashes are not,
    // and an empty text stays empty instead of becoming a pair of quotes.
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
    // Besides plain values the list has a third, which has no finite decimal form, and a very
    // small number, which may come out with an exponent. Each must read back to the identical
    // double, so the comparison below has no tolerance.
    for (const double v : {0.0, 100.0, 1.0 / 3, 12.5, 1e-7, 123456789.0, 2.0 / 3 * 100})
    {
        const std::string text = ShortestText(v);
        EXPECT_EQ(text.find(','), std::string::npos);
        std::istringstream in(text);
        // A new stream takes the global locale; the classic one makes it read a point as the
        // decimal sign whatever that locale is.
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
        // Read straight into a float. Going through a double and rounding again could land on a
        // neighbouring float, and from_chars does not depend on the locale.
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, v) << text;
    }
    // The text must be the shortest for a float. 13030 / 50000 x 100 is 26.06, which single
    // precision cannot hold exactly; widened to double before it is written, the rest would show
    // up as a long tail of digits.
    EXPECT_EQ(ShortestText(ReferencePercent(13030, 50000)), "26.06");
    EXPECT_EQ(ShortestText(12.5), "12.5");
    EXPECT_EQ(ShortestText(100.0), "100");
}

TEST(RegionsInPicture, ClampsEachEdgeAndTakesTheWholePictureWithoutRegions)
{
    EXPECT_EQ(RegionsInPicture({}, 30, 20), (std::vector<Rect>{Rect{0, 0, 30, 20}}));
    // The picture is 30 x 20, and Right and Bottom lie one past the last pixel, so 30 and 20 are
    // valid edges. Each edge is clamped on its own: {40, 30, 50, 60} ends as {30, 20, 30, 20}, an
    // empty region in the far corner, and never as one of negative width. A region that is empty
    // from the start keeps its place.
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

// --- The program itself -------------------------------------------------------------------

std::vector<std::string> Fields(const std::string& line)
{
    // Splits at each comma and does not undo CSV quoting, so it suits rows whose file name needs
    // no quotes.
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ','))
        fields.push_back(field);
    // getline yields nothing after a last separator: "a,b," gives "a" and "b" from the loop, and
    // the empty third field has to be added here. Without it a row ending in an empty column would
    // come out one field short.
    if (!line.empty() && line.back() == ',')
        fields.push_back("");
    return fields;
}

// The pixel sizes whose areas overflow to infinity or underflow to 0 are refused, with the range;
// the range's ends give finite areas above 0 at the pixel limit.
TEST(ParsePixelSize, RefusesASizeWhoseAreasOverflowOrVanish)
{
    const std::string range =
        ": a pixel size must be between 1.5e-154 and 1.1e+150, for the areas of up to 134217728 "
        "pixels to be above 0 and finite";
    for (const std::string size : {"1e155m", "1e-170m"})
        EXPECT_EQ(ErrorOf({"--band", "0", "9", "--pixel-size", size, "a"}),
                  "--pixel-size " + size + range);
    const SizeRange bounds = PixelSizeRange();
    const auto top = Counted({0, 0, 1, 1}, 0, 0, 1, platform::MaxPicturePixels);
    for (const auto& [size, accepted] : {std::pair{bounds.Largest, true},
                                         {std::nextafter(bounds.Largest, 1e300), false},
                                         {bounds.Smallest, true},
                                         {std::nextafter(bounds.Smallest, 0.0), false},
                                         {1.1e150, true},
                                         {1.5e-154, true}})
    {
        const std::string text = ShortestText(size) + "m";
        SCOPED_TRACE(text);
        if (!accepted)
        {
            EXPECT_EQ(ErrorOf({"--band", "0", "9", "--pixel-size", text, "a"}),
                      "--pixel-size " + text + range);
            continue;
        }
        const std::string row = CsvRow("a", {1, 1, 8}, top, std::nullopt, ParsePixelSize(text));
        EXPECT_EQ(row.find("inf"), std::string::npos) << row;
        // The one band pixel's area, the third field from the end, is above 0.
        const auto fields = Fields(row.substr(0, row.size() - 2));
        EXPECT_GT(std::stod(fields[fields.size() - 3]), 0) << row;
    }
}

// An 8-bit uncompressed BMP read from its bytes by this test alone: the byte of each pixel, top
// row first.
struct RawGrey
{
    int Width = 0, Height = 0;
    // The rows are packed, without the padding they have in the file, so At can step by Width. At
    // does not check its coordinates; callers stay inside Width and Height.
    std::vector<std::uint8_t> Bytes;
    int At(int x, int y) const { return Bytes[std::size_t(y) * std::size_t(Width) + x]; }
};

RawGrey ParseGreyBmp(const std::string& path)
{
    // The palette is not looked at: the byte of a pixel is taken as its grey level, which is what
    // the expected counts rest on.
    const std::string file = Read(path);
    RawGrey raw;
    if (file.size() <
        54) // the two headers of a BMP: anything shorter (a missing file) is no picture
    {
        // gtest's ASSERT macros return without a value and cannot be used in a function that
        // returns one, so a failure is recorded by hand and the picture is returned empty.
        ADD_FAILURE() << path << " is no BMP (" << file.size() << " bytes)";
        return raw;
    }
    const auto u32 = [&](std::size_t at)
    {
        // BMP numbers are little-endian. The inner cast to an unsigned byte matters: where char is
        // signed, a byte such as 0xC8 would become negative and fill the upper bits of the result
        // with ones.
        return std::uint32_t(std::uint8_t(file[at])) |
               std::uint32_t(std::uint8_t(file[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(file[at + 2])) << 16 |
               std::uint32_t(std::uint8_t(file[at + 3])) << 24;
    };
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(std::uint8_t(file[28]), 8); // bits per pixel
    EXPECT_EQ(u32(30), 0u);               // uncompressed
    raw.Width = int(u32(18));
    // The height is a signed field; below zero it says that the rows are stored from the top down.
    const auto height = std::int32_t(u32(22));
    raw.Height = height < 0 ? -height : height;
    // A stored row is padded to a multiple of four bytes: 301 pixels take (301 + 3) / 4 * 4 = 304
    // bytes, while 384 pixels need no padding.
    const std::size_t stride = (std::size_t(raw.Width) + 3) / 4 * 4;
    for (int y = 0; y < raw.Height; ++y)
    {
        const int stored = height < 0 ? y : raw.Height - 1 - y; // bottom-up unless negative
        // The number at byte 10 is where the pixel data begins, so whatever lies between the
        // headers and the pixels is skipped.
        const std::size_t at = u32(10) + std::size_t(stored) * stride;
        // Checked before the copy, since iterators past the end of the string would be undefined
        // behaviour. On failure the picture comes back with fewer bytes than Width x Height.
        if (at + std::size_t(raw.Width) > file.size())
        {
            ADD_FAILURE() << path << " ends inside row " << y;
            return raw;
        }
        raw.Bytes.insert(raw.Bytes.end(), file.begin() + long(at),
                         file.begin() + long(at) + raw.Width);
    }
    return raw;
}

std::int64_t CountBand(const RawGrey& g, Rect r, int lower, int upper)
{
    // Right and Bottom are excluded, both ends of the band are included. Limiting the loops to the
    // picture does the clipping, so a region that is empty or lies outside runs no step and gives
    // 0, and so does a band whose lower level is above its upper one.
    std::int64_t count = 0;
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, g.Height); ++y)
        for (int x = std::max(r.Left, 0); x < std::min(r.Right, g.Width); ++x)
            count += lower <= g.At(x, y) && g.At(x, y) <= upper;
    return count;
}

std::vector<std::string> GreySamples()
{
    return {testdata::Samples("grey/coins_384x303.bmp"),
            testdata::Samples("grey/camera_crop_301x299.bmp"),
            testdata::Samples("grey/camera_x4_2048x2048.bmp")};
}

TEST(MerivonMeasureProgram, CountsAsAnIndependentCountOverTheBmpBytes)
{
    std::vector<RawGrey> pictures;
    for (const auto& file : GreySamples())
        pictures.push_back(ParseGreyBmp(file));
    const std::vector<Rect> regions = {
        {17, 23, 211, 190},       // inside every picture
        {-10, -10, 50, 40},       // over the top left border
        {300, 250, 5000, 5000},   // over the bottom right border
        {10, 10, 10, 50},         // empty
        {6000, 6000, 7000, 7000}, // beyond the picture
        {5, 7, 6, 8},             // one pixel
    };
    const std::pair<int, int> bands[] = {{0, 255}, {100, 180}, {150, 255}, {0, 150},
                                         {0, 0},   {255, 255}, {180, 100}, {37, 37}};
    for (const auto& [lower, upper] : bands)
    {
        std::vector<std::string> arguments = {"--band", std::to_string(lower),
                                              std::to_string(upper)};
        for (const auto& r : regions)
            arguments.insert(arguments.end(),
                             {"--region", std::to_string(r.Left), std::to_string(r.Top),
                              std::to_string(r.Right), std::to_string(r.Bottom)});
        const auto files = GreySamples();
        arguments.insert(arguments.end(), files.begin(), files.end());
        for (const bool whole : {false, true})
        {
            auto given = arguments;
            if (whole) // no --region: the whole picture
                given.erase(given.begin() + 3, given.begin() + 3 + 5 * long(regions.size()));
            const auto run = RunProgram(given);
            ASSERT_EQ(run.Status, 0);
            EXPECT_TRUE(run.Errors.empty());
            const auto lines = Lines(run.Output);
            const std::size_t perFile = whole ? 1 : regions.size();
            ASSERT_EQ(lines.size(), 1 + files.size() * perFile);
            for (std::size_t f = 0; f < files.size(); ++f)
                for (std::size_t k = 0; k < perFile; ++k)
                {
                    const RawGrey& g = pictures[f];
                    const Rect r = whole ? Rect{0, 0, g.Width, g.Height} : regions[k];
                    const auto fields = Fields(lines[1 + f * perFile + k]);
                    ASSERT_EQ(fields.size(), 23u) << lines[1 + f * perFile + k];
                    EXPECT_EQ(fields[0], files[f]);
                    EXPECT_EQ(std::stoll(fields[9]), CountBand(g, r, lower, upper))
                        << files[f] << " band " << lower << ".." << upper << " region " << r.Left
                        << " " << r.Top << " " << r.Right << " " << r.Bottom;
                    const Rect c = RegionInPicture(r, g.Width, g.Height);
                    EXPECT_EQ(std::stoll(fields[10]),
                              std::int64_t{c.Right - c.Left} * (c.Bottom - c.Top));
                    EXPECT_EQ(fields[12], "");
                }
        }
    }
}

// The rows of a page whose levels are 255 - those of the expected rows' picture: the same
// regions, the minimum, maximum and median mirrored.
void ExpectMirroredRows(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<std::vector<std::string>>& expected)
{
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r)
    {
        EXPECT_EQ(rows[r][10], expected[r][10]);
        EXPECT_EQ(std::stod(rows[r][16]), 255 - std::stod(expected[r][17]));
        EXPECT_EQ(std::stod(rows[r][17]), 255 - std::stod(expected[r][16]));
        EXPECT_EQ(std::stod(rows[r][18]), 255 - std::stod(expected[r][18]));
    }
}

// The same pictures in other formats and depths: 16-bit copies hold each level times 257, and
// are counted in the band times 257.
TEST(MerivonMeasureProgram, CountsEveryFormatAndDepthAsTheBitmapItWasMadeFrom)
{
    const Folder folder("merivon-measure-formats");
    const struct
    {
        std::string Extension;
        bool Wide, Colour;
    } copies[] = {{".png", false, false}, {".tif", false, false}, {".pgm", false, false},
                  {".png", true, false},  {".tif", true, false},  {".pgm", true, false},
                  {".png", false, true},  {".tif", true, true}};
    const std::pair<int, int> bands[] = {{0, 255}, {100, 180}, {37, 37}, {180, 100}};
    const std::vector<std::string> regions = {"--region", "-10", "20", "150",  "2000",
                                              "--region", "200", "0",  "5000", "100"};
    for (const auto& original : GreySamples())
    {
        const RawGrey g = ParseGreyBmp(original);
        const cv::Mat grey(g.Height, g.Width, CV_8UC1, const_cast<std::uint8_t*>(g.Bytes.data()));
        std::vector<std::pair<std::string, bool>> files; // and whether 16-bit
        for (std::size_t k = 0; k < std::size(copies); ++k)
        {
            const auto& c = copies[k];
            cv::Mat copy;
            grey.convertTo(copy, c.Wide ? CV_16U : CV_8U, c.Wide ? 257 : 1);
            if (c.Colour)
                cv::cvtColor(copy, copy, cv::COLOR_GRAY2BGR);
            files.emplace_back(folder / (std::to_string(k) + c.Extension), c.Wide);
            ASSERT_TRUE(cv::imwrite(files.back().first, copy));
        }
        // A TIFF of two pages: a row for each page, the first as the others (the second below).
        const std::string pages = folder / "pages.tif";
        ASSERT_TRUE(cv::imwritemulti(pages, std::vector<cv::Mat>{grey, 255 - grey}));
        files.emplace_back(pages, false);
        for (const auto& [lower, upper] : bands)
        {
            // One run for each depth: the original first, its rows the expected ones.
            std::map<std::string, std::vector<std::vector<std::string>>> rows;
            for (const int scale : {1, 257})
            {
                auto arguments = regions;
                arguments.insert(arguments.end(),
                                 {"--no-header", "--band", std::to_string(lower * scale),
                                  std::to_string(upper * scale), original});
                for (const auto& [file, wide] : files)
                    if (wide == (scale == 257))
                        arguments.push_back(file);
                const auto run = RunProgram(arguments);
                EXPECT_EQ(run.Status, 0);
                EXPECT_TRUE(run.Errors.empty());
                for (const auto& line : Lines(run.Output))
                    if (const auto f = Fields(line); !(scale == 257 && f[0] == original))
                        rows[f[0] + (f.back() == "1" ? "" : " page " + f.back())].push_back(f);
            }
            const auto& expected = rows[original];
            ASSERT_EQ(expected.size(), 2u);
            ExpectMirroredRows(rows[pages + " page 2"], expected);
            for (const auto& [file, wide] : files)
            {
                ASSERT_EQ(rows[file].size(), expected.size()) << file;
                for (std::size_t r = 0; r < expected.size(); ++r)
                {
                    const auto& row = rows[file][r];
                    const auto& e = expected[r];
                    ASSERT_EQ(row.size(), 23u);
                    // geometry and counts
                    for (const std::size_t field : {1, 2, 3, 4, 5, 6, 9, 10, 11})
                        EXPECT_EQ(row[field], e[field]) << file << " field " << field;
                    EXPECT_EQ(row[13], wide ? "16" : "8") << file;
                    // min, max and median in the copy's levels
                    for (const std::size_t field : {16, 17, 18})
                        EXPECT_EQ(std::stod(row[field]), std::stod(e[field]) * (wide ? 257 : 1))
                            << file << " field " << field;
                }
            }
        }
    }
}

// The colour rule is the window's for a colour bitmap: a PNG of a 32-bit bitmap's colours is
// measured as the bitmap.
TEST(MerivonMeasureProgram, TakesTheGreyOfAColourPictureAsTheWindowTakesABitmaps)
{
    const Folder folder("merivon-measure-colour");
    const std::string bitmap = testdata::Fixture("bad/bgrx_32bit.bmp");
    const cv::Mat colour = cv::imread(bitmap, cv::IMREAD_COLOR);
    ASSERT_FALSE(colour.empty());
    cv::Mat alpha;
    cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);
    const std::string png = folder / "colour.png", withAlpha = folder / "alpha.png";
    ASSERT_TRUE(cv::imwrite(png, colour));
    ASSERT_TRUE(cv::imwrite(withAlpha, alpha));
    for (const std::string rule : {"--band", "--weighted", "--window-grey"})
        for (const auto& band : {std::pair{"0", "255"}, {"40", "90"}, {"128", "200"}})
        {
            const auto runOf = [&](const std::string& file)
            {
                std::vector<std::string> arguments = {"--no-header", "--band", band.first,
                                                      band.second, file};
                if (rule != "--band")
                    arguments.push_back(rule);
                const auto run = RunProgram(arguments);
                EXPECT_EQ(run.Status, 0);
                const auto fields = Fields(Lines(run.Output).at(0));
                return std::vector<std::string>(fields.begin() + 1, fields.end());
            };
            EXPECT_EQ(runOf(png), runOf(bitmap)) << rule << " " << band.first;
            EXPECT_EQ(runOf(withAlpha), runOf(bitmap)) << rule << " " << band.first;
        }
}

// A 16-bit picture's automatic band: on 256 bins by default, over every level with
// --full-histogram; Otsu's reference thresholds of the same levels in
// testing/data/thresholds/methods.txt (the column after IsoData, Yen and Minimum).
TEST(MerivonMeasureProgram, ThresholdsASixteenBitPictureOnItsBinsUnlessAskedForEveryLevel)
{
    const Folder folder("merivon-measure-bins");
    std::ifstream in(testdata::Fixture("thresholds/methods.txt"));
    std::map<std::string, std::string> otsu;
    std::vector<std::uint16_t> levels;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("twelve-bit 16 ", 0) == 0)
        {
            std::istringstream words(line);
            std::string name, bits, rule, skip;
            words >> name >> bits >> rule >> skip >> skip >> skip >> otsu[rule];
            for (levels.clear(); words >> skip;)
                if (const auto colon = skip.find(':'); colon != std::string::npos && colon > 0)
                    levels.insert(levels.end(), std::stoul(skip.substr(colon + 1)),
                                  static_cast<std::uint16_t>(std::stoul(skip.substr(0, colon))));
        }
    ASSERT_EQ(otsu.size(), 2u);
    // 42000 levels as a 200 x 210 picture, in the order of their levels.
    ASSERT_EQ(levels.size(), 42000u);
    const std::string png = folder / "twelve.png";
    ASSERT_TRUE(cv::imwrite(png, cv::Mat(210, 200, CV_16UC1, levels.data())));
    for (const auto& [rule, option] : {std::pair{"bins", ""}, {"levels", "--full-histogram"}})
    {
        std::vector<std::string> arguments = {"--no-header", "--auto", "Otsu:dark", png};
        if (*option)
            arguments.push_back(option);
        const auto fields = Fields(Lines(RunProgram(arguments).Output).at(0));
        EXPECT_EQ(fields.at(7), std::to_string(std::stoi(otsu.at(rule)) + 1)) << rule;
        EXPECT_EQ(fields.at(8), "65535") << rule;
    }
}

// A TIFF's pages, each a row with its page number, and its own pixel size when none is given
// (files by an independent writer, testing/data/tiff/: page k holds 10 k + (x + y) % 7).
TEST(MerivonMeasureProgram, MeasuresEveryPageOfATiffInTheSizeOfItsOwnTags)
{
    const struct
    {
        std::string File;
        int Pages, Scale;
        std::string Unit, RegionArea; // the 200 pixels' area
    } cases[] = {
        {"imagej-micron.tif", 3, 1000, "\xc2\xb5m", "84.5"}, // 0.65 micron in ImageJ's description
        {"centimetre.tif", 2, 1, "cm", "12.5"},              // 4 pixels a centimetre
        {"dpi72.tif", 1, 1, "", ""},                         // the writers' default: none
        {"rgb-planes.tif", 2, 1, "", ""},                    // colour in planes, deflated
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.File);
        const std::string file = testdata::Fixture("tiff/" + c.File);
        const auto run = RunProgram({"--no-header", "--band", "0", "65535", file});
        ASSERT_EQ(run.Status, 0);
        const auto lines = Lines(run.Output);
        ASSERT_EQ(lines.size(), std::size_t(c.Pages));
        for (int page = 0; page < c.Pages; ++page)
        {
            const auto f = Fields(lines[page]);
            EXPECT_EQ(f.at(16), std::to_string(10 * page * c.Scale));       // min
            EXPECT_EQ(f.at(17), std::to_string((10 * page + 6) * c.Scale)); // max
            EXPECT_EQ(f.at(20), c.RegionArea);
            EXPECT_EQ(f.at(21), c.Unit);
            EXPECT_EQ(f.at(22), std::to_string(page + 1));
        }
    }
    // A size given on the command line comes first.
    const auto given = RunProgram({"--no-header", "--band", "0", "9", "--pixel-size", "2mm",
                                   testdata::Fixture("tiff/imagej-micron.tif")});
    EXPECT_EQ(Fields(Lines(given.Output).at(0)).at(21), "mm");
    EXPECT_EQ(Fields(Lines(given.Output).at(0)).at(20), "800");
    // A page it cannot read: the pages before it, then one line, status 1.
    const std::string tiled = testdata::Fixture("tiff/tiled-second.tif");
    const auto cut = RunProgram({"--no-header", "--band", "0", "9", tiled});
    EXPECT_EQ(cut.Status, 1);
    EXPECT_EQ(Lines(cut.Output).size(), 1u);
    EXPECT_EQ(cut.Errors,
              std::vector<std::string>{"merivon-measure: cannot read page 2 of the "
                                       "picture " +
                                       tiled +
                                       ": a layout this program "
                                       "does not read (8-bit, 1 sample a pixel, tiled)"});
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

// The band 0..100 of the shipped colour picture under each rule: the share numpy counts
// (testing/data/greyrules/fountain.txt), the unweighted rule by default.
TEST(MerivonMeasureProgram, CountsAColourPictureByEachGreyRule)
{
    const std::string fountain = testdata::Samples("triplet-fountain/view1.bmp");
    std::ifstream in(testdata::Fixture("greyrules/fountain.txt"));
    std::map<std::string, std::string> percent;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
        {
            std::istringstream words(line);
            std::string rule;
            words >> rule >> percent[rule];
        }
    const std::pair<const char*, const char*> rules[] = {
        {"average", nullptr}, {"weighted", "--weighted"}, {"window", "--window-grey"}};
    for (const auto& [name, option] : rules)
    {
        std::vector<std::string> arguments = {"--no-header", "--band", "0", "100", fountain};
        if (option)
            arguments.push_back(option);
        const auto run = RunProgram(arguments);
        ASSERT_EQ(run.Status, 0) << name;
        EXPECT_EQ(Fields(Lines(run.Output).at(0)).at(11), percent.at(name)) << name;
    }
}

TEST(MerivonMeasureProgram, PicksEachRegionsBandAndGivesItsStatisticsAndAreas)
{
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    const RawGrey g = ParseGreyBmp(coins);
    const std::vector<Rect> regions = {{0, 0, 384, 303}, {192, 152, 400, 400}, {5, 5, 6, 6}};
    std::vector<std::string> arguments = {"--no-header", "--pixel-size", "0.5um"};
    for (const auto& r : regions)
        arguments.insert(arguments.end(),
                         {"--region", std::to_string(r.Left), std::to_string(r.Top),
                          std::to_string(r.Right), std::to_string(r.Bottom)});
    for (const std::string side : {"", ":light", ":dark"})
    {
        auto given = arguments;
        given.insert(given.end(), {"--auto", "Otsu" + side, coins});
        const auto run = RunProgram(given);
        ASSERT_EQ(run.Status, 0);
        const auto lines = Lines(run.Output);
        ASSERT_EQ(lines.size(), regions.size()); // no header
        for (std::size_t k = 0; k < regions.size(); ++k)
        {
            const Rect r = RegionInPicture(regions[k], g.Width, g.Height);
            LevelCounts h(256, 0);
            std::vector<int> levels;
            for (int y = r.Top; y < r.Bottom; ++y)
                for (int x = r.Left; x < r.Right; ++x)
                {
                    ++h[std::size_t(g.At(x, y))];
                    levels.push_back(g.At(x, y));
                }
            std::sort(levels.begin(), levels.end());
            const int t = OtsuThreshold(h);
            const bool dark = side == ":dark";
            const int lower = dark ? t + 1 : 0, upper = dark ? 255 : t;
            const auto f = Fields(lines[k]);
            ASSERT_EQ(f.size(), 23u) << lines[k];
            EXPECT_EQ(std::stoi(f[7]), lower);
            EXPECT_EQ(std::stoi(f[8]), upper);
            const std::int64_t band = CountBand(g, r, lower, upper);
            EXPECT_EQ(std::stoll(f[9]), band);
            double sum = 0;
            for (const int v : levels)
                sum += v;
            EXPECT_DOUBLE_EQ(std::stod(f[14]), sum / double(levels.size()));
            EXPECT_EQ(std::stoi(f[16]), levels.front());
            EXPECT_EQ(std::stoi(f[17]), levels.back());
            const std::size_t n = levels.size();
            EXPECT_EQ(std::stod(f[18]), (levels[(n - 1) / 2] + levels[n / 2]) / 2.0);
            EXPECT_EQ(std::stod(f[19]), double(band) * 0.25);
            EXPECT_EQ(std::stod(f[20]), double(n) * 0.25);
            EXPECT_EQ(f[21], "\xc2\xb5m");
        }
    }
}

TEST(MerivonMeasureProgram, ReportsABadFileAndStillMeasuresTheOthers)
{
    const Folder folder("merivon-measure-bad");
    const std::string empty = folder.Write("empty.bmp", "");
    std::filesystem::create_directory(folder / "dir.bmp");
    const std::string good = testdata::Samples("grey/coins_384x303.bmp");
    const std::string truncated = testdata::Fixture("bad/truncated.bmp");
    const std::string text = folder.Write("notes.bmp", "no picture at all\n");
    std::vector<uchar> png;
    cv::imencode(".png", cv::Mat(50, 60, CV_8UC1, cv::Scalar(9)), png);
    const std::string cut =
        folder.Write("cut.png", std::string(png.begin(), png.begin() + long(png.size() / 2)));
    const std::string floats = folder / "float.tif";
    cv::imwrite(floats, cv::Mat(5, 5, CV_32FC1, cv::Scalar(0.5)));
    // A PNG header that claims 100000 x 100000 pixels: refused before anything is decoded.
    std::string huge(png.begin(), png.end());
    for (const std::size_t at : {16u, 20u})
        huge.replace(at, 4, std::string("\x00\x01\x86\xa0", 4));
    const std::string tooLarge = folder.Write("huge.png", huge);
    const auto run = RunProgram({"--band", "0", "100", "--reference", "1000", good, truncated,
                                 folder / "missing.bmp", empty, folder / "dir.bmp", text, cut,
                                 floats, tooLarge, good});
    EXPECT_EQ(run.Status, 1);
    // libpng's own line on the cut PNG's data, which names no file, does not reach the user.
    std::vector<std::string> own, others;
    for (const auto& line : run.Errors)
        (line.rfind("merivon-measure: ", 0) == 0 ? own : others).push_back(line);
    EXPECT_EQ(others, std::vector<std::string>{});
    const std::string p = "merivon-measure: cannot read the picture ";
    EXPECT_EQ(own, (std::vector<std::string>{
                       p + truncated + ": not a valid Windows bitmap",
                       p + (folder / "missing.bmp") + ": no such file",
                       p + empty + ": the file is empty",
                       p + (folder / "dir.bmp") + ": it is a folder, not a regular file",
                       p + text + ": not a picture in a format this program reads",
                       p + cut + ": its PNG data is damaged or cut short",
                       p + floats + ": its levels are not of 8 or 16 bits",
                       "merivon-measure: the picture " + tooLarge +
                           " has 100000 x 100000 pixels, more than the 134217728 a "
                           "picture may have",
                   }));
    const auto lines = Lines(run.Output);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(run.Output, CsvHeader() + lines[1] + "\r\n" + lines[2] + "\r\n");
    EXPECT_EQ(lines[1], lines[2]);
    EXPECT_EQ(lines[1].rfind(good + ",384,303,0,0,384,303,0,100,", 0), 0u) << lines[1];
}

TEST(MerivonMeasureProgram, MeasuresAndNamesAPictureWhoseNameIsNotUtf8)
{
    const Folder folder("merivon-measure-names");
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    std::filesystem::create_directory(folder / "marked");
    const auto expected = Lines(RunProgram({"--band", "0", "100", coins}).Output);
    ASSERT_EQ(expected.size(), 2u);
    const std::string counts = expected[1].substr(coins.size());
    for (const auto& name : testdata::NamesNotInUtf8())
    {
        const std::string picture = folder / (name + ".bmp");
        std::filesystem::copy_file(coins, picture);
        // The same picture as PNG and TIFF goes to the other decoders, under such a name too.
        const std::string png = folder / (name + "-png.png"), tiff = folder / (name + "-tif.tif");
        const cv::Mat grey = cv::imread(coins, cv::IMREAD_GRAYSCALE);
        std::vector<uchar> bytes;
        for (const auto& [path, extension] : {std::pair{png, ".png"}, {tiff, ".tif"}})
        {
            ASSERT_TRUE(cv::imencode(extension, grey, bytes));
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        }
        const std::string missing = folder / (name + "-missing.bmp");
        const auto run = RunProgram({"--band", "0", "100", "--marked", folder / "marked", "--",
                                     picture, png, tiff, missing});
        EXPECT_EQ(run.Status, 1) << name;
        EXPECT_EQ(run.Errors, std::vector<std::string>{"merivon-measure: cannot read the picture " +
                                                       missing + ": no such file"});
        EXPECT_EQ(Lines(run.Output), (std::vector<std::string>{expected[0], picture + counts,
                                                               png + counts, tiff + counts}));
        for (const std::string& stem : {name, name + "-png", name + "-tif"})
            EXPECT_TRUE(
                std::filesystem::is_regular_file(folder.Dir / "marked" / (stem + "-marked.png")))
                << stem;
    }
}

// The marked picture, pixel by pixel, against what the window shows: the grey picture, the
// regions' borders blue, then the counted pixels red over them.
TEST(MerivonMeasureProgram, WritesMarkedPicturesAsTheWindowPaintsThem)
{
    const Folder folder("merivon-measure-marked");
    const std::string file = testdata::Samples("grey/camera_crop_301x299.bmp");
    const RawGrey g = ParseGreyBmp(file);
    const std::vector<Rect> regions = {{-4, 20, 120, 90}, {100, 60, 250, 400}, {30, 30, 30, 60}};
    std::vector<std::string> arguments = {"--band", "90", "160", "--marked", folder.Dir.string()};
    for (const auto& r : regions)
        arguments.insert(arguments.end(),
                         {"--region", std::to_string(r.Left), std::to_string(r.Top),
                          std::to_string(r.Right), std::to_string(r.Bottom)});
    // A picture that cannot be read among them keeps no other from its marked picture.
    arguments.insert(arguments.end(), {folder / "missing.bmp", file});
    const auto run = RunProgram(arguments);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Errors.size(), 1u);
    EXPECT_EQ(Lines(run.Output).size(), 1 + regions.size());
    const QImage marked(QString::fromStdString(folder / "camera_crop_301x299-marked.png"));
    ASSERT_EQ(marked.width(), g.Width);
    ASSERT_EQ(marked.height(), g.Height);
    const auto inside = [](const Rect& r, int x, int y)
    { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; };
    int wrong = 0;
    for (int y = 0; y < g.Height; ++y)
        for (int x = 0; x < g.Width; ++x)
        {
            const int v = g.At(x, y);
            QRgb expected = qRgb(v, v, v);
            for (const auto& region : regions)
            {
                const Rect r = RegionInPicture(region, g.Width, g.Height);
                const bool border = inside(r, x, y) && (x == r.Left || x == r.Right - 1 ||
                                                        y == r.Top || y == r.Bottom - 1);
                if (border)
                    expected = qRgb(0, 0, 255);
            }
            for (const auto& region : regions)
                if (inside(region, x, y) && v >= 90 && v <= 160)
                    expected = qRgb(255, 0, 0);
            wrong += (marked.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Snapshot(folder.Dir).size(), 1u); // no temporary left

    // A 16-bit copy in its band times 257 is marked as its bitmap; a colour picture keeps its
    // colours where nothing is marked.
    const Folder copies("merivon-measure-marked-copies");
    cv::Mat wide;
    cv::Mat(g.Height, g.Width, CV_8UC1, const_cast<std::uint8_t*>(g.Bytes.data()))
        .convertTo(wide, CV_16U, 257);
    std::filesystem::create_directory(copies / "in");
    ASSERT_TRUE(cv::imwrite(copies / "in/wide.png", wide));
    const std::string colour = testdata::Fixture("bad/bgrx_32bit.bmp");
    std::vector<std::string> again = {"--marked", copies.Dir.string(), "--band",
                                      std::to_string(90 * 257), std::to_string(160 * 257)};
    for (const auto& r : regions)
        again.insert(again.end(), {"--region", std::to_string(r.Left), std::to_string(r.Top),
                                   std::to_string(r.Right), std::to_string(r.Bottom)});
    again.insert(again.end(), {copies / "in/wide.png", colour});
    ASSERT_EQ(RunProgram(again).Status, 0);
    EXPECT_EQ(QImage(QString::fromStdString(copies / "wide-marked.png"))
                  .convertToFormat(QImage::Format_RGB32),
              marked.convertToFormat(QImage::Format_RGB32));
    const QImage original(QString::fromStdString(colour));
    const QImage colourMarked(QString::fromStdString(copies / "bgrx_32bit-marked.png"));
    ASSERT_EQ(colourMarked.size(), original.size());
    int kept = 0, changed = 0;
    for (int y = 0; y < original.height(); ++y)
        for (int x = 0; x < original.width(); ++x)
        {
            const QRgb shown = colourMarked.pixel(x, y) & 0xFFFFFF;
            if (shown == (qRgb(255, 0, 0) & 0xFFFFFF) || shown == (qRgb(0, 0, 255) & 0xFFFFFF))
                continue;
            (shown == (original.pixel(x, y) & 0xFFFFFF) ? kept : changed) += 1;
        }
    EXPECT_GT(kept, 0);
    EXPECT_EQ(changed, 0);
}

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> FilesIn(const std::filesystem::path& dir)
{
    // Ordered by name, so two folders can be compared whatever order the file system lists them
    // in.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] = Read(entry.path().string());
    return files;
}

// Many jobs give one job's bytes on standard output and standard error, its exit status and its
// marked pictures: rows, errors and pictures in the order of the files, over good pictures of
// several formats, sizes and depths among unreadable, missing and refused ones.
TEST(MerivonMeasureProgram, GivesOneJobsOutputWithManyJobs)
{
    const Folder folder("merivon-measure-jobs");
    std::vector<std::string> files;
    const char* samples[] = {"grey/coins_384x303.bmp", "grey/camera_crop_301x299.bmp",
                             "triplet-temple/view2.bmp"};
    const cv::Mat coins = cv::imread(testdata::Samples(samples[0]), cv::IMREAD_GRAYSCALE);
    cv::Mat wide;
    coins.convertTo(wide, CV_16U, 257);
    for (int k = 0; k < 8; ++k)
    {
        const std::string name =
            std::string("p").append(std::to_string(k)); // "p" + s: GCC 12 -Wrestrict at -O3
        files.push_back(folder / (name + ".bmp"));
        std::filesystem::copy_file(testdata::Samples(samples[k % 3]), files.back());
        if (k % 4 == 1)
            cv::imwrite(files.emplace_back(folder / (name + "-png.png")), coins.t());
        if (k % 4 == 2)
            cv::imwrite(files.emplace_back(folder / (name + "-tiff.tif")), wide);
        if (k % 4 == 3)
            files.push_back(folder / (name + "-missing.bmp"));
        if (k % 3 == 0)
            std::filesystem::copy_file(testdata::Fixture("bad/truncated.bmp"),
                                       files.emplace_back(folder / (name + "-cut.bmp")));
        if (k == 5)
            files.push_back(folder.Write("text.bmp", "no picture\n"));
    }
    // TIFFs of several pages, one with a page it cannot read.
    for (const char* tiff : {"imagej-micron.tif", "tiled-second.tif", "rgb-planes.tif"})
        files.push_back(testdata::Fixture(std::string("tiff/") + tiff));
    files.push_back(folder.Dir.string());
    const std::vector<std::vector<std::string>> optionSets = {
        {"--band", "40", "170", "--reference", "1000", "--pixel-size", "0.5um"},
        {"--auto", "Otsu:dark", "--region", "10", "20", "300", "250", "--region", "-5", "0", "90",
         "5000"},
        {"--auto", "Shanbhag:dark", "--weighted", "--full-histogram"},
        {"--auto", "Minimum", "--region", "0", "0", "150", "100"},
    };
    for (const auto& options : optionSets)
    {
        std::vector<ProgramRun> runs;
        std::vector<std::map<std::string, std::string>> marked;
        for (const char* jobs : {"1", "4", "15"})
        {
            const std::string out = folder / (std::string("marked-") + jobs);
            std::filesystem::create_directory(out);
            std::vector<std::string> arguments = options;
            arguments.insert(arguments.end(), {"--jobs", jobs, "--marked", out});
            arguments.insert(arguments.end(), files.begin(), files.end());
            runs.push_back(RunProgram(arguments));
            marked.push_back(FilesIn(out));
            std::filesystem::remove_all(out);
        }
        ASSERT_EQ(runs[0].Status, 1);
        ASSERT_EQ(runs[0].Errors.size(), 8u);
        // the bitmaps, the PNGs and TIFFs of their names, the first pages of the two TIFFs read
        // whole (one with a page it cannot read is a picture it cannot read)
        EXPECT_EQ(marked[0].size(), 8u + 4u + 2u);
        for (std::size_t r = 1; r < runs.size(); ++r)
        {
            EXPECT_EQ(runs[r].Status, runs[0].Status);
            EXPECT_EQ(runs[r].Output, runs[0].Output);
            EXPECT_EQ(runs[r].ErrorBytes, runs[0].ErrorBytes);
            EXPECT_TRUE(marked[r] == marked[0]);
        }
    }
    // Without --marked too, and with the default of a job a core.
    std::vector<std::string> arguments = optionSets[0];
    arguments.insert(arguments.end(), files.begin(), files.end());
    const auto byDefault = RunProgram(arguments);
    arguments.insert(arguments.begin(), {"--jobs", "1"});
    const auto single = RunProgram(arguments);
    EXPECT_EQ(byDefault.Output, single.Output);
    EXPECT_EQ(byDefault.ErrorBytes, single.ErrorBytes);
    EXPECT_EQ(byDefault.Status, single.Status);
}

// A run that fails while many jobs measure writes no marked picture at all.
TEST(MerivonMeasureProgram, WritesNoMarkedPictureWhenManyJobsFail)
{
    const Folder folder("merivon-measure-jobs-fail");
    std::filesystem::create_directory(folder / "marked");
    std::vector<std::string> arguments = {"--band",         "0", "9", "--jobs", "4", "--marked",
                                          folder / "marked"};
    for (int k = 0; k < 12; ++k)
    {
        arguments.push_back(folder / std::string("p").append(std::to_string(k)).append(".bmp"));
        std::filesystem::copy_file(testdata::Samples("grey/coins_384x303.bmp"), arguments.back());
    }
    // On Linux each write to /dev/full fails for lack of space, so the program can open its
    // standard output but not deliver the rows.
    const auto run = RunProgram(arguments, ">/dev/full");
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Errors,
              std::vector<std::string>{"merivon-measure: cannot write to standard output"});
    // The folder must stay empty, which rules out temporary files as well as finished pictures.
    EXPECT_TRUE(Snapshot(folder / "marked").empty());
}

TEST(MerivonMeasureProgram, RefusesBeforeAnyWorkAndWritesNoMarkedPicture)
{
    const Folder folder("merivon-measure-refusals");
    std::filesystem::create_directories(folder / "a");
    std::filesystem::create_directories(folder / "b");
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    const std::string a = folder / "a/x.bmp", b = folder / "b/x.bmp";
    std::filesystem::copy_file(coins, a);
    std::filesystem::copy_file(coins, b);
    const std::string picture = folder.Write("p-marked.png", "not a png, but an input");
    const std::string plain = folder / "p.png";
    const std::string notAFolder = folder.Write("file", "");
    const auto before = Snapshot(folder.Dir);
    const struct
    {
        std::vector<std::string> Arguments;
        std::string Message;
    } cases[] = {
        {{"--band", "0", "9", "--marked", folder.Dir.string(), a, b},
         "the marked picture of " + a + " and the marked picture of " + b + " are the same file " +
             (folder / "x-marked.png")},
        {{"--band", "0", "9", "--overwrite", "--marked", folder.Dir.string(), plain, picture},
         picture + " and the marked picture of " + plain + " are the same file " + picture},
        {{"--band", "0", "9", "--marked", folder.Dir.string(), plain},
         "--marked: " + picture + " exists (--overwrite replaces it)"},
        {{"--band", "0", "9", "--marked", folder / "none", a},
         "--marked: there is no folder " + (folder / "none")},
        {{"--band", "0", "9", "--marked", notAFolder, a},
         "--marked: " + notAFolder + " is not a folder"},
        {{"--band", "0", "65536", a}, "--band levels must be between 0 and 65535, not 65536"},
    };
    for (const auto& c : cases)
    {
        const auto run = RunProgram(c.Arguments);
        EXPECT_EQ(run.Status, 1) << c.Message;
        EXPECT_EQ(run.Errors, std::vector<std::string>{"merivon-measure: " + c.Message});
        EXPECT_EQ(run.Output, "");
    }
    EXPECT_EQ(Snapshot(folder.Dir), before);
}

// An existing file of a marked name is replaced with --overwrite only (refused above without).
TEST(MerivonMeasureProgram, ReplacesAnExistingMarkedPictureWithOverwrite)
{
    const Folder folder("merivon-measure-overwrite");
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    const std::string marked = folder.Write("coins_384x303-marked.png", "an older file");
    const std::string other = folder.Write("coins_384x303.png", "a picture of the user's");
    const auto run = RunProgram({"--band", "0", "9", "--overwrite", "--marked", folder.Dir, coins});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(Read(marked).substr(1, 3), "PNG");
    EXPECT_EQ(Read(other), "a picture of the user's");
}

// A command line that does not read as the options ends with status 2, any other error with 1.
TEST(MerivonMeasureProgram, EndsAUsageErrorWithStatus2)
{
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    const struct
    {
        std::vector<std::string> Arguments;
        int Status;
        std::string Message;
    } cases[] = {
        {{"--band", "0", "9", "--re", "5", coins},
         2,
         "ambiguous option --re: --region or --reference (--help lists the options)"},
        {{"--band", "0", "9", "--colour", coins},
         2,
         "unknown option --colour (--help lists the options)"},
        {{"--band", "0", "9", coins, "--marked"}, 2, "--marked needs a folder"},
        {{"--band", "0", "9", "--jobs=0", coins}, 1, "--jobs must be 1 or more, not 0"},
    };
    // Standard output stays empty whichever status is returned, without even a header row.
    for (const auto& c : cases)
    {
        const auto run = RunProgram(c.Arguments);
        EXPECT_EQ(run.Status, c.Status) << c.Message;
        EXPECT_EQ(run.Errors, std::vector<std::string>{"merivon-measure: " + c.Message});
        EXPECT_EQ(run.Output, "");
    }
    // The abbreviations and the "=" forms count as the whole names do.
    EXPECT_EQ(RunProgram({"--ba=0", "99", "--reg=0", "0", "50", "50", "--ref=3000", coins}).Output,
              RunProgram({"--band", "0", "99", "--region", "0", "0", "50", "50", "--reference",
                          "3000", coins})
                  .Output);
}

TEST(MerivonMeasureProgram, PrintsItsHelpAndVersionAndFailsOnABrokenStandardOutput)
{
    for (const char* option : {"--help", "-h"})
    {
        const auto run = RunProgram({option});
        EXPECT_EQ(run.Status, 0);
        EXPECT_TRUE(run.Errors.empty());
        EXPECT_EQ(run.Output, MeasureHelp());
    }
    const auto version = RunProgram({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Output, platform::VersionText("merivon-measure"));
    const auto usage = RunProgram({});
    EXPECT_EQ(usage.Status, 1);
    EXPECT_EQ(usage.Errors,
              std::vector<std::string>{std::string("merivon-measure: ") + MeasureUsage()});

    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    const struct
    {
        std::string Redirect, Message;
    } cases[] = {
        {">/dev/full", "cannot write to standard output"},
        {">&-", "standard output is closed"},
    };
    const Folder folder("merivon-measure-stdout");
    for (const auto& c : cases)
    {
        // The CSV is part of the result: without it no marked picture is written either.
        const auto run =
            RunProgram({"--band", "0", "9", "--marked", folder.Dir.string(), coins}, c.Redirect);
        EXPECT_EQ(run.Status, 1) << c.Redirect;
        EXPECT_EQ(run.Errors, std::vector<std::string>{"merivon-measure: " + c.Message});
    }
    EXPECT_TRUE(Snapshot(folder.Dir).empty());
}

// Standard error of the program on a pseudo-terminal (standard output to /dev/null, or to the
// same terminal), as it arrives there.
std::string TerminalErrors(const std::vector<std::string>& arguments, bool outputToo = false)
{
    // "terminal" is the end this test reads from, "child" the end the program writes to and sees
    // as its terminal.
    int terminal = -1, child = -1;
    if (::openpty(&terminal, &child, nullptr, nullptr, nullptr) != 0)
        return "no pseudo-terminal";
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(terminal);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(outputToo ? child : null, 1);
        ::dup2(child, 2);
        // The program is started directly and not through a shell, so the arguments need no
        // quoting. execv takes pointers to non-const characters, hence the casts; the strings live
        // in the caller's vector until the process is replaced.
        std::vector<char*> argv = {const_cast<char*>(MERIVON_MEASURE_PROGRAM)};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(child);
    std::string text;
    char buffer[4096];
    // Reading comes before waitpid, since a program that fills the terminal's buffer would wait
    // for a reader. The loop ends when read returns 0 or fails, which on Linux happens once the
    // last writing end is closed; that is why the parent closes its own copy first.
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

TEST(MerivonMeasureProgram, ShowsProgressOnATerminalForMoreThanAFewPictures)
{
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    const std::string missing = "/no/such/picture.bmp";
    // Back to the first column, then the terminal sequence that erases to the end of the line.
    const std::string clear = "\r\x1b[K";
    // Five pictures are more than ProgressFrom, and the unreadable one still counts as number 3.
    const std::string many =
        TerminalErrors({"--band", "0", "99", coins, coins, missing, coins, coins});
    for (int k = 1; k <= 5; ++k)
        EXPECT_NE(many.find(clear + "merivon-measure: picture " + std::to_string(k) + " of 5"),
                  std::string::npos)
            << k;
    // The refusal starts a line of its own, and the progress is cleared at the end.
    EXPECT_NE(
        many.find("picture 3 of 5" + clear + "merivon-measure: cannot read the picture " + missing),
        std::string::npos)
        << many;
    EXPECT_EQ(many.substr(many.size() - clear.size()), clear);
    // Three pictures are not more than ProgressFrom, so the error stands alone. It ends in CRLF
    // because the terminal turns the program's LF into both.
    EXPECT_EQ(TerminalErrors({"--band", "0", "99", coins, missing, coins}),
              "merivon-measure: cannot read the picture " + missing + ": no such file\r\n");

    // Rows on the same terminal: each starts on a cleared line, never after the progress.
    const std::string both =
        TerminalErrors({"--band", "0", "99", coins, coins, missing, coins, coins}, true);
    // Rows are found by the file name with the width behind it, which an error line does not have.
    // Each must follow the clearing sequence or a line end directly.
    std::size_t rows = 0;
    for (std::size_t at = both.find(coins + ",384"); at != std::string::npos;
         at = both.find(coins + ",384", at + 1), ++rows)
        EXPECT_TRUE(both.compare(at - clear.size(), clear.size(), clear) == 0 ||
                    both.compare(at - 2, 2, "\r\n") == 0)
            << both;
    // Five files less the missing one; the check also keeps the loop above from passing without
    // having found a row.
    EXPECT_EQ(rows, 4u) << both;
    EXPECT_NE(both.find(clear + "merivon-measure: cannot read the picture " + missing),
              std::string::npos);
}

} // namespace
} // namespace merivon
