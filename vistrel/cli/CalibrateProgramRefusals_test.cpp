// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrateCommand.h"
#include "CalibrateTesting.h"

#include <gtest/gtest.h>

namespace vistrel
{
namespace
{

using namespace calibratetest;

// The files the refusals name: the three views copied, an old PLY and a busy model folder, and
// pictures too large, too small or damaged.
struct RefusalFiles
{
    const Folder& Dir;
    std::vector<std::string> Views;
    std::string Old, Busy, Small, Huge, HugeWebp, Truncated, HugeBmp;
    std::string CutShort; // another damaged picture, whose header is sound
};

// A command line refused in one line, the status it ends with.
struct ArgumentRefusal
{
    std::vector<std::string> Arguments;
    std::string Message;
    int Status = 1; // 2: a command line that does not read as the options
};

std::vector<ArgumentRefusal> ArgumentRefusals(const RefusalFiles& files)
{
    const Folder& folder = files.Dir;
    const auto& views = files.Views;
    const std::string& old = files.Old;
    const std::string& busy = files.Busy;
    const std::string x = folder / "x.ply";
    return {
        {{"--ply", views[0]}, "IMAGE1 and --ply are the same file " + views[0]},
        {{"--json", folder / "link-to-view1"},
         "IMAGE1 and --json are the same file " + (folder / "link-to-view1")},
        {{"--ply", folder / "hard-view1"},
         "IMAGE1 and --ply are the same file " + (folder / "hard-view1")},
        {{"--ply", x, "--json", x}, "--ply and --json are the same file " + x},
        {{"--refine", "--ply-linear", x, "--ply", x},
         "--ply and --ply-linear are the same file " + x},
        {{"--ply", folder / "fifo"},
         "cannot write --ply " + (folder / "fifo") + ": no program reads from it"},
        {{"--json", folder / "folder"},
         "cannot write --json " + (folder / "folder") + ": it is a folder, not a regular file"},
        {{"--ply", old, "--json", folder / "missing/run.json"},
         "cannot write --json " + (folder / "missing/run.json") + ": there is no folder " +
             (folder / "missing")},
        {{"--ply", "--refine"}, "--ply needs a value, not --refine", 2},
        {{"--ply", ""}, "--ply needs a value, not an empty one"},
        {{"--max-points", "50000000", "--ply", old},
         "--max-points must be between 8 and 100000, not 50000000"},
        {{"--size", "3"}, "unknown option --size (--help lists the options)", 2},
        {{"--colmap", folder / "model"}, "--colmap needs --refine"},
        {{"--refine", "--colmap", old}, "cannot write --colmap " + old + ": it is not a folder"},
        {{"--refine", "--colmap", folder / "missing/model"},
         "cannot write --colmap " + (folder / "missing/model") + ": there is no folder " +
             (folder / "missing")},
        {{"--refine", "--colmap", folder / "folder", "--json", folder / "folder/images.txt"},
         "--json and --colmap are the same file " + (folder / "folder/images.txt")},
        {{"--refine", "--colmap", folder / "folder", "--ply", folder / "folder/database.db"},
         "--ply and --colmap are the same file " + (folder / "folder/database.db")},
        {{"--refine", "--colmap", busy},
         "cannot write --colmap " + busy + ": " + busy +
             "/database.db-wal holds changes of the old database (a program has it open, or "
             "stopped without closing it): close that program, or open the database once with "
             "sqlite3 so that it takes them in, then try again"},
    };
}

// Pictures refused in one line, before any output is written.
struct PictureRefusal
{
    std::vector<std::string> Pictures;
    std::string Message;
    bool Model = false; // with a --colmap model, whose names are checked before any reading
};

std::vector<PictureRefusal> PictureRefusals(const RefusalFiles& files, const std::string& model)
{
    const Folder& folder = files.Dir;
    const auto& views = files.Views;
    const std::string &small = files.Small, &huge = files.Huge, &hugeWebp = files.HugeWebp;
    const std::string &truncated = files.Truncated, &hugeBmp = files.HugeBmp;
    const std::string limit = " pixels, more than the 134217728 a picture may have";
    const std::string cannotModel = "cannot write --colmap " + model + ": ";
    return {
        {{folder / "my view1.bmp", views[1], views[2]},
         cannotModel +
             "the picture name \"my view1.bmp\" holds a blank, which the model's files cannot hold "
             "(they end a name at its first blank): copy the picture to a name without one",
         true},
        {{views[0], folder / "view\n2.bmp", views[2]},
         cannotModel +
             "the picture name \"view\\n2.bmp\" holds a line break, which the model's files cannot "
             "hold (they keep a name on one line): copy the picture to a name without one",
         true},
        {{views[0], views[1], folder / "view\r\n3\t\x01.bmp"},
         cannotModel + "the picture name \"view\\r\\n3\\t\\x01.bmp\" holds a line break, which the "
                       "model's files cannot hold (they keep a name on one line): copy the "
                       "picture to a name without one",
         true},
        {{views[0], views[1], folder / "folder/view1.bmp"},
         cannotModel + "two pictures have the name view1.bmp, which the model cannot tell apart: "
                       "copy one of them to another name",
         true},
        {{huge, huge, huge}, "the picture " + huge + " has 30000 x 30000" + limit},
        {{hugeBmp, views[1], views[2]}, "the picture " + hugeBmp + " has 100000 x 100000" + limit},
        {{views[0], hugeWebp, views[2]},
         "the picture " + hugeWebp + " has more pixels than the 134217728 a picture may have"},
        {{truncated, views[1], views[2]},
         "cannot read the picture " + truncated + ": its BMP data is damaged or cut short"},
        // Pictures small enough are decoded at once: the first in order is still the one named.
        {{views[0], files.CutShort, truncated},
         "cannot read the picture " + files.CutShort + ": its BMP data is damaged or cut short"},
        {{views[0], small, views[2]},
         "the pictures must be of one size, but IMAGE1 " + views[0] + " is 480 x 640 and IMAGE2 " +
             small + " is 37 x 21"},
    };
}

TEST(VistrelCalibrateProgram, RefusesInOneLineAndChangesNoFile)
{
    const Folder folder("vistrel-calibrate-refusals");
    std::vector<std::string> views;
    for (const auto& view : Temple())
    {
        const auto copy = folder / std::filesystem::path(view).filename().string();
        std::filesystem::copy_file(view, copy);
        views.push_back(copy);
    }
    const std::string old = folder.Write("old.ply", "old ply\n");
    folder.Write("old.json", "{}\n");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder");
    // A model folder whose database a program still has open (or left unfinished).
    const std::string busy = folder / "busy";
    std::filesystem::create_directory(busy);
    folder.Write("busy/database.db", "old database");
    folder.Write("busy/database.db-wal", "its changes");
    std::filesystem::create_symlink(views[0], folder / "link-to-view1");
    std::filesystem::create_hard_link(views[0], folder / "hard-view1");
    const std::string small = folder.Write("small.png", "");
    ASSERT_TRUE(cv::imwrite(small, cv::Mat(21, 37, CV_8U, cv::Scalar(90))));
    const std::string huge = folder.Write("huge.png", HugePng());
    // An extended WebP's header of 20000 x 20000: over this program's limit, under the default
    // one of OpenCV's decoders (2^30 pixels), which take this program's when they load.
    const std::string hugeWebp =
        folder.Write("huge.webp", std::string("RIFF\x1E\0\0\0WEBPVP8X\x0A\0\0\0\0\0\0\0"
                                              "\x1F\x4E\0\x1F\x4E\0VP8 \0\0\0\0",
                                              38));
    const std::string truncated = testdata::Fixture("bad/truncated.bmp");
    const std::string hugeBmp = testdata::Fixture("bad/huge_claims_100000x100000.bmp");
    const auto cutShort = folder / "cut short.bmp";
    std::filesystem::copy_file(truncated, cutShort);
    const auto before = Snapshot(folder.Dir);

    const RefusalFiles files{folder, views,    old,       busy,    small,
                             huge,   hugeWebp, truncated, hugeBmp, cutShort};
    const auto cases = ArgumentRefusals(files);
    for (const auto& c : cases)
    {
        const auto run = RunProgram(Concat(views, c.Arguments));
        EXPECT_EQ(run.Status, c.Status) << c.Message;
        EXPECT_EQ(run.Errors, std::vector<std::string>{"vistrel-calibrate: " + c.Message});
    }
    const std::string model = folder / "model";
    const auto pictures = PictureRefusals(files, model);
    for (const auto& c : pictures)
    {
        auto options = Concat({"--ply", old, "--json", folder / "j"},
                              c.Model ? std::vector<std::string>{"--refine", "--colmap", model}
                                      : std::vector<std::string>{});
        const auto run = RunProgram(Concat(options, Concat({"--"}, c.Pictures)));
        EXPECT_EQ(run.Status, 1) << c.Message;
        EXPECT_EQ(run.Errors, std::vector<std::string>{"vistrel-calibrate: " + c.Message});
    }
    // A refusal of the corner detection, which knows the picture's size, is its one line too.
    const auto far = RunProgram(Concat(
        views, {"--min-distance", "5000", "--ply", old, "--refine", "--colmap", folder / "new"}));
    EXPECT_EQ(far.Status, 1);
    ASSERT_EQ(far.Errors.size(), 1u);
    EXPECT_EQ(far.Errors[0].rfind("vistrel-calibrate: The minimum distance must be at most", 0),
              0u);
    EXPECT_EQ(Snapshot(folder.Dir), before);
}

// A focal length that no pinhole camera of these pictures can have is refused before any work,
// with nothing written.
TEST(VistrelCalibrateProgram, RefusesAFocalLengthTooShortForThePictures)
{
    const Folder folder("vistrel-calibrate-short-focal");
    const auto run = RunProgram(
        Concat(Temple(), {"--refine", "--focal", "0.0001", "--json", folder / "run.json"}));
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Errors,
              std::vector<std::string>{
                  "vistrel-calibrate: --focal must be at least 35 pixels for pictures of 480 x "
                  "640, not 0.0001: a shorter one puts the picture's diagonal beyond 170 degrees "
                  "of view"});
    EXPECT_FALSE(std::filesystem::exists(folder / "run.json"));
}

// Inputs the calibration cannot use: one line that says what to change, the workbench's own
// message the log's last line; real views of either sample, either way round, still calibrate.
TEST(VistrelCalibrateProgram, RefusesDegenerateViewsSayingWhatIsWrong)
{
    const Folder folder("vistrel-calibrate-degenerate");
    const auto temple = Temple();
    const std::string uniform = folder / "uniform.bmp", noise = folder / "noise.bmp";
    cv::imwrite(uniform, cv::Mat(640, 480, CV_8U, cv::Scalar(128))); // the temple's size
    cv::Mat pixels(640, 480, CV_8U);
    cv::RNG(35).fill(pixels, cv::RNG::UNIFORM, 0, 256);
    cv::imwrite(noise, pixels);
    const std::string misfit = "the calibration does not fit the pictures: its mean error is ";
    const std::string invalid = "Invalid floating point operation";
    const struct
    {
        std::vector<std::string> Arguments;
        std::string Start, LastLogLine; // of the one error line; empty: it calibrates
    } cases[] = {
        {{temple[0], temple[0], temple[0]},
         "IMAGE1 " + temple[0] + " and IMAGE2 " + temple[0] + " are the same picture",
         invalid},
        {{uniform, uniform, uniform}, "IMAGE1 " + uniform + " shows no corner to follow", invalid},
        {Concat(temple, {"--min-distance", "799"}), "only 1 corner found in IMAGE1 " + temple[0],
         invalid},
        {{noise, temple[1], temple[2]}, misfit, ""},
        {{noise, temple[1], temple[2], "--refine"}, misfit, ""},
        {{temple[0], noise, temple[2]}, misfit, ""},
        {{testdata::Samples("triplet-fountain/view1.bmp"),
          testdata::Samples("triplet-fountain/view2.bmp"),
          testdata::Samples("triplet-fountain/view3.bmp")},
         "",
         ""},
        {{testdata::Samples("triplet-fountain/view3.bmp"),
          testdata::Samples("triplet-fountain/view2.bmp"),
          testdata::Samples("triplet-fountain/view1.bmp")},
         "",
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        const auto run = RunProgram(c.Arguments, OutputTo(folder / "log"));
        if (c.Start.empty())
        {
            EXPECT_EQ(run.Status, 0);
            ExpectSummary(run, "linear: focal ");
            continue;
        }
        EXPECT_EQ(run.Status, 1);
        ASSERT_EQ(run.Errors.size(), 1u) << testing::PrintToString(run.Errors);
        EXPECT_EQ(run.Errors[0].rfind("vistrel-calibrate: " + c.Start, 0), 0u) << run.Errors[0];
        if (!c.LastLogLine.empty())
        {
            EXPECT_EQ(ReadLines(folder / "log").back(), c.LastLogLine);
        }
    }
}

TEST(VistrelCalibrateProgram, ReportsAMissingPicture)
{
    const auto run = RunProgram({"/no/such/one.png", "b", "c"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Errors, std::vector<std::string>{
                              "vistrel-calibrate: cannot read the picture /no/such/one.png: no "
                              "such file"});
    EXPECT_EQ(RunProgram({}).Errors,
              std::vector<std::string>{std::string("vistrel-calibrate: ") + CalibrateUsage()});
}

// A command line that does not read as the options ends with status 2, any other error with 1.
TEST(VistrelCalibrateProgram, EndsAUsageErrorWithStatus2)
{
    const struct
    {
        std::vector<std::string> Arguments;
        int Status;
        std::string Message;
    } cases[] = {
        {{"--m", "5"},
         2,
         "ambiguous option --m: --min-distance or --max-points (--help lists the options)"},
        {{"--size=3"}, 2, "unknown option --size (--help lists the options)"},
        {{"--json"}, 2, "--json needs a value"},
        {{"--quality=0"}, 1, "--quality must be a number greater than 0 and less than 1, not 0"},
    };
    for (const auto& c : cases)
    {
        const auto run = RunProgram(Concat(Temple(), c.Arguments));
        EXPECT_EQ(run.Status, c.Status) << c.Message;
        EXPECT_EQ(run.Errors, std::vector<std::string>{"vistrel-calibrate: " + c.Message});
    }
    // The abbreviations and the "=" forms run as the whole names do.
    const Folder folder("vistrel-calibrate-forms");
    const auto run = RunProgram(Concat(Temple(), {"--max=800", "--json=" + (folder / "run.json"),
                                                  "--qui", "--ref", "--focal=1500"}));
    ASSERT_EQ(run.Status, 0);
    const auto options =
        QJsonDocument::fromJson(QByteArray::fromStdString(Read(folder / "run.json")))
            .object()["options"]
            .toObject();
    EXPECT_EQ(options["maxPoints"].toInt(), 800);
    EXPECT_TRUE(options["quiet"].toBool());
    EXPECT_TRUE(options["refine"].toBool());
    EXPECT_EQ(options["focal"].toDouble(), 1500);
}

TEST(VistrelCalibrateProgram, PrintsItsHelpAndVersion)
{
    const Folder folder("vistrel-calibrate-help");
    for (const char* option : {"--help", "-h"})
    {
        const auto run = RunProgram({option}, OutputTo(folder / "out"));
        EXPECT_EQ(run.Status, 0);
        EXPECT_TRUE(run.Errors.empty());
        EXPECT_EQ(Read(folder / "out"), CalibrateHelp());
    }
    const auto run = RunProgram({"--version"}, OutputTo(folder / "out"));
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(Read(folder / "out"), platform::VersionText("vistrel-calibrate"));
}

} // namespace
} // namespace vistrel
