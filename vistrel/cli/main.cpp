// vistrel-calibrate: the "Calibrate" run of the workbench on three picture files, without a
// window. The log lines go to standard output; errors to standard error with a non-zero exit.

#include "CalibrateCommand.h"

#include <opencv2/core/utils/logger.hpp>

#include <exception>
#include <iostream>

namespace
{

struct StandardOutputLog : platform::LogLines
{
    std::string Last;
    void Add(const std::string& line) override
    {
        std::cout << line << '\n';
        Last = line;
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Our own messages only: a picture OpenCV cannot decode is reported below.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    try
    {
        const auto options =
            vistrel::ParseCalibrateArguments(std::vector<std::string>(argv + 1, argv + argc));
        vistrel::GeometryState geometry;
        StandardOutputLog log;
        const auto run = vistrel::CalibratePictures(options, geometry, log);
        std::cout.flush();
        if (!run)
        {
            std::cerr << "vistrel-calibrate: " << log.Last << '\n'; // the reason it refused
            return 1;
        }
        std::optional<vistrel::MetricReconstruction> refined;
        if (options.Refine)
        {
            const auto outcome =
                vistrel::RefineMetric(run->MeasuredPoints, vistrel::FirstPictureSize(options));
            vistrel::LogMetricRefinement(log, outcome);
            std::cout.flush();
            if (!outcome.Result)
            {
                std::cerr << "vistrel-calibrate: " << outcome.Refusal << '\n';
                return 1;
            }
            refined = outcome.Result;
        }
        const auto linearPly = [&](const std::string& path)
        {
            vistrel::WriteFileAtomically(
                path, [&](std::ostream& out)
                { vistrel::WritePly(out, geometry.EuclideanPoints, run->PointCount); });
        };
        if (!options.PlyFile.empty())
        {
            if (refined)
                vistrel::WriteFileAtomically(options.PlyFile, [&](std::ostream& out)
                                             { vistrel::WritePly(out, *refined); });
            else
                linearPly(options.PlyFile);
        }
        if (!options.PlyLinearFile.empty())
            linearPly(options.PlyLinearFile);
        if (!options.JsonFile.empty())
            vistrel::WriteFileAtomically(
                options.JsonFile, [&](std::ostream& out)
                { vistrel::WriteJson(out, geometry, *run, refined ? &*refined : nullptr); });
        return 0;
    }
    catch (const std::exception& error)
    {
        std::cout.flush();
        std::cerr << "vistrel-calibrate: " << error.what() << '\n';
        return 1;
    }
}
