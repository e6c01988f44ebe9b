// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrateCommand.h"

#include "RunRecord.h"

#include "platform/PictureFiles.h"
#include "vistrel/export/DatabaseGuard.h"
#include "vistrel/export/ModelExport.h"
#include "vistrel/features/Correspondence.h"

#include "platform/FloatChecks.h"
#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

namespace vistrel
{

namespace
{

// The output files given, standard output's name included, in the order the messages name them.
std::vector<platform::NamedFile> NamedOutputs(const CalibrateOptions& options)
{
    std::vector<platform::NamedFile> outputs;
    for (const auto& [role, path] : {std::pair<std::string, std::string>{"--ply", options.PlyFile},
                                     {"--ply-linear", options.PlyLinearFile},
                                     {"--json", options.JsonFile}})
        if (!path.empty())
            outputs.push_back({role, path});
    return outputs;
}

} // namespace

std::span<const CalibrateOption> CalibrateOptionTable()
{
    using O = CalibrateOptions;
    // The limits and defaults the help names, from the constants that hold them.
    static const O defaults;
    static const std::string qualityHelp =
        "corner quality level, greater than 0 and less than 1 (default " + defaults.Quality + ")";
    static const std::string distanceHelp =
        "least distance between corners in pixels, 0 or more (default " + defaults.MinDistance +
        ")";
    static const std::string pointsHelp =
        "most corners per picture, " + std::to_string(MinimumCorrespondences) + " to " +
        std::to_string(MaxPointCapacity) + " (default " + defaults.MaxPoints + ")";
    static const CalibrateOption table[] = {
        {.Line = {.Name = "quality", .Value = "Q", .Help = qualityHelp.c_str()},
         .Text = &O::Quality,
         .RecordKey = "quality",
         .Recorded = RecordedAs::Number},
        {.Line = {.Name = "min-distance", .Value = "D", .Help = distanceHelp.c_str()},
         .Text = &O::MinDistance,
         .RecordKey = "minDistance",
         .Recorded = RecordedAs::Number},
        {.Line = {.Name = "max-points", .Value = "N", .Help = pointsHelp.c_str()},
         .Text = &O::MaxPoints,
         .RecordKey = "maxPoints",
         .Recorded = RecordedAs::Integer},
        {.Line = {.Name = "refine",
                  .Value = nullptr,
                  .Help = "add the metric refinement; its points go to --ply (default: off)"},
         .Switch = &O::Refine,
         .RecordKey = "refine"},
        {.Line = {.Name = "quiet",
                  .Value = nullptr,
                  .Help = "print no log lines, only the summary line (default: off)"},
         .Switch = &O::Quiet,
         .RecordKey = "quiet"},
        {.Line = {.Name = "focal",
                  .Value = "PIXELS",
                  .Help = "with --refine, hold the focal length at this known value, greater "
                          "than 0 (default: estimated)",
                  .Within = "refine"},
         .Text = &O::Focal,
         .RecordKey = "focal",
         .Recorded = RecordedAs::Focal},
        {.Line = {.Name = "ply",
                  .Value = "FILE",
                  .Help = "write the Euclidean points as an ASCII PLY point cloud (default: "
                          "none)"},
         .Text = &O::PlyFile,
         .RecordKey = "ply"},
        {.Line = {.Name = "json",
                  .Value = "FILE",
                  .Help = "write the fundamental matrix, the error history, the focal lengths, "
                          "the cameras, the poses and what the run came from as JSON (default: "
                          "none)"},
         .Text = &O::JsonFile,
         .RecordKey = "json"},
        {.Line = {.Name = "colmap",
                  .Value = "DIR",
                  .Help = "with --refine, write the refined model as cameras, images and "
                          "points3D .bin and .txt and database.db in DIR, made if missing "
                          "(default: none)",
                  .Within = "refine"},
         .Text = &O::ColmapFolder,
         .RecordKey = "colmap"},
        {.Line = {.Name = "ply-linear",
                  .Value = "FILE",
                  .Help = "with --refine, write the linear Euclidean points as well (default: "
                          "none)",
                  .Within = "refine"},
         .Text = &O::PlyLinearFile,
         .RecordKey = "plyLinear"},
        {.Line = platform::HelpOption, .Switch = &O::Help},
        {.Line = platform::VersionOption, .Switch = &O::Version},
    };
    return table;
}

namespace
{

const std::vector<platform::CommandLineOption>& CalibrateOptionLines()
{
    // Built on the first call and kept, since callers receive a reference to it.
    static const auto lines = platform::OptionLines(CalibrateOptionTable());
    return lines;
}

} // namespace

std::string CalibrateUsage(std::size_t width)
{
    return platform::UsageText("vistrel-calibrate", CalibrateOptionLines(), "IMAGE1 IMAGE2 IMAGE3",
                               width);
}

std::string CalibrateHelp()
{
    return CalibrateUsage(platform::HelpWidth) + R"(

Runs the workbench's "Calibrate" on three pictures of one size (IMAGE1 the left view, IMAGE2 the
middle one, IMAGE3 the right one; BMP, PNG, JPEG, PNM, TIFF or any other format OpenCV reads, at
most )" + std::to_string(platform::MaxPicturePixels) +
           R"( pixels each), prints its log lines on standard output and ends with one line on
standard error, "refined: focal F px (sigma S), N of M tracks, mean error E px" or "linear: focal
FX x FY px, N points, mean error E px".

options:
)" + platform::OptionsHelp(CalibrateOptionLines(), 21, "pictures") +
           R"(
A FILE of --ply, --ply-linear or --json may be - for standard output (one of them at most); the
log lines then go to standard error. The output files are written all or nothing, never over a
picture, over one another, over standard output or standard error or to a device. A FILE that is
/dev/null or a pipe of your own (a FIFO, or >(...) in bash) is written to as it is, which cannot
be all or nothing; it and standard output are written first, and the files are replaced only
once they have taken their part. On any error
the reason is one line on standard error, nothing goes to standard output after the log lines
and the exit status is 1, or 2 when an option is unknown or ambiguous, lacks its value or is a
switch given one.
)";
}

namespace
{

// The pictures given, and the options that need another or exclude one another.
void CheckCombinations(const CalibrateOptions& options, std::size_t images, bool noArguments)
{
    if (noArguments)
        throw platform::PlatformError(CalibrateUsage());
    if (images < options.Images.size())
        throw platform::PlatformError("three pictures are needed, " + std::to_string(images) +
                                      " given" + platform::SeeHelp);
    if (!options.ColmapFolder.empty() && !options.Refine)
        throw platform::PlatformError("--colmap needs --refine");
    if (!options.PlyLinearFile.empty() && !options.Refine)
        throw platform::PlatformError("--ply-linear needs --refine");
    if (!options.Focal.empty() && !options.Refine)
        throw platform::PlatformError("--focal needs --refine");
    std::vector<std::string> onStandardOutput;
    for (const auto& [role, path] : NamedOutputs(options))
        if (path == StandardOutputName)
            onStandardOutput.push_back(role);
    if (options.ColmapFolder == StandardOutputName)
        throw platform::PlatformError(
            "--colmap cannot go to standard output (-): it writes a folder; ./- names a folder -");
    if (onStandardOutput.size() > 1)
        throw platform::PlatformError(onStandardOutput[0] + " and " + onStandardOutput[1] +
                                      " cannot both go to standard output (-)");
}

// The numbers as the corner detection reads them, checked before any work.
void CheckCornerNumbers(const CalibrateOptions& options)
{
    const auto number = [](const char* option, const auto& convert)
    {
        try
        {
            return convert();
        }
        catch (const platform::PlatformError& error)
        {
            throw platform::PlatformError(std::string(option) + ": " + error.what());
        }
    };
    const double quality =
        number("--quality", [&] { return platform::TextToFloat(options.Quality); });
    // A corner is kept when its strength exceeds quality times the strongest one's: at 1 or more
    // none is.
    if (!(quality > 0 && quality < 1))
        throw platform::PlatformError(
            "--quality must be a number greater than 0 and less than 1, not " + options.Quality);
    const double distance =
        number("--min-distance", [&] { return platform::TextToFloat(options.MinDistance); });
    if (!(distance >= 0) || !std::isfinite(distance))
        throw platform::PlatformError("--min-distance must be a number of 0 or more, not " +
                                      options.MinDistance);
    const int points =
        number("--max-points", [&] { return platform::TextToInt(options.MaxPoints); });
    // Fewer corners than the calibration's correspondences can never calibrate.
    if (points < MinimumCorrespondences || points > MaxPointCapacity)
        throw platform::PlatformError(
            "--max-points must be between " + std::to_string(MinimumCorrespondences) + " and " +
            std::to_string(MaxPointCapacity) + ", not " + options.MaxPoints +
            (points < MinimumCorrespondences && points >= 0
                 ? ": the calibration needs " + std::to_string(MinimumCorrespondences) +
                       " correspondences"
                 : ""));
}

// The --focal number within the limits that need no picture; the least focal length the pictures'
// size allows is checked once they are read (CalibratePictures).
void CheckFocalNumber(const CalibrateOptions& options)
{
    KnownFocalFromText(options.Focal, "--focal");
}

} // namespace

CalibrateOptions ParseCalibrateArguments(const std::vector<std::string>& arguments)
{
    CalibrateOptions options;
    std::size_t images = 0;
    const auto table = CalibrateOptionTable();
    platform::ReadCommandLine(
        arguments, CalibrateOptionLines(),
        [&](std::size_t k, const std::vector<std::string>& values)
        {
            const CalibrateOption& option = table[k];
            if (option.Switch)
            {
                options.*option.Switch = true;
                return;
            }
            // A number of blanks alone is no more a value than nothing.
            if (values[0].empty() || (option.Text == &CalibrateOptions::Focal &&
                                      values[0].find_first_not_of(" \t") == std::string::npos))
                throw platform::PlatformError(platform::OptionFlag(option.Line) +
                                              " needs a value, not an empty one");
            options.*option.Text = values[0];
        },
        [&](const std::string& picture)
        {
            if (images == options.Images.size())
                throw platform::PlatformError("more than three pictures given: " + picture +
                                              platform::SeeHelp);
            options.Images[images++] = picture;
        });
    if (options.Help || options.Version)
        return options;
    CheckCombinations(options, images, arguments.empty());
    CheckCornerNumbers(options);
    CheckFocalNumber(options);
    return options;
}

double FocalOption(const CalibrateOptions& options, cv::Size picture)
{
    return KnownFocalFromText(options.Focal, "--focal", picture);
}

std::vector<platform::NamedFile> InputFiles(const CalibrateOptions& options)
{
    return {{"IMAGE1", options.Images[0]},
            {"IMAGE2", options.Images[1]},
            {"IMAGE3", options.Images[2]}};
}

std::vector<platform::NamedFile> OutputFiles(const CalibrateOptions& options)
{
    std::vector<platform::NamedFile> outputs;
    for (const auto& output : NamedOutputs(options))
        if (output.Path != StandardOutputName)
            outputs.push_back(output);
    return outputs;
}

// Returns the first match, which after parsing is also the only one, since two options with "-"
// are refused there. An empty text means that no output goes to standard output.
std::string StandardOutputOption(const CalibrateOptions& options)
{
    for (const auto& [role, path] : NamedOutputs(options))
        if (path == StandardOutputName)
            return role;
    return {};
}

bool ColouredOutputs(const CalibrateOptions& options)
{
    return options.Refine && (!options.PlyFile.empty() || !options.ColmapFolder.empty());
}

std::array<std::string, 3> ModelImageNames(const CalibrateOptions& options)
{
    std::array<std::string, 3> names;
    for (std::size_t k = 0; k < names.size(); ++k)
        names[k] = ImageNameOf(options.Images[k]);
    return names;
}

void CheckCalibrateOutputs(const CalibrateOptions& options)
{
    if (!options.ColmapFolder.empty())
        CheckModelImageNames("--colmap", options.ColmapFolder, ModelImageNames(options));
    auto outputs = OutputFiles(options);
    if (!options.ColmapFolder.empty() &&
        platform::CheckOutputFolder("--colmap", options.ColmapFolder))
        for (const auto& file : ColmapFiles(options.ColmapFolder))
            outputs.push_back({"--colmap", file});
    platform::CheckOutputs(InputFiles(options), outputs, "; name it - to write to standard output");
    if (!options.ColmapFolder.empty())
        CheckDatabaseReplaceable("--colmap", options.ColmapFolder);
}

CalibrationResult CalibratePictures(const std::array<cv::Mat, 3>& pictures,
                                    const CalibrateOptions& options, GeometryState& geometry,
                                    platform::LogLines& log)
{
    WorkbenchState workbench(platform::TextToInt(options.MaxPoints));
    workbench.LeftImage = pictures[0];
    workbench.RightImage = pictures[2]; // no RightImageCopy: it serves only the window's clicks

    // Nobody sees the corners here: only those of Image 1, which the tracking starts from, are
    // found; nor the chart or the views, so nothing is plotted or drawn.
    const CalibrationSettings settings{
        .Features = {{options.Quality, options.MinDistance, options.MaxPoints}},
        .Refine = options.Refine,
        .KnownFocal = FocalOption(options, pictures[0].size()),
        .Corners = CornerImages::Tracked};
    try
    {
        return CalibrateThreeViews(geometry, workbench, settings, {.Log = log},
                                   [&] { workbench.MiddleImage = pictures[1]; });
    }
    catch (const platform::PlatformError& error)
    {
        // The tracks' filter raises the invalid operation on no points: the workbench's own
        // message stays the log's last line, and the error line says why there were none.
        const auto why = error.what() == std::string_view(platform::InvalidOperationMessage)
                             ? CorrespondenceFailure(workbench, pictures, options)
                             : std::nullopt;
        if (!why)
            throw;
        log.Add(error.what());
        throw platform::PlatformError(*why);
    }
}

Refusal CorrespondenceFailure(const WorkbenchState& workbench,
                              const std::array<cv::Mat, 3>& pictures,
                              const CalibrateOptions& options)
{
    if (workbench.CorrespondenceCount >= MinimumCorrespondences)
        return std::nullopt; // the failure came later, in the geometry
    const auto image = [&](int k)
    { return "IMAGE" + std::to_string(k + 1) + " " + options.Images[static_cast<std::size_t>(k)]; };
    const int corners = workbench.CornerCount[0];
    if (corners == 0)
        return image(0) + " shows no corner to follow (it is of one grey level, or nearly)";
    if (corners < MinimumCorrespondences)
        return "only " + std::to_string(corners) + " corner" + (corners == 1 ? "" : "s") +
               " found in " + image(0) + ", and the calibration needs " +
               std::to_string(MinimumCorrespondences) + ": give a smaller --min-distance (now " +
               options.MinDistance + ") or --quality (now " + options.Quality + ")";
    for (const auto& [a, b] : {std::pair(0, 1), std::pair(1, 2), std::pair(0, 2)})
        if (cv::norm(pictures[static_cast<std::size_t>(a)], pictures[static_cast<std::size_t>(b)],
                     cv::NORM_INF) == 0)
            return image(a) + " and " + image(b) +
                   " are the same picture: the three views must be taken from different places";
    return "no corner of IMAGE1 could be followed through IMAGE2 into IMAGE3: the pictures do not "
           "show one scene from nearby places";
}

Refusal LinearMisfit(const CalibrationRun& run)
{
    if (run.ErrorHistory.size() < 2)
        return std::nullopt;
    const double error = run.ErrorHistory.back();
    if (error <= TrackerWindow)
        return std::nullopt;
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f", error);
    return "the calibration does not fit the pictures: its mean error is " +
           std::string(text.data()) + " px, more than the tracker's " +
           std::to_string(TrackerWindow) +
           "-pixel window, so the matched corners are not of one scene seen from three places (is "
           "one picture of another scene, or noise?)";
}

// A null refined selects the linear wording; otherwise run is not looked at.
std::string SummaryLine(const CalibrationRun& run, const MetricReconstruction* refined)
{
    // A tenth of a pixel for the focal lengths, a thousandth for the errors: finer than either
    // is known, coarse enough to read at a glance.
    const auto fixed = [](double value, int decimals)
    {
        // snprintf cuts the text at 63 characters and ends it with a zero, so a huge value is
        // shortened instead of overrunning the buffer.
        std::array<char, 64> text{};
        std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
        return std::string(text.data());
    };
    if (refined)
    {
        // A given focal length is tested first, so its sigma is not consulted. An estimated one
        // shows its sigma only if that is finite, which keeps "nan" and "inf" out of the
        // parentheses.
        const std::string sigma = refined->FocalGiven ? "given"
                                  : std::isfinite(refined->FocalSigma)
                                      ? "sigma " + fixed(refined->FocalSigma, 1)
                                      : "sigma unknown";
        return "refined: focal " + fixed(refined->Focal, 1) + " px (" + sigma + "), " +
               std::to_string(refined->Tracks.size()) + " of " +
               std::to_string(refined->TrackCount) + " tracks, mean error " +
               fixed(refined->MeanReprojectionError, 3) + " px";
    }
    // The first entry precedes the refinement iterations, so a history of one entry holds no error
    // to report and NAN is printed in its place.
    const double error = run.ErrorHistory.size() > 1 ? run.ErrorHistory.back() : NAN;
    // FocalX and FocalY are factors on the initial guess: for a picture 640 wide the guess is 960,
    // and a factor of 0.85 gives 816.0 px.
    return "linear: focal " + fixed(run.FocalX * run.InitialK.at<float>(0, 0), 1) + " x " +
           fixed(run.FocalY * run.InitialK.at<float>(1, 1), 1) + " px, " +
           std::to_string(run.PointCount) + " points, mean error " + fixed(error, 3) + " px";
}

} // namespace vistrel
