// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "vistrel/calibration/CalibrationPipeline.h"
#include "vistrel/geometry/CalibrationRun.h"
#include "vistrel/geometry/GeometryState.h"
#include "vistrel/refinement/MetricRefinement.h"

#include "platform/CommandLine.h"
#include "platform/OutputFiles.h"

#include "platform/LogLines.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vistrel
{

// The command line: three picture files, the feature parameters as texts (the window's defaults
// unless given) and the optional output files.
struct CalibrateOptions
{
    std::array<std::string, 3> Images;
    std::string Quality = "1e-3";
    std::string MinDistance = "10";
    std::string MaxPoints = "1000";
    std::string PlyFile;
    std::string JsonFile;
    std::string ColmapFolder;  // with --refine, the folder of the refined model's text files
    bool Refine = false;       // the metric refinement after the calibration
    std::string PlyLinearFile; // the linear Euclidean points, beside the refined ones in PlyFile
    std::string Focal;         // with --refine, a known focal length in pixels; empty: estimated
    bool Quiet = false;        // --quiet: no log lines
    bool Help = false;         // --help or -h: print CalibrateHelp, nothing else
    bool Version = false;      // --version: print the version, nothing else

    bool operator==(const CalibrateOptions&) const = default;
};

// How the JSON's "options" gives a value option's text: a number, an integer, the --focal number
// (null when it is estimated) or a file name (null when none is given).
enum class RecordedAs
{
    Number,
    Integer,
    Focal,
    Name
};

// One option of the command line: its row of the parser's and the help's table, the field its
// value goes to or the switch it sets, and its key in the JSON's "options".
struct CalibrateOption
{
    platform::CommandLineOption Line;
    std::string CalibrateOptions::*Text = nullptr; // a value's field
    bool CalibrateOptions::*Switch = nullptr;      // a switch's field
    const char* RecordKey = nullptr;               // none: not recorded (--help, --version)
    RecordedAs Recorded = RecordedAs::Name;
};
// In the order of the help and of the JSON's "options".
std::span<const CalibrateOption> CalibrateOptionTable();

// The file name of --ply, --ply-linear or --json that means standard output.
inline constexpr const char* StandardOutputName = "-";

// The usage line made from the option table (platform::UsageText), wrapped at width: the line a
// run without arguments ends with, in one line, and the top of CalibrateHelp.
std::string CalibrateUsage(std::size_t width = std::string::npos);

// The --focal number in pixels (KnownFocalFromText), 0 when not given.
double FocalOption(const CalibrateOptions& options, cv::Size picture = {});

// The usage, every option with its default, and what the program writes.
std::string CalibrateHelp();

// The arguments read by the table (platform::ReadCommandLine): raises platform::UsageError for
// an unknown or ambiguous option or a missing value, and platform::PlatformError with a one-line
// message naming the wrong argument for the rest: a repeated option, an empty value, a number
// out of its range (--max-points at most MaxPointCapacity), not three pictures, two outputs (or
// --colmap) on standard output. After "--" every argument is a picture, whatever it starts with.
CalibrateOptions ParseCalibrateArguments(const std::vector<std::string>& arguments);

// The pictures and the output files of the options with the names the messages give them;
// OutputFiles leaves out the one named StandardOutputName.
std::vector<platform::NamedFile> InputFiles(const CalibrateOptions& options);
std::vector<platform::NamedFile> OutputFiles(const CalibrateOptions& options);
// The option whose file is standard output ("--json"), empty when none is.
std::string StandardOutputOption(const CalibrateOptions& options);

// Whether the options ask for an output that carries the refined points' colours (--ply or
// --colmap with --refine).
bool ColouredOutputs(const CalibrateOptions& options);

// The three pictures as decoded (ReadGreyOrColourPicture: one channel of a grey file, blue, green,
// red otherwise); raises when one cannot be read or when they are not all of one size.
// PictureKind::Grey keeps only each one's grey picture (GreyPicture), for the calibration.
enum class PictureKind
{
    Grey,
    Decoded
};
std::array<cv::Mat, 3> LoadPictures(const CalibrateOptions& options,
                                    PictureKind kind = PictureKind::Grey);

// The pictures' names in the --colmap model: their files' base names (ImageNameOf).
std::array<std::string, 3> ModelImageNames(const CalibrateOptions& options);

// Before any work: the pictures' names can be held by the --colmap model (CheckModelImageNames),
// every output can be written and none is an input, another output, standard output or error
// or a device
// (CheckOutputs), the --colmap folder's files included; a --colmap folder that does not exist
// yet must be one that can be made (CheckOutputFolder).
void CheckCalibrateOutputs(const CalibrateOptions& options);

// The window's calibration of the three pictures, with the metric refinement when the options
// ask for it; the log lines go to log, a refusal's reason last. A failure of the correspondence
// step raises CorrespondenceFailure's reason, its own message then the log's last line.
CalibrationResult CalibratePictures(const std::array<cv::Mat, 3>& pictures,
                                    const CalibrateOptions& options, GeometryState& geometry,
                                    platform::LogLines& log);

using Refusal = std::optional<std::string>;

// Why the correspondence step of CalibratePictures could not give the calibration its matches,
// said as what the user can change (IMAGE1 without corners, too few of them for the options, two
// views that are one picture); nothing when the calibration got them (a later failure).
Refusal CorrespondenceFailure(const WorkbenchState& workbench,
                              const std::array<cv::Mat, 3>& pictures,
                              const CalibrateOptions& options);

// A linear calibration whose mean error exceeds the tracker's window (TrackerWindow): correct
// matches sit within that window of where the model puts them; real views give 0.5-11 px (the
// temple and the fountain, either way round), a picture of noise among them 35-3200 px.
Refusal LinearMisfit(const CalibrationRun& run);

// The one line a run ends with on standard error: with a refinement "refined: focal F px (sigma
// S), N of M tracks, mean error E px" ("(given)" for a --focal, "(sigma unknown)" when the views
// do not determine it), else "linear: focal FX x FY px, N points, mean error E px", the last
// error of the linear refinement.
std::string SummaryLine(const CalibrationRun& run, const MetricReconstruction* refined = nullptr);

} // namespace vistrel
