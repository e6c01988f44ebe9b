// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrateCommand.h"
#include "RunRecord.h"

#include "platform/PlatformError.h"
#include "platform/ProgramVersion.h"
#include "testing/ErrorMessage.h"
#include "testing/OddNames.h"
#include "testing/OptionTableChecks.h"
#include "testing/TestData.h"
#include "testing/TestFolder.h"
#include "vistrel/export/CalibrationJson.h"
#include "vistrel/export/ColmapModelText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace vistrel
{
namespace
{

using testfolder::Folder;
using testfolder::ModeOf;
using testfolder::Read;
using testfolder::Snapshot;

// Keeps the log lines in the order they arrive, because the tests below find lines by their index
// as well as by their text.
struct RecordingLog : platform::LogLines
{
    std::vector<std::string> Lines;
    void Add(const std::string& line) override { Lines.push_back(line); }
};

TEST(ParseCalibrateArguments, TakesThreePicturesAndTheOptionsInAnyOrder)
{
    // With the three pictures alone, the texts are the defaults as written in CalibrateOptions,
    // not numbers printed again: "1e-3" stays "1e-3".
    const auto defaults = ParseCalibrateArguments({"a.png", "b.png", "c.png"});
    EXPECT_EQ(defaults.Images, (std::array<std::string, 3>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(defaults.Quality, "1e-3");
    EXPECT_EQ(defaults.MinDistance, "10");
    EXPECT_EQ(defaults.MaxPoints, "1000");
    EXPECT_TRUE(defaults.PlyFile.empty());
    // Options stand between the pictures here, so the parser has to tell an option's value from a
    // picture. The pictures keep their own order: "c" is the ninth argument but the third picture.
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
    // Only the first "--" ends the options. The second is taken as a picture's name, and so is
    // "--help", which therefore must not set Help.
    EXPECT_EQ(ended.Images, (std::array<std::string, 3>{"-a.png", "--help", "--"}));
    EXPECT_EQ(ended.PlyFile, "o");
    EXPECT_FALSE(ended.Help);
    EXPECT_FALSE(ended.Quiet);
    // "-" is standard output, no file to check.
    const auto minus = ParseCalibrateArguments({"a", "--json", "-", "b", "--quiet", "c"});
    EXPECT_TRUE(minus.Quiet);
    // The flag's name comes back rather than "-", because the messages about standard output name
    // the option. An output on standard output also leaves the list of files to check, which is
    // why OutputFiles is empty here.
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
    // One picture and an unknown option would each be refused on their own, but the -h in front of
    // "--bogus" settles the run as a request for help.
    EXPECT_TRUE(ParseCalibrateArguments({"a", "-h", "--bogus"}).Help);
    EXPECT_TRUE(ParseCalibrateArguments({"--version"}).Version);
    // The help names every option and its default.
    const std::string help = CalibrateHelp();
    // The defaults are looked for as the help words them, so changing a default in
    // CalibrateOptions means changing it here and in the first test as well.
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
    // The last member is true where the command line cannot be read as options at all: an unknown
    // or ambiguous option, a missing value, or a value given to a switch. It is false for
    // arguments that read well but are refused for what they say, and for accepted ones. So
    // "--json" without a value is true, while "--json=" with an empty one is false.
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
    // The value starts after the first "=" and may hold more of them. "--ply" is also an exact
    // name, so it is not ambiguous although "--ply-linear" begins with it, whereas "--pl" is.
    EXPECT_EQ(ParseCalibrateArguments({"a", "b", "c", "--ply=a.ply=b"}).PlyFile, "a.ply=b");
}

// One calibration of the shipped triplet through the real correspondence step, shared by the
// tests below (it takes a moment).
struct TempleCalibration
{
    // Filled by the calibration and needed again when a test writes the JSON from the shared run.
    GeometryState Geometry;
    RecordingLog Log;
    // Empty until the constructor's body has run the calibration. Tests assert that it holds a
    // value before they dereference it.
    std::optional<CalibrationRun> Run;

    TempleCalibration()
    {
        // Only the pictures are set, so the calibration runs with the default feature parameters
        // and without the metric refinement. The reference log and the table of lines below depend
        // on that.
        CalibrateOptions options;
        options.Images = {testdata::Samples("triplet-temple/view1.bmp"),
                          testdata::Samples("triplet-temple/view2.bmp"),
                          testdata::Samples("triplet-temple/view3.bmp")};
        // The log lines go to the Log member as the calibration runs, and of the result only the
        // linear part is kept.
        Run = CalibratePictures(LoadPictures(options), options, Geometry, Log).Linear;
    }

    static const TempleCalibration& Get()
    {
        // A local static is built on the first call and only once in the process, so whichever
        // test comes first pays for the calibration. If the constructor throws, the object does
        // not count as built and the next call tries again.
        static const TempleCalibration calibration;
        return calibration;
    }
};

std::vector<std::string> ReadLines(const std::string& path)
{
    // A file that cannot be opened gives no lines rather than an error, so callers check the size
    // or use at(0) before relying on the content. A last line without a line break still counts as
    // a line.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The values of a matrix line (tab-terminated) or of the blank-separated F line; nothing for a
// title.
std::vector<double> Values(const std::string& line)
{
    std::vector<double> values;
    // The empty line is tested first because back() and front() need at least one character. A
    // title such as "omega " ends in a blank but does not start with one, so it gives no values,
    // and neither does "Found correspondences: ...".
    if (line.empty() || (line.back() != '\t' && line.front() != ' '))
        return values;
    std::istringstream in(line);
    // Reading stops at the first text that is not a number, so a damaged matrix line gives too few
    // values and fails the column count of its caller.
    for (double value; in >> value;)
        values.push_back(value);
    return values;
}

TEST(TempleCalibration, FollowsTheTableOfMemoLines)
{
    const auto& lines = TempleCalibration::Get().Log.Lines;
    ASSERT_TRUE(TempleCalibration::Get().Run.has_value());
    // A stretch of the log: an optional title line followed by Rows lines.
    struct Block
    {
        std::string Title; // empty: no title line
        // With Columns 0 the lines are only counted and not looked into, as for the two text lines
        // of the correspondence step.
        int Rows, Columns;
    };
    // The blocks in the order they are logged. Titles are compared exactly, their trailing blanks
    // included. Together they make 108 lines, of which the untitled blocks at the start take the
    // first 14.
    const std::vector<Block> table = {{"", 3, 3},
                                      {"", 3, 3},
                                      {"", 2, 0}, // the two lines of the correspondence step
                                      {"", 3, 3},
                                      {"", 3, 3},
                                      {"rotation matrixs ", 9, 3},
                                      {"transition vectors ", 3, 3},
                                      {"PP1", 3, 4},
                                      {"PP2", 3, 4},
                                      {"P1 ", 3, 4},
                                      {"P2 ", 3, 4},
                                      {"matrix D", 4, 5},
                                      {"matrix omega", 4, 4},
                                      {"omega ", 4, 4},
                                      {"t ", 3, 3},
                                      {"Hp ", 4, 4},
                                      {"inverse Hp ", 4, 4},
                                      {"Perspective projection ", 9, 4},
                                      {"Euclidean projection ", 9, 4},
                                      {"Euclidean projection 0", 4, 4},
                                      {"Euclidean projection 1", 4, 4},
                                      {"Euclidean projection 2", 4, 4}};
    // Index of the next line to check. It runs on through all the blocks, so one line too many or
    // too few shifts the rest and shows up at the next title.
    std::size_t at = 0;
    for (const auto& block : table)
    {
        if (!block.Title.empty())
        {
            ASSERT_LT(at, lines.size());
            EXPECT_EQ(lines[at++], block.Title);
        }
        for (int r = 0; r < block.Rows; ++r, ++at)
        {
            ASSERT_LT(at, lines.size());
            if (block.Columns > 0)
            {
                // Only the number of values is checked here; their size is the matter of the
                // comparison with the reference log.
                EXPECT_EQ(Values(lines[at]).size(), static_cast<std::size_t>(block.Columns))
                    << "line " << at << ": " << lines[at];
            }
        }
    }
    // Everything logged must have been used up, so lines added after the last block fail as well.
    EXPECT_EQ(at, lines.size());
    // Two blocks of three lines come first, so the two lines of the correspondence step have
    // indices 6 and 7, and the second one must give the same count as the run itself.
    EXPECT_EQ(lines[7], "Found correspondences: " +
                            std::to_string(TempleCalibration::Get().Run->PointCount) + " ");
}

TEST(TempleCalibration, AgreesWithTheIndependentReference)
{
    const auto& lines = TempleCalibration::Get().Log.Lines;
    const auto reference = ReadLines(testdata::Samples("triplet-temple/reference-calibration.log"));
    // Equal lengths are asserted because the loop below uses one index for both logs.
    ASSERT_EQ(lines.size(), reference.size());
    // From the self-calibration on, the values rest on the refinement loop's last step and on
    // null vectors of nearly singular matrices: rounding that differs with OpenCV's code path
    // (the CPU's vector unit, memory alignment) moves them by a few units of the third decimal.
    const auto selfCalibration = std::find(reference.begin(), reference.end(), "matrix D");
    ASSERT_NE(selfCalibration, reference.end());
    // Index of the first line that gets the wider tolerance. In the layout checked by the test
    // above, the title "matrix D" has index 44.
    const auto loose = static_cast<std::size_t>(selfCalibration - reference.begin());
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const double relative = i < loose ? 0.0001 : 0.0005;
        // Searching with rfind from position 0 can only match at the very start, so this tests for
        // a prefix without scanning the rest of the line.
        if (lines[i].rfind("Found corners in ", 0) == 0)
        {
            // The label of the corner line is the correspondence step's own; the count is not.
            EXPECT_EQ(lines[i].substr(lines[i].find(':')),
                      reference[i].substr(reference[i].find(':')));
            continue;
        }
        const auto ours = Values(lines[i]);
        const auto theirs = Values(reference[i]);
        // Titles and other text lines must match to the letter. The line with the number of
        // correspondences falls here too, so that count has to be equal and not merely close.
        if (theirs.empty())
        {
            EXPECT_EQ(lines[i], reference[i]) << "line " << i;
            continue;
        }
        ASSERT_EQ(ours.size(), theirs.size()) << "line " << i;
        // The fixed 0.0005 carries values near zero, where a relative limit would shrink to
        // nothing, and the relative part carries the large ones. A reference value of 1500 may be
        // off by 0.1505 before the self-calibration and by 0.7505 after it.
        for (std::size_t j = 0; j < ours.size(); ++j)
            EXPECT_LE(std::fabs(ours[j] - theirs[j]), 0.0005 + relative * std::fabs(theirs[j]))
                << "line " << i << ": " << lines[i] << " against " << reference[i];
    }
}

TEST(TempleCalibration, AddsTheRunsRecordAsTheJsonsLastKeysLeavingTheRestAsItWas)
{
    const auto& calibration = TempleCalibration::Get();
    ASSERT_TRUE(calibration.Run.has_value());
    CalibrateOptions options;
    options.Images = {"a.bmp", "b.bmp", "c.bmp"};
    const RunRecord record{"vistrel-calibrate", "1.2", options, {640, 480}, {"1", "2", "3"}};
    // Three texts to compare: the JSON without a record, the JSON with it, and the record in an
    // object of its own.
    std::ostringstream plain, recorded, alone;
    WriteJson(plain, calibration.Geometry, *calibration.Run);
    WriteJson(recorded, calibration.Geometry, *calibration.Run, nullptr,
              [&](JsonWriter& json) { WriteRunRecord(json, record); });
    // The object is opened with the line layout so that the record's members are broken into lines
    // and indented as they are inside the calibration's object. Otherwise the texts could not be
    // joined below.
    JsonWriter json(alone);
    WriteRunRecord(json.Object(JsonWriter::Layout::Lines), record);
    json.End();
    // The record's members follow the calibration's in the same object, as they are alone.
    const std::string end = "\n}\n";
    // These two checks make the cutting below valid: the plain JSON must end in the closing brace
    // on its own line, and the record must open with a brace and a line break.
    ASSERT_EQ(plain.str().substr(plain.str().size() - end.size()), end);
    ASSERT_EQ(alone.str().substr(0, 2), "{\n");
    // The expected text is the plain JSON without its closing lines, a comma, and the record
    // without its opening brace. From "{\n x\n}\n" and "{\n y\n}\n" this makes "{\n x,\n y\n}\n".
    EXPECT_EQ(recorded.str(),
              plain.str().substr(0, plain.str().size() - end.size()) + "," + alone.str().substr(1));
    QJsonParseError error;
    const auto document =
        QJsonDocument::fromJson(QByteArray::fromStdString(recorded.str()), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(document.object()["inputs"].toArray()[2].toObject()["name"].toString(), "c.bmp");
    // No focal length was given, so the record must hold null rather than an empty text or a 0
    // that could be read as a length.
    EXPECT_TRUE(document.object()["options"].toObject()["focal"].isNull());
}

struct ProgramRun
{
    int Status = -1;                 // the exit status, -1 when it did not exit normally
    std::vector<std::string> Errors; // the lines on standard error
};

std::string Quoted(const std::string& text)
{
    // Within single quotes the shell takes every character as it is, line breaks and bytes that
    // are not UTF-8 included, except the single quote itself. That one is written by closing the
    // quotes, adding an escaped quote and opening them again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The built program with these arguments, its standard output sent as redirect says.
ProgramRun RunProgram(const std::vector<std::string>& arguments,
                      const std::string& redirect = ">/dev/null")
{
    // The process id keeps test processes that run at the same time from sharing the file. Calls
    // within one process reuse the name, which works because each reads and removes the file
    // before it returns.
    const std::string errors =
        testing::TempDir() + "/vistrel-calibrate-stderr-" + std::to_string(::getpid());
    std::string command = VISTREL_CALIBRATE_PROGRAM;
    for (const auto& argument : arguments)
        command.append(" ").append(Quoted(argument)); // " " + text trips GCC 12's -Wrestrict at -O3
    // The redirect is pasted in as shell text, so that callers can pass forms such as ">&-" or
    // ">>" with a name, and they have to quote names that need it. Standard error has its own file
    // after it, so the error lines stay apart from standard output in every run.
    command += " " + redirect + " 2>" + errors;
    const int status = std::system(command.c_str());
    ProgramRun run;
    // WEXITSTATUS means something only when WIFEXITED is true. The -1 otherwise differs from the
    // 0, 1 and 2 that the tests expect, so an abnormal end cannot pass for a refusal.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Errors = ReadLines(errors);
    std::filesystem::remove(errors);
    return run;
}

// A run that succeeded prints nothing on standard error but its summary line.
void ExpectSummary(const ProgramRun& run, const std::string& start)
{
    // An ASSERT leaves only this helper and not the test that called it. It is needed here because
    // the next line reads the first element.
    ASSERT_EQ(run.Errors.size(), 1u) << testing::PrintToString(run.Errors);
    EXPECT_EQ(run.Errors[0].rfind(start, 0), 0u) << run.Errors[0];
}

// The three views of the temple sample in order, as arguments for the program.
std::vector<std::string> Temple()
{
    return {testdata::Samples("triplet-temple/view1.bmp"),
            testdata::Samples("triplet-temple/view2.bmp"),
            testdata::Samples("triplet-temple/view3.bmp")};
}

// The first list is taken by value and extended, so the caller's own list stays as it was and can
// be used again for the next case.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The header of a blank 30000 x 30000 PNG (876 KB as a real file): refused before decoding.
std::string HugePng()
{
    std::vector<unsigned char> bytes;
    // A small valid picture is encoded first so that the signature and the header chunk are real
    // and only the size has to be changed.
    cv::imencode(".png", cv::Mat(8, 8, CV_8U, cv::Scalar(0)), bytes);
    // In a PNG the signature takes 8 bytes and the first chunk's length and type 8 more, so the
    // width starts at byte 16 and the height at byte 20, each in four bytes with the highest
    // first. 0x7530 is 30000. The rest of the file still belongs to an 8 x 8 picture.
    for (const std::size_t at : {16u, 20u})
    {
        bytes[at] = 0, bytes[at + 1] = 0, bytes[at + 2] = 0x75, bytes[at + 3] = 0x30;
    }
    // Building the string from iterators keeps the zero bytes, where building it from a character
    // pointer would stop at the first one.
    return std::string(bytes.begin(), bytes.end());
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
    const auto before = Snapshot(folder.Dir);

    const std::string x = folder / "x.ply";
    const std::string limit = " pixels, more than the 134217728 a picture may have";
    const struct
    {
        std::vector<std::string> Arguments;
        std::string Message;
        int Status = 1; // 2: a command line that does not read as the options
    } cases[] = {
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
    for (const auto& c : cases)
    {
        const auto run = RunProgram(Concat(views, c.Arguments));
        EXPECT_EQ(run.Status, c.Status) << c.Message;
        EXPECT_EQ(run.Errors, std::vector<std::string>{"vistrel-calibrate: " + c.Message});
    }
    const std::string model = folder / "model";
    const std::string cannotModel = "cannot write --colmap " + model + ": ";
    const struct
    {
        std::vector<std::string> Pictures;
        std::string Message;
        bool Model = false; // with a --colmap model, whose names are checked before any reading
    } pictures[] = {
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
        {{views[0], small, views[2]},
         "the pictures must be of one size, but IMAGE1 " + views[0] + " is 480 x 640 and IMAGE2 " +
             small + " is 37 x 21"},
    };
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

// The same pixels give the same grey in every format: lossless PNG and TIFF copies of both shared
// triplets give their BMPs' log, byte for byte, and their summary line.
TEST(VistrelCalibrateProgram, GivesPngAndTiffCopiesOfATripletTheBmpsLog)
{
    const Folder folder("vistrel-calibrate-formats");
    for (const std::string triplet : {"triplet-temple", "triplet-fountain"})
    {
        std::map<std::string, std::vector<std::string>> pictures;
        for (const std::string view : {"view1", "view2", "view3"})
        {
            const std::string bmp = testdata::Samples(triplet + "/" + view + ".bmp");
            pictures["bmp"].push_back(bmp);
            const cv::Mat colour = cv::imread(bmp, cv::IMREAD_COLOR);
            for (const std::string format : {"png", "tif"})
            {
                const std::string copy = folder / (triplet + "-" + view + "." + format);
                ASSERT_TRUE(cv::imwrite(copy, colour));
                pictures[format].push_back(copy);
            }
        }
        std::map<std::string, ProgramRun> runs;
        for (const auto& [format, views] : pictures)
        {
            // Appended: GCC 12 at -O3 takes "literal" + string for an overlapping copy.
            std::string redirect = ">";
            redirect += Quoted(folder / (format + ".log"));
            runs[format] = RunProgram(views, redirect);
            ASSERT_EQ(runs[format].Status, 0) << triplet << " " << format;
        }
        const std::string log = testfolder::Read(folder / "bmp.log");
        ASSERT_GT(log.size(), 1000u);
        for (const std::string format : {"png", "tif"})
        {
            EXPECT_EQ(testfolder::Read(folder / (format + ".log")), log)
                << triplet << " " << format;
            EXPECT_EQ(runs[format].Errors, runs["bmp"].Errors) << triplet << " " << format;
        }
    }
}

TEST(VistrelCalibrateProgram, WritesTheRequestedFilesAfterACalibration)
{
    const Folder folder("vistrel-calibrate-files");
    const auto run = RunProgram(
        Concat(Temple(), {"--ply", folder / "points.ply", "--json", folder / "run.json"}));
    ASSERT_EQ(run.Status, 0);
    ExpectSummary(run, "linear: focal ");
    const auto ply = ReadLines(folder / "points.ply");
    // The header of a PLY without colours takes eight lines, so more than eight means that at
    // least one point was written.
    ASSERT_GT(ply.size(), 8u);
    EXPECT_EQ(ply[0], "ply");
    EXPECT_EQ(ReadLines(folder / "run.json").at(0), "{");
    // Exactly the two files asked for, so a temporary that is left behind fails the test.
    EXPECT_EQ(Snapshot(folder.Dir).size(), 2u);
}

// The first field of sha256sum's line for a file.
std::string Sha256Sum(const std::string& path)
{
    // The pipe is closed by pclose on every way out, and unique_ptr does not call it when popen
    // has returned null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("sha256sum " + Quoted(path)).c_str(), "r"),
                                               ::pclose);
    // One character longer than the 64 hexadecimal digits of the digest. The array starts as zeros
    // and the last one is never overwritten, so data() is a terminated text.
    std::array<char, 65> digest{};
    EXPECT_TRUE(pipe && std::fread(digest.data(), 1, 64, pipe.get()) == 64);
    return digest.data();
}

TEST(VistrelCalibrateProgram, RecordsItsPicturesOptionsAndVersionInTheJsonTheSameEachRun)
{
    const Folder folder("vistrel-calibrate-record");
    const std::string json = folder / "run.json";
    // Read here with OpenCV, so that the size in the JSON is compared with a value the program did
    // not supply.
    const cv::Size size = cv::imread(Temple()[0], cv::IMREAD_GRAYSCALE).size();
    const struct
    {
        std::vector<std::string> Arguments;
        // QJsonObject keeps its keys sorted, so the expected text is in alphabetical order and not
        // in that of the option table. Numbers are recorded as values, not as typed: "2e-3"
        // becomes 0.002.
        std::string Options; // the JSON's "options", compact
    } cases[] = {
        {{"--json", json},
         "{\"colmap\":null,\"focal\":null,\"json\":\"" + json +
             "\",\"maxPoints\":1000,\"minDistance\":10,\"ply\":null,\"plyLinear\":null,"
             "\"quality\":0.001,\"quiet\":false,\"refine\":false}"},
        {{"--quality", "2e-3", "--min-distance", "7.5", "--max-points", "800", "--refine",
          "--quiet", "--focal", "1500", "--json", json, "--ply", folder / "p.ply"},
         "{\"colmap\":null,\"focal\":1500,\"json\":\"" + json +
             "\",\"maxPoints\":800,\"minDistance\":7.5,\"ply\":\"" + (folder / "p.ply") +
             "\",\"plyLinear\":null,\"quality\":0.002,\"quiet\":true,\"refine\":true}"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        ASSERT_EQ(RunProgram(Concat(Temple(), c.Arguments)).Status, 0);
        const std::string first = Read(json);
        // The second run writes over the result of the first. Equal bytes mean that the JSON holds
        // nothing that changes from run to run, such as a time.
        ASSERT_EQ(RunProgram(Concat(Temple(), c.Arguments)).Status, 0);
        EXPECT_EQ(Read(json), first);

        QJsonParseError error;
        const QJsonObject root =
            QJsonDocument::fromJson(QByteArray::fromStdString(first), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        const QJsonObject program = root["program"].toObject();
        EXPECT_EQ(program["name"].toString().toStdString(), "vistrel-calibrate");
        EXPECT_EQ(program["version"].toString().toStdString(), VISTREL_VERSION);
        const QJsonArray inputs = root["inputs"].toArray();
        ASSERT_EQ(inputs.size(), 3);
        for (int k = 0; k < 3; ++k)
        {
            const QJsonObject input = inputs[k].toObject();
            const std::string name = Temple()[std::size_t(k)];
            EXPECT_EQ(input["name"].toString().toStdString(), name);
            EXPECT_EQ(input["width"].toInt(), size.width);
            EXPECT_EQ(input["height"].toInt(), size.height);
            // The digest comes from the system's sha256sum, so the program's own hashing is
            // checked against another implementation.
            EXPECT_EQ(input["sha256"].toString().toStdString(), Sha256Sum(name));
        }
        EXPECT_EQ(QJsonDocument(root["options"].toObject()).toJson(QJsonDocument::Compact),
                  QByteArray::fromStdString(c.Options));
        // The refinement's section is present exactly when the recorded options say that it was
        // asked for, so a reader of the JSON can rely on either.
        EXPECT_EQ(root.contains("metricRefinement"),
                  c.Options.find("\"refine\":true") != std::string::npos);
    }
}

// The number after a log line's prefix, such as "inliers: " or "mean reprojection error: ".
double LoggedNumber(const std::vector<std::string>& log, const std::string& prefix)
{
    // The first line with the prefix counts. stod reads the number at the start of the rest and
    // ignores what follows it, such as a unit.
    for (const auto& line : log)
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size()));
    ADD_FAILURE() << "no log line " << prefix;
    // NaN equals nothing and is close to nothing, so the caller's comparison fails too instead of
    // passing by chance. ASSERT cannot be used in this function because it returns a value.
    return NAN;
}

TEST(VistrelCalibrateProgram, ExportsTheRefinedModelAndAColouredPly)
{
    const Folder folder("vistrel-calibrate-colmap");
    const std::string dir = folder / "model";
    const auto run =
        RunProgram(Concat(Temple(), {"--refine", "--colmap", dir, "--ply", folder / "points.ply"}),
                   ">" + (folder / "log.txt"));
    ASSERT_EQ(run.Status, 0);
    ExpectSummary(run, "refined: focal ");
    const auto log = ReadLines(folder / "log.txt");
    // The outer Read parses the model from three texts, and the inner one is the test folder's,
    // which returns a file's content.
    const auto model = colmaptext::Read(Read(dir + "/cameras.txt"), Read(dir + "/images.txt"),
                                        Read(dir + "/points3D.txt"));
    ASSERT_EQ(model.Images.size(), 3u);
    for (std::size_t v = 0; v < 3; ++v)
        EXPECT_EQ(model.Images[v].Name, "view" + std::to_string(v + 1) + ".bmp");
    // The three images share one camera, as the refinement has a single focal length for all the
    // views.
    EXPECT_EQ(model.Cameras.size(), 1u);
    EXPECT_EQ(double(model.Points.size()), LoggedNumber(log, "inliers: "));
    // The mean error recomputed from the files in their own conventions is the refinement's.
    const double logged = LoggedNumber(log, "mean reprojection error: ");
    // The files and the log hold rounded numbers, so a small fixed part and a thousandth of the
    // value are allowed. For an error of 0.142 that is about 0.00024 pixels.
    EXPECT_NEAR(colmaptext::Mean(colmaptext::ObservationErrors(model)), logged,
                0.0001 + 0.001 * logged);

    // Every point's colour is the mean of the pictures' colours at its rounded observations, the
    // same in the model and in the PLY.
    std::array<cv::Mat, 3> pictures;
    for (std::size_t v = 0; v < 3; ++v)
        pictures[v] = cv::imread(Temple()[v], cv::IMREAD_COLOR);
    const auto ply = ReadLines(folder / "points.ply");
    // The points follow the "end_header" line directly, so point i is found at body + i + 1.
    const auto body = std::find(ply.begin(), ply.end(), "end_header");
    ASSERT_NE(body, ply.end());
    EXPECT_NE(std::find(ply.begin(), body, "property uchar red"), body);
    ASSERT_EQ(std::size_t(ply.end() - body - 1), model.Points.size());
    int coloured = 0;
    for (std::size_t i = 0; i < model.Points.size(); ++i)
    {
        cv::Vec3d sum;
        for (const auto& [imageId, index] : model.Points[i].Track)
        {
            // Image ids in the model start at 1 while the vectors start at 0. The index into
            // Points2D needs no such shift.
            const cv::Point2d seen =
                model.Images[std::size_t(imageId - 1)].Points2D[std::size_t(index)];
            // The model puts the centre of the top left pixel at (0.5, 0.5), OpenCV at (0, 0),
            // hence the half pixel taken off before rounding: an x of 10.7 belongs to column 10.
            // The row comes first in at(), so y stands before x.
            const cv::Vec3b bgr = pictures[std::size_t(imageId - 1)].at<cv::Vec3b>(
                int(std::lround(seen.y - 0.5)), int(std::lround(seen.x - 0.5)));
            // OpenCV stores blue first, while the model and the PLY give red first.
            sum += cv::Vec3d(bgr[2], bgr[1], bgr[0]);
        }
        // Divides by the three views, in each of which a point is seen. Red values of 100, 101 and
        // 101 add up to 302, which gives 101 after rounding.
        const cv::Vec3i rgb(int(std::lround(sum[0] / 3)), int(std::lround(sum[1] / 3)),
                            int(std::lround(sum[2] / 3)));
        EXPECT_EQ(model.Points[i].Rgb, rgb) << i;
        // Reads the PLY line with the same index, so the test also requires the points to be in
        // the same order in both files.
        std::istringstream line(body[std::ptrdiff_t(i) + 1]);
        float x, y, z;
        cv::Vec3i plyRgb;
        line >> x >> y >> z >> plyRgb[0] >> plyRgb[1] >> plyRgb[2];
        EXPECT_EQ(plyRgb, rgb) << i;
        // Counts the points whose three channels are not all equal. Without one, a grey copy of
        // the colours could pass the comparisons above.
        coloured += rgb[0] != rgb[1] || rgb[1] != rgb[2];
    }
    EXPECT_GT(coloured, 0); // the temple's pictures are in colour
}

// Names that are not UTF-8 are the bytes they are: read, named in the model and in messages.
TEST(VistrelCalibrateProgram, CalibratesPicturesWhoseNamesAreNotUtf8)
{
    const Folder folder("vistrel-calibrate-names");
    for (const auto& name : testdata::NamesNotInUtf8())
    {
        std::vector<std::string> views;
        for (const auto& view : Temple())
        {
            // The raw name goes in front of the view's own name, giving name-view1.bmp and so on.
            // The model must then give these names back byte for byte.
            views.push_back(folder /
                            (name + "-" + std::filesystem::path(view).filename().string()));
            std::filesystem::copy_file(view, views.back());
        }
        const std::string dir = folder / (name + "-model");
        const std::string json = folder / (name + ".json");
        const auto run =
            RunProgram(Concat({"--refine", "--colmap", dir, "--json", json, "--"}, views));
        ASSERT_EQ(run.Status, 0) << name;
        ExpectSummary(run, "refined: focal ");
        const auto model = colmaptext::Read(Read(dir + "/cameras.txt"), Read(dir + "/images.txt"),
                                            Read(dir + "/points3D.txt"));
        ASSERT_EQ(model.Images.size(), 3u);
        for (std::size_t v = 0; v < 3; ++v)
            EXPECT_EQ(model.Images[v].Name, name + "-view" + std::to_string(v + 1) + ".bmp");
        EXPECT_EQ(ReadLines(json).at(0), "{");

        // The pictures around it exist, so the message has to name the missing one, with its bytes
        // unchanged.
        const std::string missing = folder / (name + "-missing.bmp");
        EXPECT_EQ(RunProgram({views[0], missing, views[2]}).Errors,
                  std::vector<std::string>{"vistrel-calibrate: cannot read the picture " + missing +
                                           ": no such file"});
    }
}

// No scene point is written twice: no two points of the exported model are seen closer than
// half a pixel to each other in every view, on either sample triplet.
TEST(VistrelCalibrateProgram, ExportsEveryScenePointOnce)
{
    for (const char* triplet : {"triplet-temple", "triplet-fountain"})
    {
        SCOPED_TRACE(triplet);
        const Folder folder("vistrel-calibrate-once");
        const std::string dir = folder / "model";
        std::vector<std::string> arguments;
        for (int v = 1; v <= 3; ++v)
            arguments.push_back(
                testdata::Samples(std::string(triplet) + "/view" + std::to_string(v) + ".bmp"));
        const auto run =
            RunProgram(Concat(arguments, {"--refine", "--colmap", dir}), ">" + (folder / "log"));
        ASSERT_EQ(run.Status, 0);
        const auto model = colmaptext::Read(Read(dir + "/cameras.txt"), Read(dir + "/images.txt"),
                                            Read(dir + "/points3D.txt"));
        // A model with few or no points would have no close pairs either, so a fair number is
        // required before the next check means anything.
        EXPECT_GT(model.Points.size(), 100u);
        EXPECT_EQ(colmaptext::CloseObservationPairs(model, 0.5), 0);
    }
}

// --focal holds the refinement's focal length: in the log, in the JSON and in every camera.
TEST(VistrelCalibrateProgram, HoldsAGivenFocalLength)
{
    const Folder folder("vistrel-calibrate-focal");
    const auto run = RunProgram(
        Concat(Temple(), {"--refine", "--focal", "1525.9", "--json", folder / "run.json"}),
        ">" + (folder / "log.txt"));
    ASSERT_EQ(run.Status, 0);
    ExpectSummary(run, "refined: focal 1525.9 px (given), ");
    const auto log = ReadLines(folder / "log.txt");
    // The line has to be present as a whole. The warning about a poorly determined focal length
    // must be absent, since nothing is estimated when the length is given.
    EXPECT_NE(std::find(log.begin(), log.end(), "focal length: 1525.9 (given)"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), std::string(PoorFocalWarning)), log.end());
    std::ifstream file(folder / "run.json");
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    const QJsonObject metric = document.object()["metricRefinement"].toObject();
    // Compared to within float precision, since 1525.9 has no exact binary form.
    EXPECT_FLOAT_EQ(metric["focalLength"].toDouble(), 1525.9f);
    EXPECT_TRUE(metric["focalLengthGiven"].toBool());
    EXPECT_EQ(metric["focalLengthSigma"].toDouble(-1), 0);
    for (const auto& view : metric["views"].toArray())
        EXPECT_FLOAT_EQ(view.toObject()["K"].toArray()[0].toArray()[0].toDouble(), 1525.9f);
}

// A focal length that no pinhole camera of these pictures can have is refused before any work,
// with nothing written.
TEST(VistrelCalibrateProgram, RefusesAFocalLengthTooShortForThePictures)
{
    const Folder folder("vistrel-calibrate-short-focal");
    const auto run = RunProgram(
        Concat(Temple(), {"--refine", "--focal", "0.0001", "--json", folder / "run.json"}));
    EXPECT_EQ(run.Status, 1);
    // The limit follows from the picture: the diagonal of 480 x 640 is 800 pixels, so half of it
    // is 400, and a view of 170 degrees has 85 on each side. 400 divided by the tangent of 85
    // degrees is about 35.
    EXPECT_EQ(run.Errors,
              std::vector<std::string>{
                  "vistrel-calibrate: --focal must be at least 35 pixels for pictures of 480 x "
                  "640, not 0.0001: a shorter one puts the picture's diagonal beyond 170 degrees "
                  "of view"});
    EXPECT_FALSE(std::filesystem::exists(folder / "run.json"));
}

TEST(VistrelCalibrateProgram, WritesThroughALinkAndKeepsTheFilesMode)
{
    const Folder folder("vistrel-calibrate-modes");
    const std::string target = folder.Write("target.ply", "old\n");
    ::chmod(target.c_str(), 0640);
    // The link's target is given without a folder, so it is resolved from where the link lies and
    // leads to target.ply beside it.
    std::filesystem::create_symlink("target.ply", folder / "link.ply");
    const std::string locked = folder.Write("locked.json", "old\n");
    ::chmod(locked.c_str(), 0444);
    const auto run = RunProgram(Concat(Temple(), {"--ply", folder / "link.ply", "--json", locked}));
    // Root may write a file whatever its permission bits say, so the outcome depends on who runs
    // the test. An ordinary user gets the refusal and ends here; the rest is for root.
    if (::geteuid() != 0)
    {
        // As a plain write would: a file without write permission is not replaced.
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Errors, std::vector<std::string>{"vistrel-calibrate: cannot write --json " +
                                                       locked + ": permission denied"});
        // The first output could have been written. It keeps its content because all the outputs
        // are checked before any of them is.
        EXPECT_EQ(Read(target), "old\n");
        return;
    }
    ASSERT_EQ(run.Status, 0);
    // The link must still be a link: replacing it by a regular file would leave target.ply with
    // its old content.
    EXPECT_TRUE(S_ISLNK(ModeOf(folder / "link.ply")));
    EXPECT_EQ(ReadLines(target).at(0), "ply");
    // The mask cuts off the bits for the file's type and leaves the permissions, which must be
    // those set before the run.
    EXPECT_EQ(ModeOf(target) & 0777, 0640u);
    EXPECT_EQ(ReadLines(locked).at(0), "{");
    EXPECT_EQ(ModeOf(locked) & 0777, 0444u);
    // The target, the link and the locked file, with nothing added.
    EXPECT_EQ(Snapshot(folder.Dir).size(), 3u);
}

TEST(VistrelCalibrateProgram, ConcurrentRunsOnOnePlyAllSucceedWithAWholeFile)
{
    const Folder folder("vistrel-calibrate-concurrent");
    const std::string ply = folder / "points.ply";
    std::string command;
    for (const auto& view : Temple())
        command.append(" ").append(Quoted(view));
    command = std::string(VISTREL_CALIBRATE_PROGRAM) + command + " --ply " + Quoted(ply) +
              " >/dev/null 2>&1";
    // Eight runs at once, each writing its status into a file of its own.
    std::string script;
    // Each run goes into a subshell in the background, which writes the program's status once it
    // has ended. The names of the status files differ, so the runs share only the PLY.
    for (int k = 0; k < 8; ++k)
        script += "(" + command + "; echo $? >" + Quoted(folder / ("status" + std::to_string(k))) +
                  ") & ";
    // A wait without arguments returns 0 whatever its jobs returned, so this only shows that the
    // script ran. The results are read from the status files below.
    ASSERT_EQ(std::system(("sh -c " + Quoted(script + "wait")).c_str()), 0);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(Read(folder / ("status" + std::to_string(k))), "0\n") << k;
    const auto lines = ReadLines(ply);
    ASSERT_GT(lines.size(), 8u);
    // The fourth line of the header gives the number of points, and eight lines are header. Text
    // mixed from several runs, or cut short, would not agree with its own count.
    EXPECT_EQ(lines[3], "element vertex " + std::to_string(lines.size() - 8));
    EXPECT_EQ(Snapshot(folder.Dir).size(), 9u); // the PLY and the statuses, no temporary
}

// A standard stream named as a file is refused before any work: the log that standard output
// appends to keeps its content and gets no line.
TEST(VistrelCalibrateProgram, NeverWritesOverAStandardStreamAndAFailedOneIsAnError)
{
    const Folder folder("vistrel-calibrate-stdout");
    const std::string ply = folder / "points.ply";
    const std::string log = folder.Write("mylog.txt", "my log\n");
    const auto before = Snapshot(folder.Dir);
    const std::string hint = "; name it - to write to standard output";
    const std::string isOutput = ": it is the standard output" + hint;
    const struct
    {
        std::vector<std::string> Arguments;
        std::string Redirect, Message;
    } cases[] = {
        {Concat(Temple(), {"--ply", ply}), ">/dev/full", "cannot write to standard output"},
        {Concat(Temple(), {"--ply", ply}), ">&-", "standard output is closed"},
        {{"--help"}, ">/dev/full", "cannot write to standard output"},
        {Concat(Temple(), {"--json", "/dev/stdout"}), ">>" + log,
         "cannot write --json /dev/stdout" + isOutput},
        {Concat(Temple(), {"--json", "/proc/self/fd/1"}), ">>" + log,
         "cannot write --json /proc/self/fd/1" + isOutput},
        {Concat(Temple(), {"--ply", ply, "--json", log}), ">>" + log,
         "cannot write --json " + log + isOutput},
        {Concat(Temple(), {"--ply", "/dev/stderr"}), ">>" + log,
         "cannot write --ply /dev/stderr: it is the standard error" + hint},
        {Concat(Temple(), {"--ply", "/dev/tty"}), ">>" + log,
         "cannot write --ply /dev/tty: it is a device, not a regular file" + hint},
        {Concat(Temple(), {"--json", "-", "--refine", "--ply-linear", "-"}), ">>" + log,
         "--ply-linear and --json cannot both go to standard output (-)"},
        // Standard output is written first: when it fails, no named file is replaced.
        {Concat(Temple(), {"--quiet", "--ply", "-", "--json", log}), ">/dev/full",
         "cannot write to standard output"},
    };
    for (const auto& c : cases)
    {
        const auto run = RunProgram(c.Arguments, c.Redirect);
        EXPECT_EQ(run.Status, 1) << c.Redirect;
        EXPECT_EQ(run.Errors, std::vector<std::string>{"vistrel-calibrate: " + c.Message});
    }
    EXPECT_EQ(Snapshot(folder.Dir), before);
}

// With "-" the output goes to standard output, the same bytes a file gets, and the log lines
// go to standard error; nothing reaches standard output when the run fails.
// /dev/null and the user's own pipe are written to as they are (they cannot be replaced), even
// when standard output goes to /dev/null too.
TEST(VistrelCalibrateProgram, WritesToDevNullAndToAPipeOfTheUsersAsTheyAre)
{
    const Folder folder("vistrel-calibrate-pipes");
    const std::string fifo = folder / "json.fifo", ply = folder / "points.ply";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string read;
    std::thread reader([&] { read = Read(fifo); }); // until the program closes the FIFO
    const auto run = RunProgram(Concat(Temple(), {"--quiet", "--json", fifo, "--ply", "/dev/null",
                                                  "--ply-linear", ply, "--refine"}));
    const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); // when it never opened it
    if (unblock >= 0)
        ::close(unblock);
    reader.join();
    EXPECT_EQ(run.Status, 0);
    ExpectSummary(run, "refined: focal ");
    EXPECT_EQ(read.rfind("{\n  \"fundamentalMatrix\": [", 0), 0u);
    EXPECT_EQ(Read(ply).rfind("ply\n", 0), 0u);
    EXPECT_EQ(ModeOf(fifo) & S_IFMT, static_cast<mode_t>(S_IFIFO)); // still the user's FIFO
}

// With "-" the output goes to standard output, the same bytes a file gets, and the log lines
// go to standard error; nothing reaches standard output when the run fails.
TEST(VistrelCalibrateProgram, WritesAnOutputNamedMinusToStandardOutput)
{
    const Folder folder("vistrel-calibrate-minus");
    const std::string out = folder / "out";
    // The run to compare with: both outputs go to files, so the log goes to standard output and
    // only the summary to standard error.
    const auto plain = RunProgram(
        Concat(Temple(), {"--json", folder / "run.json", "--ply", folder / "run.ply"}), ">" + out);
    ASSERT_EQ(plain.Status, 0);
    ExpectSummary(plain, "linear: focal ");
    const auto log = ReadLines(out);
    ASSERT_GT(log.size(), 100u);
    // The JSON as an object, but for the options it records (the names of the outputs differ).
    const auto result = [](const std::string& text)
    {
        QJsonParseError error;
        QJsonObject root =
            QJsonDocument::fromJson(QByteArray::fromStdString(text), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        // take() removes the options from the object and returns them. Ten are recorded: the
        // twelve of the table without --help and --version.
        EXPECT_EQ(root.take("options").toObject().size(), 10);
        return root;
    };
    const QJsonObject json = result(Read(folder / "run.json"));
    // Guards the comparisons below, which two empty objects would pass.
    ASSERT_TRUE(json.contains("fundamentalMatrix"));

    const struct
    {
        std::vector<std::string> Arguments;
        // The whole log followed by the summary, in that order, as standard output now belongs to
        // the result. With --quiet only the summary remains.
        std::vector<std::string> Errors; // the log lines, which go to standard error
    } cases[] = {
        {{"--json", "-"}, Concat(log, plain.Errors)},
        {{"--ply", "-"}, Concat(log, plain.Errors)},
        {{"--quiet", "--json", "-"}, plain.Errors},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        const auto run = RunProgram(Concat(Temple(), c.Arguments), ">" + out);
        ASSERT_EQ(run.Status, 0);
        EXPECT_EQ(run.Errors, c.Errors);
        // A PLY holds nothing about the options and is compared byte for byte. The JSON records
        // the names of its outputs, which differ between the runs, so it is compared after these
        // are taken out.
        if (c.Arguments[0] == "--ply")
            EXPECT_EQ(Read(out), Read(folder / "run.ply"));
        else
            EXPECT_EQ(result(Read(out)), json);
    }

    const auto failed =
        RunProgram(Concat(Temple(), {"--min-distance", "5000", "--json", "-"}), ">" + out);
    EXPECT_EQ(failed.Status, 1);
    // The shell empties the file before the program starts, so an empty text means that the failed
    // run wrote nothing to it.
    EXPECT_EQ(Read(out), "");
    ASSERT_FALSE(failed.Errors.empty());
    // Log lines may come before the refusal on standard error, so only the last line is looked at.
    EXPECT_EQ(failed.Errors.back().rfind("vistrel-calibrate: The minimum distance", 0), 0u);
}

TEST(VistrelCalibrateProgram, PrintsItsHelpAndVersion)
{
    const Folder folder("vistrel-calibrate-help");
    for (const char* option : {"--help", "-h"})
    {
        const auto run = RunProgram({option}, ">" + (folder / "out"));
        EXPECT_EQ(run.Status, 0);
        EXPECT_TRUE(run.Errors.empty());
        EXPECT_EQ(Read(folder / "out"), CalibrateHelp());
    }
    const auto run = RunProgram({"--version"}, ">" + (folder / "out"));
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(Read(folder / "out"), platform::VersionText("vistrel-calibrate"));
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

} // namespace
} // namespace vistrel

namespace vistrel
{
namespace
{

TEST(ParseCalibrateArguments, TakesTheRefinementAndItsLinearPly)
{
    const auto options = ParseCalibrateArguments(
        {"a", "b", "c", "--refine", "--ply-linear", "l.ply", "--ply", "r.ply"});
    EXPECT_TRUE(options.Refine);
    EXPECT_EQ(options.PlyLinearFile, "l.ply");
    EXPECT_EQ(options.PlyFile, "r.ply");
    EXPECT_FALSE(ParseCalibrateArguments({"a", "b", "c"}).Refine);
    // A linear PLY is asked for beside the refined points, so without --refine it is refused
    // instead of being ignored.
    EXPECT_THROW(ParseCalibrateArguments({"a", "b", "c", "--ply-linear", "l.ply"}),
                 platform::PlatformError);
    EXPECT_EQ(FocalOption(ParseCalibrateArguments({"a", "b", "c", "--refine", "--focal", "912.5"})),
              912.5);
    // The 0 stands for a focal length to be estimated. It cannot be confused with a given one,
    // because "--focal 0" is refused.
    EXPECT_EQ(FocalOption(ParseCalibrateArguments({"a", "b", "c", "--refine"})), 0);
}

TEST(SummaryLine, GivesTheRefinedOrTheLinearResult)
{
    // The first diagonal entry scales FocalX to pixels and the second FocalY: 2.125 x 720 is 1530
    // and 1.5 x 960 is 1440, the two numbers of the linear line.
    const cv::Mat k = (cv::Mat_<float>(3, 3) << 720, 0, 240, 0, 960, 320, 0, 0, 1);
    // The matrix has a column for each point, so its 365 columns are the "365 points" of the
    // summary. Its values do not matter here.
    CalibrationRun run(cv::Mat::ones(9, 365, CV_32F), k, k.inv());
    run.FocalX = 2.125f, run.FocalY = 1.5f;
    // The last entry is the one reported: 0.5601 becomes 0.560.
    run.ErrorHistory = {100, 0.58f, 0.5601f};
    MetricReconstruction refined;
    refined.Focal = 1511.06;
    // The summary counts the entries and does not use their values: three indices give "3 of 557
    // tracks".
    refined.Tracks = {0, 3, 7};
    refined.TrackCount = 557;
    refined.MeanReprojectionError = 0.14249;
    refined.FocalSigma = 281.04;
    MetricReconstruction undetermined = refined, given = refined;
    // NaN is how a reconstruction says that the views do not determine the focal length. It must
    // come out as "sigma unknown", not as a number.
    undetermined.FocalSigma = std::numeric_limits<double>::quiet_NaN();
    // The sigma of 281.04 is left in this copy, so the line also shows that a given focal length
    // takes precedence over it.
    given.FocalGiven = true;
    CalibrationRun unrefined = run;
    // With one entry there has been no step of the refinement and so no error to report. The
    // summary then says nan rather than passing off the 100 as a result.
    unrefined.ErrorHistory = {100};
    const struct
    {
        // Refers to the runs declared above, which outlive the table, so the two linear rows can
        // use different runs without copies.
        const CalibrationRun& Run;
        const MetricReconstruction* Refined;
        std::string Line;
    } cases[] = {
        {run, &refined,
         "refined: focal 1511.1 px (sigma 281.0), 3 of 557 tracks, mean error 0.142 px"},
        {run, &undetermined,
         "refined: focal 1511.1 px (sigma unknown), 3 of 557 tracks, mean error 0.142 px"},
        {run, &given, "refined: focal 1511.1 px (given), 3 of 557 tracks, mean error 0.142 px"},
        {run, nullptr, "linear: focal 1530.0 x 1440.0 px, 365 points, mean error 0.560 px"},
        {unrefined, nullptr, "linear: focal 1530.0 x 1440.0 px, 365 points, mean error nan px"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SummaryLine(c.Run, c.Refined), c.Line);
}

} // namespace
} // namespace vistrel

namespace vistrel
{
namespace
{

TEST(LinearMisfit, RefusesAMeanErrorPastTheTrackersWindow)
{
    const cv::Mat k = cv::Mat::eye(3, 3, CV_32F);
    CalibrationRun run(cv::Mat::ones(9, 8, CV_32F), k, k);
    const struct
    {
        std::vector<float> History;
        bool Refused;
    } cases[] = {
        {{100}, false}, // no refinement step: nothing to judge
        {{100, 0.56f}, false}, {{100, 21}, false}, {{100, 21.06f}, true}, {{100, 304.3f}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.History));
        run.ErrorHistory = c.History;
        const auto why = LinearMisfit(run);
        ASSERT_EQ(why.has_value(), c.Refused);
        if (why)
        {
            EXPECT_EQ(*why, "the calibration does not fit the pictures: its mean error is " +
                                std::string(c.History.back() > 300 ? "304.3" : "21.1") +
                                " px, more than the tracker's 21-pixel window, so the matched "
                                "corners are not of one scene seen from three places (is one "
                                "picture of another scene, or noise?)");
        }
    }
}

TEST(CorrespondenceFailure, SaysWhatKeptTheMatchesFromTheCalibration)
{
    CalibrateOptions options;
    options.Images = {"a.png", "b.png", "c.png"};
    options.MinDistance = "799";
    cv::Mat one(40, 40, CV_8U), other(40, 40, CV_8U);
    cv::randu(one, 0, 256);
    cv::randu(other, 0, 256);
    const struct
    {
        int Corners, Correspondences;
        std::array<cv::Mat, 3> Pictures;
        std::string Why; // empty: not the correspondence step's failure
    } cases[] = {
        {500, 8, {one, one, one}, ""},
        {0,
         0,
         {one, other, one},
         "IMAGE1 a.png shows no corner to follow (it is of one grey "
         "level, or nearly)"},
        {1,
         0,
         {one, other, one},
         "only 1 corner found in IMAGE1 a.png, and the calibration needs 8: give a smaller "
         "--min-distance (now 799) or --quality (now 1e-3)"},
        {7,
         0,
         {one, other, one},
         "only 7 corners found in IMAGE1 a.png, and the calibration needs 8: give a smaller "
         "--min-distance (now 799) or --quality (now 1e-3)"},
        {8,
         7,
         {one, other, other},
         "IMAGE2 b.png and IMAGE3 c.png are the same picture: the three views must be taken "
         "from different places"},
        {8,
         0,
         {one, other, one.clone()},
         "IMAGE1 a.png and IMAGE3 c.png are the same picture: the three views must be taken "
         "from different places"},
        {8,
         0,
         {one, other, 255 - one},
         "no corner of IMAGE1 could be followed through IMAGE2 into IMAGE3: the pictures do not "
         "show one scene from nearby places"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Why);
        WorkbenchState workbench(1000);
        workbench.CornerCount = {c.Corners, 500, 500};
        workbench.CorrespondenceCount = c.Correspondences;
        EXPECT_EQ(CorrespondenceFailure(workbench, c.Pictures, options).value_or(""), c.Why);
    }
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
        const auto run = RunProgram(c.Arguments, ">" + (folder / "log"));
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

} // namespace
} // namespace vistrel
