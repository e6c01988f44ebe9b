// SPDX-License-Identifier: BSD-3-Clause
#include "MarkedPicture.h"
#include "MeasureOptions.h"
#include "MeasureProgramRun.h"
#include "Measurement.h"

#include "merivon/analysis/Particles.h"
#include "merivon/analysis/TestRoi.h"
#include "merivon/analysis/TestZip.h"

#include "testing/ErrorMessage.h"
#include "testing/TestData.h"
#include "testing/TestFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>

namespace merivon
{
namespace
{

using testfolder::Folder;
using testfolder::Read;

TEST(ParseMeasureArguments, TakesTheParticleRulesAndRefusesTheirWrongValues)
{
    const auto o = ParseMeasureArguments({"--band",
                                          "0",
                                          "9",
                                          "--particles",
                                          "p.csv",
                                          "--four-connected",
                                          "--include-holes",
                                          "--exclude-edges",
                                          "--size",
                                          "10-",
                                          "--circularity",
                                          "0.5-1",
                                          "--roi",
                                          "a.roi",
                                          "--roi",
                                          "RoiSet.zip",
                                          "--pixel-size",
                                          "0.5um",
                                          "--size-in-units",
                                          "a.bmp"});
    EXPECT_EQ(o.ParticlesFile, "p.csv");
    EXPECT_EQ(o.RoiFiles, (std::vector<std::string>{"a.roi", "RoiSet.zip"}));
    const ParticleRules want{.Connected = Connectivity::Four,
                             .IncludeHoles = true,
                             .ExcludeEdges = true,
                             .MinSize = 10,
                             .SizeInUnits = true,
                             .UnitArea = 0.25,
                             .MinCircularity = 0.5};
    EXPECT_EQ(o.Particles, want);
    EXPECT_EQ(ParseMeasureArguments(
                  {"--band", "0", "9", "--particle-summary", "s", "--size", "5-Infinity", "a"})
                  .Particles.MaxSize,
              std::numeric_limits<double>::infinity());

    struct Case
    {
        std::vector<std::string> Arguments;
        std::string Message;
    };
    const std::string range = " needs MIN-MAX, two numbers of 0 or more (MAX may be left out or "
                              "Infinity), not ";
    const Case cases[] = {
        {{"--size", "1-2"}, "--size needs --particles FILE or --particle-summary FILE"},
        {{"--particles", "p", "--size", "10"}, "--size" + range + "'10'"},
        {{"--particles", "p", "--size", "-5"}, "--size" + range + "'-5'"},
        {{"--particles", "p", "--size", "5-x"}, "--size" + range + "'5-x'"},
        {{"--particles", "p", "--size", "9-5"}, "--size: MIN is above MAX in '9-5'"},
        {{"--particles", "p", "--circularity", "0.2-1.5"},
         "--circularity: a circularity lies between 0 and 1, not '0.2-1.5'"},
        {{"--particles", "p", "--size-in-units"}, "--size-in-units needs --pixel-size"},
        {{"--particles", ""}, "--particles needs a file, not an empty name"},
        {{"--roi", ""}, "--roi needs a file, not an empty name"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Message);
        auto arguments = c.Arguments;
        arguments.insert(arguments.begin(), {"--band", "0", "9"});
        arguments.push_back("a.bmp");
        EXPECT_EQ(testdata::MessageOf([&] { ParseMeasureArguments(arguments); }), c.Message);
    }
}

// The program's particle rows are the particles of the region's band as the library finds
// them, its summary their totals; with many jobs every output is the same to the byte.
TEST(MerivonMeasureProgram, WritesTheSameParticleTablesWithAnyNumberOfJobs)
{
    const Folder folder("merivon-measure-particles");
    const std::string blobs = testdata::Fixture("particles/blobs.pgm");
    const std::vector<std::string> files = {blobs, testdata::Fixture("particles/noise.pgm"),
                                            testdata::Fixture("particles/blobs16.tif"),
                                            testdata::Samples("grey/coins_384x303.bmp"), blobs};
    std::string first[3];
    for (const char* jobs : {"1", "4", "15"})
    {
        SCOPED_TRACE(jobs);
        std::vector<std::string> arguments = {"--auto",
                                              "Otsu:dark",
                                              "--region",
                                              "0",
                                              "0",
                                              "120",
                                              "100",
                                              "--region",
                                              "20",
                                              "10",
                                              "160",
                                              "120",
                                              "--include-holes",
                                              "--jobs",
                                              jobs,
                                              "--particles",
                                              folder / "p.csv",
                                              "--particle-summary",
                                              folder / "s.csv"};
        arguments.insert(arguments.end(), files.begin(), files.end());
        const auto run = RunProgram(arguments);
        ASSERT_EQ(run.Status, 0) << run.ErrorBytes;
        const std::string outputs[3] = {run.Output, Read(folder / "p.csv"), Read(folder / "s.csv")};
        for (int k = 0; k < 3; ++k)
            if (std::string(jobs) == "1")
                first[k] = outputs[k];
            else
                EXPECT_EQ(outputs[k], first[k]) << k;
    }

    // blobs.pgm's first region: its Otsu band from the main table, its particles by the library.
    const auto rows = Lines(first[0]);
    const auto fields = [](const std::string& line)
    {
        std::vector<std::string> out;
        std::stringstream in(line);
        for (std::string f; std::getline(in, f, ',');)
            out.push_back(f);
        return out;
    };
    const auto region = fields(rows[1]);
    const int lower = std::stoi(region[7]), upper = std::stoi(region[8]);
    const cv::Mat levels = cv::imread(blobs, cv::IMREAD_GRAYSCALE);
    const auto particles =
        FindParticles(levels, {{0, 0, 120, 100}, {}}, lower, upper, {.IncludeHoles = true});
    ASSERT_GT(particles.size(), 3u);
    const auto table = Lines(first[1]);
    const std::string prefix = blobs + ",1,,";
    std::vector<std::vector<std::string>> ours;
    for (const auto& line : table)
        if (line.rfind(prefix, 0) == 0 && ours.size() < particles.size() + 1)
            ours.push_back(fields(line));
    ASSERT_GE(ours.size(), particles.size());
    std::int64_t total = 0;
    for (std::size_t k = 0; k < particles.size(); ++k)
    {
        EXPECT_EQ(ours[k][3], std::to_string(k + 1));
        EXPECT_EQ(ours[k][4], std::to_string(particles[k].Area));
        EXPECT_EQ(ours[k][7], std::to_string(particles[k].Box.Left));
        total += particles[k].Area;
    }
    const auto summary = fields(Lines(first[2])[1]);
    EXPECT_EQ(summary[7], std::to_string(particles.size()));
    EXPECT_EQ(summary[8], std::to_string(total));
    EXPECT_EQ(Lines(first[2]).size(), 1 + files.size() * 2);
}

// A picture large enough for its particles to be labelled, traced and written on several
// threads: the tables of one job (a thread for each core on the picture) equal those of a job for
// each file (one thread each, with fewer cores than files), whatever the rules.
TEST(MerivonMeasureProgram, WritesTheSameParticleTablesOnAnyNumberOfThreads)
{
    const Folder folder("merivon-measure-particle-threads");
    cv::Mat levels(576, 1024, CV_8UC1); // 2.25 times the pixels the program gives a thread
    cv::RNG(7).fill(levels, cv::RNG::UNIFORM, 0, 256);
    const std::string picture = folder / "noise.pgm";
    ASSERT_TRUE(cv::imwrite(picture, levels));
    const std::vector<std::string> files(8, picture);
    for (const auto& rules :
         {std::vector<std::string>{}, {"--four-connected", "--include-holes", "--exclude-edges"}})
    {
        std::string first[2];
        for (const char* jobs : {"1", "8"})
        {
            SCOPED_TRACE(std::string(jobs) + " jobs, " + std::to_string(rules.size()) + " rules");
            std::vector<std::string> arguments = {"--band",
                                                  "100",
                                                  "180",
                                                  "--jobs",
                                                  jobs,
                                                  "--particles",
                                                  folder / "p.csv",
                                                  "--particle-summary",
                                                  folder / "s.csv",
                                                  "--overwrite"};
            arguments.insert(arguments.end(), rules.begin(), rules.end());
            arguments.insert(arguments.end(), files.begin(), files.end());
            const auto run = RunProgram(arguments);
            ASSERT_EQ(run.Status, 0) << run.ErrorBytes;
            const std::string outputs[2] = {Read(folder / "p.csv"), Read(folder / "s.csv")};
            for (int k = 0; k < 2; ++k)
                if (std::string(jobs) == "1")
                    first[k] = outputs[k];
                else
                    EXPECT_EQ(outputs[k], first[k]) << k;
        }
        // More particles than one thread writes.
        EXPECT_GT(Lines(first[0]).size(), 8 * 10000u);
    }
}

// ROI files are regions of their own shape: each named in the roi column, counted in its pixels
// only, its particles cut by it; a ROI file that cannot be read ends the run before any output.
TEST(MerivonMeasureProgram, MeasuresTheRegionsOfRoiFiles)
{
    const Folder folder("merivon-measure-roi");
    // A 6 x 4 oval holds 20 pixels, the triangle 6 (RoiFile's tests), over a picture of one level.
    const cv::Mat flat(20, 30, CV_8UC1, cv::Scalar(200));
    const std::string picture = folder / "flat.png";
    cv::imwrite(picture, flat);
    const std::string set = folder.Write(
        "RoiSet.zip",
        testzip::Archive(
            {{"cell.roi",
              testroi::RoiBytes({.Type = 2, .Top = 1, .Left = 1, .Bottom = 5, .Right = 7}), true},
             {"tri.roi", testroi::RoiBytes({.Type = 0,
                                            .Top = 1,
                                            .Left = 1,
                                            .Bottom = 5,
                                            .Right = 5,
                                            .Relative = {{0, 0}, {4, 0}, {0, 4}}})}}));
    const auto run = RunProgram({"--band", "100", "255", "--roi", set, "--particles",
                                 folder / "p.csv", "--exclude-edges", picture});
    ASSERT_EQ(run.Status, 0) << run.ErrorBytes;
    const auto rows = Lines(run.Output);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].ends_with(",median,band_area,region_area,unit,page,roi"));
    EXPECT_TRUE(rows[1].starts_with(picture + ",30,20,1,1,7,5,100,255,20,20,100,"));
    EXPECT_TRUE(rows[1].ends_with(",cell"));
    EXPECT_TRUE(rows[2].starts_with(picture + ",30,20,1,1,5,5,100,255,6,6,100,"));
    EXPECT_TRUE(rows[2].ends_with(",tri"));
    // The whole of each ROI is in the band: its one particle touches its edge and is left out.
    EXPECT_EQ(Lines(Read(folder / "p.csv")).size(), 1u);

    const std::string bad = folder.Write("line.roi", testroi::RoiBytes({.Type = 3}));
    const auto refused = RunProgram(
        {"--band", "100", "255", "--roi", bad, "--particles", folder / "q.csv", picture});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(refused.Errors,
              std::vector<std::string>{"merivon-measure: cannot read the ROI file " + bad +
                                       ": the ROI is a straight line, which encloses no area"});
    EXPECT_EQ(refused.Output, "");
    EXPECT_FALSE(std::filesystem::exists(folder / "q.csv"));
}

// A ROI's marked picture: its border blue, its band pixels red over it, nothing outside it.
TEST(MarkRegions, MarksARoiInsideItsOwnShape)
{
    MeasuredPicture picture;
    picture.Levels = cv::Mat(7, 9, CV_8UC1, cv::Scalar(50));
    picture.Levels.colRange(4, 9).setTo(200);
    picture.Shown = platform::Picture(9, 7, platform::clWhite);
    MeasureOptions options;
    options.Lower = 100;
    options.Upper = 255;
    // A 6 x 4 oval at 1, 1: rows 1 and 4 hold columns 2..5, rows 2 and 3 columns 1..6.
    const Roi oval = DecodeRoi(
        testroi::RoiBytes({.Type = 2, .Top = 1, .Left = 1, .Bottom = 5, .Right = 7}), "oval");
    MarkRegions(picture, MeasurePicture(picture, options, {oval}));
    std::vector<std::string> drawn(7, std::string(9, '.'));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
        {
            const auto c = picture.Shown.ColorAt(x, y);
            drawn[y][x] = c == platform::ColorFromRgb(255, 0, 0)   ? 'r'
                          : c == platform::ColorFromRgb(0, 0, 255) ? 'b'
                                                                   : '.';
        }
    EXPECT_EQ(drawn, (std::vector<std::string>{".........", "..bbrr...", ".b..rrr..", ".b..rrr..",
                                               "..bbrr...", ".........", "........."}));
}

// A particle table named as an input is refused before anything is measured.
TEST(MerivonMeasureProgram, NeverWritesAParticleTableOverAnInput)
{
    const Folder folder("merivon-measure-particles-input");
    const std::string picture =
        folder.Write("a.pgm", Read(testdata::Fixture("particles/blobs.pgm")));
    const auto run = RunProgram({"--band", "100", "255", "--particle-summary", picture, picture});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Errors, std::vector<std::string>{"merivon-measure: " + picture +
                                                   " and "
                                                   "--particle-summary are the same file " +
                                                   picture});
    EXPECT_EQ(Read(picture), Read(testdata::Fixture("particles/blobs.pgm")));
}

} // namespace
} // namespace merivon
