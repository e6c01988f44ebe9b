// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrateCommand.h"
#include "CalibrateTesting.h"

#include <gtest/gtest.h>

namespace vistrel
{
namespace
{

using namespace calibratetest;

TEST(ParseCalibrateArguments, TakesThreePicturesAndTheOptionsInAnyOrder)
{
    const auto defaults = ParseCalibrateArguments({"a.png", "b.png", "c.png"});
    EXPECT_EQ(defaults.Images, (std::array<std::string, 3>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(defaults.Quality, "1e-3");
    EXPECT_EQ(defaults.MinDistance, "10");
    EXPECT_EQ(defaults.MaxPoints, "1000");
    EXPECT_TRUE(defaults.PlyFile.empty());
    const auto given =
        ParseCalibrateArguments({"--ply", "out.ply", "a", "--quality", "0.01", "b",
                                 "--min-distance", "5", "c", "--max-points", "300", "--json", "j"});
    EXPECT_EQ(given.Images[2], "c");
    EXPECT_EQ(given.Quality, "0.01");
    EXPECT_EQ(given.MinDistance, "5");
    EXPECT_EQ(given.MaxPoints, "300");
    EXPECT_EQ(given.PlyFile, "out.ply");
    EXPECT_EQ(given.JsonFile, "j");
    // After "--", pictures whatever they start with; options before it.
    const auto ended = ParseCalibrateArguments({"--ply", "o", "--", "-a.png", "--help", "--"});
    EXPECT_EQ(ended.Images, (std::array<std::string, 3>{"-a.png", "--help", "--"}));
    EXPECT_EQ(ended.PlyFile, "o");
    EXPECT_FALSE(ended.Help);
    EXPECT_FALSE(ended.Quiet);
    // "-" is standard output, no file to check.
    const auto minus = ParseCalibrateArguments({"a", "--json", "-", "b", "--quiet", "c"});
    EXPECT_TRUE(minus.Quiet);
    EXPECT_EQ(StandardOutputOption(minus), "--json");
    EXPECT_TRUE(OutputFiles(minus).empty());
    EXPECT_EQ(StandardOutputOption(given), "");
}

TEST(ParseCalibrateArguments, RefusesWhatItCannotUseInOneLineNamingTheArgument)
{
    const std::string seeHelp = " (--help lists the options)";
    const struct
    {
        std::vector<std::string> Arguments;
        std::string Message;
    } cases[] = {
        {{}, CalibrateUsage()},
        {{"a", "b"}, "three pictures are needed, 2 given" + seeHelp},
        {{"a", "b", "c", "d"}, "more than three pictures given: d" + seeHelp},
        {{"a", "--", "b", "c", "--ply"}, "more than three pictures given: --ply" + seeHelp},
        {{"a", "b", "--", "--refine"}, ""},
        {{"--", "a", "b"}, "three pictures are needed, 2 given" + seeHelp},
        {{"a", "b", "c", "--ply", "--"}, "--ply needs a value, not --"},
        {{"a", "b", "c", "--size", "3"}, "unknown option --size" + seeHelp},
        {{"a", "b", "c", "--ply"}, "--ply needs a value"},
        {{"a", "b", "c", "--ply", "--refine"}, "--ply needs a value, not --refine"},
        {{"a", "b", "c", "--ply", "--help"}, "--ply needs a value, not --help"},
        {{"a", "b", "c", "--json", ""}, "--json needs a value, not an empty one"},
        {{"a", "b", "c", "--ply", "x", "--ply", "y"}, "--ply is given twice"},
        {{"a", "b", "c", "--quiet", "--quiet"}, "--quiet is given twice"},
        {{"a", "b", "c", "--ply", "-", "--json", "-"},
         "--ply and --json cannot both go to standard output (-)"},
        {{"a", "b", "c", "--refine", "--colmap", "-"},
         "--colmap cannot go to standard output (-): it writes a folder; ./- names a folder -"},
        {{"a", "b", "c", "--refine", "--colmap", "./-", "--ply-linear", "-"}, ""},
        {{"a", "b", "c", "--ply-linear", "l.ply"}, "--ply-linear needs --refine"},
        {{"a", "b", "c", "--quality", "0"},
         "--quality must be a number greater than 0 and less than 1, not 0"},
        {{"a", "b", "c", "--quality", "1"},
         "--quality must be a number greater than 0 and less than 1, not 1"},
        {{"a", "b", "c", "--quality", "0.999"}, ""},
        {{"a", "b", "c", "--quality", "x"}, "--quality: 'x' is not a valid floating point value"},
        {{"a", "b", "c", "--min-distance", "-1"},
         "--min-distance must be a number of 0 or more, not -1"},
        {{"a", "b", "c", "--max-points", "50000000"},
         "--max-points must be between 8 and 100000, not 50000000"},
        {{"a", "b", "c", "--max-points", "2147483647"},
         "--max-points must be between 8 and 100000, not 2147483647"},
        {{"a", "b", "c", "--max-points", "-5"},
         "--max-points must be between 8 and 100000, not -5"},
        {{"a", "b", "c", "--max-points", "1e3"},
         "--max-points: '1e3' is not a valid integer value"},
        {{"a", "b", "c", "--max-points", "100000"}, ""},
        {{"a", "b", "c", "--max-points", "7"},
         "--max-points must be between 8 and 100000, not 7: the calibration needs 8 "
         "correspondences"},
        {{"a", "b", "c", "--max-points", "8"}, ""},
        {{"a", "b", "c", "--focal", "800"}, "--focal needs --refine"},
        {{"a", "b", "c", "--refine", "--focal", "0"},
         "--focal must be a number of pixels greater than 0 and at most 1000000, not 0"},
        {{"a", "b", "c", "--refine", "--focal", "-800"},
         "--focal must be a number of pixels greater than 0 and at most 1000000, not -800"},
        {{"a", "b", "c", "--refine", "--focal", "1e7"},
         "--focal must be a number of pixels greater than 0 and at most 1000000, not 1e7"},
        {{"a", "b", "c", "--refine", "--focal", "wide"},
         "--focal: 'wide' is not a valid floating point value"},
        {{"a", "b", "c", "--refine", "--focal", " \t "}, "--focal needs a value, not an empty one"},
        {{"a", "b", "c", "--refine", "--focal", "1525.9"}, ""},
    };
    for (const auto& c : cases)
    {
        const std::string message =
            testdata::MessageOf([&] { ParseCalibrateArguments(c.Arguments); });
        EXPECT_EQ(message, c.Message);
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

TEST(ParseCalibrateArguments, HelpAndVersionNeedNothingElse)
{
    EXPECT_TRUE(ParseCalibrateArguments({"--help"}).Help);
    EXPECT_TRUE(ParseCalibrateArguments({"a", "-h", "--bogus"}).Help);
    EXPECT_TRUE(ParseCalibrateArguments({"--version"}).Version);
    // The help names every option and its default.
    const std::string help = CalibrateHelp();
    for (const char* text : {"--quality Q", "(default 1e-3)", "--min-distance D", "(default 10)",
                             "--max-points N", "(default 1000)", "--ply FILE", "--json FILE",
                             "--refine", "--ply-linear FILE", "--help", "--version"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST(ParseCalibrateArguments, ReadsEveryOptionOfTheTableInEveryForm)
{
    const std::vector<std::string> pictures = {"a", "b", "c"};
    const auto refined = testdata::Joined(pictures, {"--refine"});
    const std::map<std::string, testdata::OptionUse> uses = {
        {"quality", {pictures, {"0.01"}}},
        {"min-distance", {pictures, {"5"}}},
        {"max-points", {pictures, {"300"}}},
        {"refine", {pictures, {}}},
        {"quiet", {pictures, {}}},
        {"focal", {refined, {"1500"}}},
        {"ply", {pictures, {"p.ply"}}},
        {"json", {pictures, {"-"}}},
        {"colmap", {refined, {"model"}}},
        {"ply-linear", {refined, {"l.ply"}}},
        {"help", {{}, {}}},
        {"version", {{}, {}}},
    };
    std::vector<platform::CommandLineOption> lines;
    for (const auto& option : CalibrateOptionTable())
    {
        lines.push_back(option.Line);
        // Each option's value reaches its own field, and nothing else changes.
        const auto& [context, values] = uses.at(option.Line.Name);
        auto expected = context.empty() ? CalibrateOptions{} : ParseCalibrateArguments(context);
        if (option.Switch)
            expected.*option.Switch = true;
        else
            expected.*option.Text = values.at(0);
        EXPECT_TRUE(ParseCalibrateArguments(testdata::Joined(
                        context, testdata::Joined({platform::OptionFlag(option.Line)}, values))) ==
                    expected)
            << option.Line.Name;
    }
    testdata::ExpectEveryOptionReadInEveryForm<CalibrateOptions>(
        lines, ParseCalibrateArguments, uses, CalibrateHelp(), CalibrateUsage());
}

TEST(ParseCalibrateArguments, TellsAUsageErrorFromTheOthers)
{
    const std::string seeHelp = " (--help lists the options)";
    const testdata::CommandLineCase cases[] = {
        {{"a", "b", "c", "--m", "5"},
         "ambiguous option --m: --min-distance or --max-points" + seeHelp,
         true},
        {{"a", "b", "c", "--qu"}, "ambiguous option --qu: --quality or --quiet" + seeHelp, true},
        {{"a", "b", "c", "--pl=x"}, "ambiguous option --pl: --ply or --ply-linear" + seeHelp, true},
        {{"a", "b", "c", "--ply=x.ply", "--ply-l", "l", "--refine"}, "", false},
        {{"a", "b", "c", "--ply=a.ply=b"}, "", false},
        {{"a", "b", "c", "--size=3"}, "unknown option --size" + seeHelp, true},
        {{"a", "b", "c", "-x"}, "unknown option -x" + seeHelp, true},
        {{"a", "b", "c", "-quality", "1"}, "unknown option -quality" + seeHelp, true},
        {{"a", "b", "c", "--quiet=yes"}, "--quiet takes no value: --quiet=yes", true},
        {{"a", "b", "c", "--qui=1"}, "--quiet takes no value: --qui=1", true},
        {{"a", "b", "c", "--max"}, "--max-points needs a value", true},
        {{"a", "b", "c", "--json", "--quiet"}, "--json needs a value, not --quiet", true},
        {{"a", "b", "c", "--json="}, "--json needs a value, not an empty one", false},
        {{"a", "b", "c", "--ply", "x", "--ply=y"}, "--ply is given twice", false},
        {{"a", "b", "c", "--quality", "x"},
         "--quality: 'x' is not a valid floating point value",
         false},
        {{"a", "b"}, "three pictures are needed, 2 given" + seeHelp, false},
    };
    testdata::ExpectRefusals(ParseCalibrateArguments, cases);
    EXPECT_EQ(ParseCalibrateArguments({"a", "b", "c", "--ply=a.ply=b"}).PlyFile, "a.ply=b");
}

TEST(ParseCalibrateArguments, TakesTheRefinementAndItsLinearPly)
{
    const auto options = ParseCalibrateArguments(
        {"a", "b", "c", "--refine", "--ply-linear", "l.ply", "--ply", "r.ply"});
    EXPECT_TRUE(options.Refine);
    EXPECT_EQ(options.PlyLinearFile, "l.ply");
    EXPECT_EQ(options.PlyFile, "r.ply");
    EXPECT_FALSE(ParseCalibrateArguments({"a", "b", "c"}).Refine);
    EXPECT_THROW(ParseCalibrateArguments({"a", "b", "c", "--ply-linear", "l.ply"}),
                 platform::PlatformError);
    EXPECT_EQ(FocalOption(ParseCalibrateArguments({"a", "b", "c", "--refine", "--focal", "912.5"})),
              912.5);
    EXPECT_EQ(FocalOption(ParseCalibrateArguments({"a", "b", "c", "--refine"})), 0);
}

} // namespace
} // namespace vistrel
