#pragma once

#include "vistrel/geometry/CalibrationRun.h"
#include "vistrel/geometry/GeometryState.h"
#include "vistrel/geometry/MetricRefinement.h"

#include "platform/LogLines.h"

#include <opencv2/core.hpp>

#include <array>
#include <functional>
#include <iosfwd>
#include <optional>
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
    bool Refine = false;       // the metric refinement after the calibration
    std::string PlyLinearFile; // the linear Euclidean points, beside the refined ones in PlyFile
};

inline constexpr const char* CalibrateUsage =
    "usage: vistrel-calibrate IMAGE1 IMAGE2 IMAGE3 [--quality Q] [--min-distance D] "
    "[--max-points N] [--ply FILE] [--json FILE] [--refine [--ply-linear FILE]]";

// Raises platform::PlatformError with the usage or the wrong argument.
CalibrateOptions ParseCalibrateArguments(const std::vector<std::string>& arguments);

// A grey 8-bit picture from any file format OpenCV reads; raises when it cannot be read.
cv::Mat LoadGreyPicture(const std::string& path);

// One calibration of the three pictures with the correspondence step and the driver the window
// uses; the log lines go to log. Returns the matrices of the run, or nothing when it refused.
std::optional<CalibrationRun> CalibratePictures(const CalibrateOptions& options,
                                                GeometryState& geometry, platform::LogLines& log);

// The size of Image 1 of the options, as the calibration read it.
cv::Size FirstPictureSize(const CalibrateOptions& options);

// The Euclidean points (the first count columns of a 4 x n set) as an ASCII PLY point cloud.
void WritePly(std::ostream& out, const cv::Mat& points, int count);
// The refined points as an ASCII PLY point cloud.
void WritePly(std::ostream& out, const MetricReconstruction& refined);
// F, the error history, the focal lengths, the Euclidean cameras and the poses as JSON; with a
// refinement its focal length, cameras, inliers and mean reprojection error as well.
void WriteJson(std::ostream& out, const GeometryState& geometry, const CalibrationRun& run,
               const MetricReconstruction* refined = nullptr);
// Writes through a temporary file renamed into place, so a failure leaves no partial file.
void WriteFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write);

} // namespace vistrel
