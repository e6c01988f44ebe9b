// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureCommand.h"
#include "MeasureTesting.h"

#include <gtest/gtest.h>

namespace merivon
{
namespace
{

using namespace measuretest;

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
    const auto run = RunProgram(arguments, ">/dev/full");
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Errors,
              std::vector<std::string>{"merivon-measure: cannot write to standard output"});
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

TEST(MerivonMeasureProgram, ShowsProgressOnATerminalForMoreThanAFewPictures)
{
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    const std::string missing = "/no/such/picture.bmp";
    const std::string clear = "\r\x1b[K";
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
    EXPECT_EQ(TerminalErrors({"--band", "0", "99", coins, missing, coins}),
              "merivon-measure: cannot read the picture " + missing + ": no such file\r\n");

    // Rows on the same terminal: each starts on a cleared line, never after the progress.
    const std::string both =
        TerminalErrors({"--band", "0", "99", coins, coins, missing, coins, coins}, true);
    std::size_t rows = 0;
    for (std::size_t at = both.find(coins + ",384"); at != std::string::npos;
         at = both.find(coins + ",384", at + 1), ++rows)
        EXPECT_TRUE(both.compare(at - clear.size(), clear.size(), clear) == 0 ||
                    both.compare(at - 2, 2, "\r\n") == 0)
            << both;
    EXPECT_EQ(rows, 4u) << both;
    EXPECT_NE(both.find(clear + "merivon-measure: cannot read the picture " + missing),
              std::string::npos);
}

} // namespace
} // namespace merivon
