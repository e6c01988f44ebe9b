// SPDX-License-Identifier: BSD-3-Clause
// vistrel-calibrate: the "Calibrate" run of the workbench on three picture files, without a
// window. The log lines go to standard output (to standard error when an output file is "-",
// standard output) and a summary line ends a run on standard error; an error is one line on
// standard error and exit status 1, with no output file written or changed and nothing more on
// standard output.

#include "CalibrateCommand.h"
#include "RunRecord.h"
#include "platform/OutputFiles.h"
#include "platform/ProgramVersion.h"
#include "platform/StandardStreams.h"

#include "vistrel/export/CalibrationJson.h"
#include "vistrel/export/DatabaseGuard.h"
#include "vistrel/export/ModelExport.h"

#include "platform/PlatformError.h"

#include <glog/logging.h>
#include <opencv2/core/utils/logger.hpp>

#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <utility>

namespace
{

// The log lines on standard output, or on standard error; none with --quiet.
class CommandLog : public platform::LogLines
{
public:
    CommandLog(bool toError, bool quiet) : ToError(toError), Shown(!quiet) {}

    std::string Last;
    void Add(const std::string& line) override
    {
        Last = line;
        if (!Shown)
            return;
        if (ToError)
            std::cerr << line
                      << std::endl; // a line at a time, as a terminal shows the window's log
        else
            std::cout << line << '\n';
    }

private:
    bool ToError, Shown;
};

std::string Text(const std::function<void(std::ostream&)>& write)
{
    std::ostringstream out;
    write(out);
    return out.str();
}

int Calibrate(const vistrel::CalibrateOptions& options)
{
    vistrel::CheckCalibrateOutputs(options);
    const std::string standardOutput = vistrel::StandardOutputOption(options);
    vistrel::GeometryState geometry;
    CommandLog log(!standardOutput.empty(), options.Quiet);
    vistrel::CalibrationResult result;
    // OpenCV's and Ceres' own diagnostics stay off the terminal; refusals come as our lines.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    FLAGS_minloglevel = google::GLOG_FATAL;
    result = vistrel::CalibratePictures(vistrel::LoadPictures(options), options, geometry, log);
    if (!result.Linear)
        throw platform::PlatformError(log.Last); // the reason it refused
    // A linear fit that explains nothing is not a result; a refinement on its own tracks may
    // still be one, and when it fails too, the misfit says better what is wrong.
    const bool modelMade = result.Refinement && result.Refinement->Result;
    if (const auto misfit = vistrel::LinearMisfit(*result.Linear); misfit && !modelMade)
        throw platform::PlatformError(*misfit);
    if (result.Refinement && !result.Refinement->Result)
        throw platform::PlatformError(result.Refinement->Refusal);
    platform::CheckStandardOutput();
    const vistrel::CalibrationRun* run = &*result.Linear;
    const vistrel::MetricReconstruction* refined =
        result.Refinement ? &*result.Refinement->Result : nullptr;

    const auto linearPly = [&](std::ostream& out)
    { vistrel::WritePly(out, geometry.EuclideanPoints, run->PointCount); };
    // The refined points' colours, for the PLY and the model, from the pictures decoded again:
    // three colour decodings held through the calibration would add 9 bytes a pixel to its peak.
    std::vector<cv::Vec3b> colours;
    if (refined && vistrel::ColouredOutputs(options))
        colours = vistrel::PointColours(
            *refined, vistrel::LoadPictures(options, vistrel::PictureKind::Decoded));
    platform::AtomicOutputs outputs;
    std::string standardOutputText; // written before the files are put in place
    const auto stage = [&](const std::string& role, const std::string& path, std::string content)
    {
        if (role == standardOutput)
            standardOutputText = std::move(content);
        else
            outputs.Add(role, path, content);
    };
    if (!options.PlyFile.empty())
        stage("--ply", options.PlyFile,
              refined ? vistrel::ColouredPly(*refined, colours) : Text(linearPly));
    if (!options.PlyLinearFile.empty())
        stage("--ply-linear", options.PlyLinearFile, Text(linearPly));
    if (!options.JsonFile.empty())
    {
        const auto record =
            vistrel::RecordOfRun("vistrel-calibrate", VISTREL_VERSION, options, result.ImageSize);
        stage("--json", options.JsonFile,
              Text(
                  [&](std::ostream& out)
                  {
                      vistrel::WriteJson(out, geometry, *run, refined,
                                         [&](vistrel::JsonWriter& json)
                                         { vistrel::WriteRunRecord(json, record); });
                  }));
    }
    if (!options.ColmapFolder.empty())
    {
        const vistrel::ExportScene scene{*refined, result.ImageSize,
                                         vistrel::ModelImageNames(options), &result.Features};
        vistrel::StageColmapModel(outputs, "--colmap", options.ColmapFolder, scene, colours);
    }
    // Standard output first: when it cannot take its part, no file is replaced.
    std::cout << standardOutputText;
    platform::CheckStandardOutput();
    {
        std::optional<vistrel::DatabaseGuard> database;
        if (!options.ColmapFolder.empty())
            database.emplace("--colmap", options.ColmapFolder);
        outputs.Commit();
    }
    std::cerr << vistrel::SummaryLine(*run, refined) << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    platform::TakeTerminatingSignals(); // before OpenCV and Ceres start their threads
    return platform::RunCommandLine(
        "vistrel-calibrate", "the calibration",
        [&]
        {
            try
            {
                const auto options = vistrel::ParseCalibrateArguments(
                    std::vector<std::string>(argv + 1, argv + argc));
                if (options.Help || options.Version)
                {
                    std::cout << (options.Help ? vistrel::CalibrateHelp()
                                               : platform::VersionText("vistrel-calibrate"));
                    platform::CheckStandardOutput();
                    return 0;
                }
                return Calibrate(options);
            }
            catch (const cv::Exception&)
            {
                throw platform::PlatformError(
                    "the calibration stopped: the image library refused its data");
            }
        });
}
