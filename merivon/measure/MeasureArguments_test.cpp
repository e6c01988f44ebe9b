// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureCommand.h"
#include "MeasureTesting.h"

#include <gtest/gtest.h>

namespace merivon
{
namespace
{

using namespace measuretest;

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

} // namespace
} // namespace merivon
