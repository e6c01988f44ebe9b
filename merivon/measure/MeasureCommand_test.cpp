#include "MeasureCommand.h"

#include "platform/PlatformError.h"
#include "testing/ErrorMessage.h"
#include "testing/OddNames.h"
#include "testing/TestData.h"
#include "vistrel/cli/TestFolder.h"

#include <QImage>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace merivon
{
namespace
{

using vistrel::testfolder::Folder;
using vistrel::testfolder::Read;
using vistrel::testfolder::Snapshot;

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
    EXPECT_TRUE(ParseMeasureArguments({"--band", "1", "2", "-h"}).Help);
    EXPECT_TRUE(ParseMeasureArguments({"a", "--help", "--bogus"}).Help);
    EXPECT_TRUE(ParseMeasureArguments({"--version", "--bogus"}).Version);
}

TEST(ParseMeasureArguments, RefusesWhatItCannotUseInOneLineNamingTheArgument)
{
    const std::string seeHelp = " (--help lists the options)";
    const struct
    {
        std::vector<std::string> Arguments;
        std::string Message;
    } cases[] = {
        {{}, MeasureUsage},
        {{"a.bmp"}, "--band LOWER UPPER is needed" + seeHelp},
        {{"--band", "0", "10"}, "no picture given" + seeHelp},
        {{"--band", "0"}, "--band needs two levels LOWER UPPER"},
        {{"--band", "0", "--marked", "d", "a"},
         "--band needs two levels LOWER UPPER, not --marked"},
        {{"--band", "0", "256", "a"}, "--band levels must be between 0 and 255, not 256"},
        {{"--band", "-1", "20", "a"}, "--band levels must be between 0 and 255, not -1"},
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
        {{"--band", "0", "9", "--size", "3", "a"}, "unknown option --size" + seeHelp},
    };
    for (const auto& c : cases)
    {
        const std::string message = ErrorOf(c.Arguments);
        EXPECT_EQ(message, c.Message);
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

TEST(CsvRow, WritesTheCountsAndBothPercentagesAsTheyReadBack)
{
    const Measurement third{{1, 2, 4, 3}, 1, 3};
    EXPECT_EQ(CsvRow("a.bmp", 10, 20, 100, 180, third, 3),
              // 1 of 3 in double precision, and as the window's single-precision box holds it
              "a.bmp,10,20,1,2,4,3,100,180,1,3,33.333333333333336,33.333332\r\n");
    EXPECT_EQ(CsvRow("a.bmp", 10, 20, 0, 255, {{0, 0, 10, 20}, 200, 200}, 100),
              "a.bmp,10,20,0,0,10,20,0,255,200,200,100,200\r\n");
    // An empty region has no share; without a reference the last field is empty.
    EXPECT_EQ(CsvRow("a.bmp", 10, 20, 5, 9, {{10, 20, 10, 20}, 0, 0}, std::nullopt),
              "a.bmp,10,20,10,20,10,20,5,9,0,0,,\r\n");
    // Above 2^24 the window's count is rounded to single precision, the CSV's is exact.
    EXPECT_EQ(CsvRow("b", 1, 1, 0, 0, {{0, 0, 1, 1}, 16777217, 16777217}, 16777216),
              "b,1,1,0,0,1,1,0,0,16777217,16777217,100,100\r\n");
    EXPECT_EQ(CsvHeader(), "file,width,height,left,top,right,bottom,lower,upper,band_pixels,"
                           "region_pixels,band_percent,reference_percent\r\n");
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
    EXPECT_EQ(MarkedPath("out", "pics/a.bmp"), "out/a.png");
    EXPECT_EQ(MarkedPath("out/", "b"), "out/b.png");
    EXPECT_EQ(MarkedPath("o", "c.x.BMP"), "o/c.x.png");
}

// --- The program itself -------------------------------------------------------------------

struct ProgramRun
{
    int Status = -1;
    std::string Output;
    std::vector<std::string> Errors;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.empty() || line.back() != '\r' ? line
                                                            : line.substr(0, line.size() - 1));
    return lines;
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The built program with these arguments; standard output goes to a file unless redirect says.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& redirect = "")
{
    const std::string base = testing::TempDir() + "/merivon-measure-" + std::to_string(::getpid());
    std::string command = MERIVON_MEASURE_PROGRAM;
    for (const auto& argument : arguments)
        command.append(" ").append(Quoted(argument));
    command.append(" ")
        .append(redirect.empty() ? std::string(">").append(Quoted(base + ".out")) : redirect)
        .append(" 2>")
        .append(Quoted(base + ".err"));
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Output = Read(base + ".out");
    run.Errors = Lines(Read(base + ".err"));
    std::filesystem::remove(base + ".out");
    std::filesystem::remove(base + ".err");
    return run;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ','))
        fields.push_back(field);
    if (!line.empty() && line.back() == ',')
        fields.push_back("");
    return fields;
}

// An 8-bit uncompressed BMP read from its bytes by this test alone: the byte of each pixel, top
// row first.
struct RawGrey
{
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Bytes;
    int At(int x, int y) const { return Bytes[std::size_t(y) * std::size_t(Width) + x]; }
};

RawGrey ParseGreyBmp(const std::string& path)
{
    const std::string file = Read(path);
    const auto u32 = [&](std::size_t at)
    {
        return std::uint32_t(std::uint8_t(file[at])) |
               std::uint32_t(std::uint8_t(file[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(file[at + 2])) << 16 |
               std::uint32_t(std::uint8_t(file[at + 3])) << 24;
    };
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(std::uint8_t(file[28]), 8); // bits per pixel
    EXPECT_EQ(u32(30), 0u);               // uncompressed
    RawGrey raw;
    raw.Width = int(u32(18));
    const auto height = std::int32_t(u32(22));
    raw.Height = height < 0 ? -height : height;
    const std::size_t stride = (std::size_t(raw.Width) + 3) / 4 * 4;
    for (int y = 0; y < raw.Height; ++y)
    {
        const int stored = height < 0 ? y : raw.Height - 1 - y; // bottom-up unless negative
        const std::size_t at = u32(10) + std::size_t(stored) * stride;
        raw.Bytes.insert(raw.Bytes.end(), file.begin() + long(at),
                         file.begin() + long(at) + raw.Width);
    }
    return raw;
}

std::int64_t CountBand(const RawGrey& g, Rect r, int lower, int upper)
{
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
                    ASSERT_EQ(fields.size(), 13u) << lines[1 + f * perFile + k];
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

TEST(MerivonMeasureProgram, ReportsABadFileAndStillMeasuresTheOthers)
{
    const Folder folder("merivon-measure-bad");
    const std::string empty = folder.Write("empty.bmp", "");
    std::filesystem::create_directory(folder / "dir.bmp");
    const std::string good = testdata::Samples("grey/coins_384x303.bmp");
    const std::string truncated = testdata::Fixture("bad/truncated.bmp");
    const std::string jpeg = testdata::Fixture("bad/jpeg_renamed.bmp");
    const auto run = RunProgram({"--band", "0", "100", "--reference", "1000", good, truncated,
                                 folder / "missing.bmp", empty, folder / "dir.bmp", jpeg, good});
    EXPECT_EQ(run.Status, 1);
    const std::string p = "merivon-measure: cannot read the picture ";
    EXPECT_EQ(run.Errors, (std::vector<std::string>{
                              p + truncated + ": not a valid Windows bitmap",
                              p + (folder / "missing.bmp") + ": no such file",
                              p + empty + ": the file is empty",
                              p + (folder / "dir.bmp") + ": it is a folder",
                              p + jpeg + ": not a valid Windows bitmap",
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
        const std::string missing = folder / (name + "-missing.bmp");
        const auto run = RunProgram(
            {"--band", "0", "100", "--marked", folder / "marked", "--", picture, missing});
        EXPECT_EQ(run.Status, 1) << name;
        EXPECT_EQ(run.Errors, std::vector<std::string>{"merivon-measure: cannot read the picture " +
                                                       missing + ": no such file"});
        EXPECT_EQ(Lines(run.Output), (std::vector<std::string>{expected[0], picture + counts}));
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.Dir / "marked" / (name + ".png")))
            << name;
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
    const QImage marked(QString::fromStdString(folder / "camera_crop_301x299.png"));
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
    const std::string picture = folder.Write("p.png", "not a png, but an input");
    const auto before = Snapshot(folder.Dir);
    const struct
    {
        std::vector<std::string> Arguments;
        std::string Message;
    } cases[] = {
        {{"--band", "0", "9", "--marked", folder.Dir.string(), a, b},
         "the marked picture of " + a + " and the marked picture of " + b + " are the same file " +
             (folder / "x.png")},
        {{"--band", "0", "9", "--marked", folder.Dir.string(), picture},
         picture + " and the marked picture of " + picture + " are the same file " + picture},
        {{"--band", "0", "9", "--marked", folder / "none", a},
         "--marked: there is no folder " + (folder / "none")},
        {{"--band", "0", "300", a}, "--band levels must be between 0 and 255, not 300"},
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
    EXPECT_EQ(version.Output, std::string("merivon-measure ") + MERIVON_VERSION + "\n");
    const auto usage = RunProgram({});
    EXPECT_EQ(usage.Status, 1);
    EXPECT_EQ(usage.Errors,
              std::vector<std::string>{std::string("merivon-measure: ") + MeasureUsage});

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

// Standard error of the program on a pseudo-terminal (standard output to /dev/null), as it
// arrives there.
std::string TerminalErrors(const std::vector<std::string>& arguments)
{
    int terminal = -1, child = -1;
    if (::openpty(&terminal, &child, nullptr, nullptr, nullptr) != 0)
        return "no pseudo-terminal";
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(terminal);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(child, 2);
        std::vector<char*> argv = {const_cast<char*>(MERIVON_MEASURE_PROGRAM)};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(child);
    std::string text;
    char buffer[4096];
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
}

} // namespace
} // namespace merivon
