// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "FeatureParameters.h"
#include "WorkbenchState.h"

#include "platform/LogLines.h"

#include <opencv2/core.hpp>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace vistrel
{

// Which images' missing corners the correspondence step detects: every image's (the window shows
// them all), or Image 1's alone, the only ones it tracks (the command line shows none).
enum class CornerImages
{
    All,
    Tracked
};

// The automatic correspondence: with views == 3 first calls loadMiddleImage (the window's "load
// Image 2" operation, which may leave MiddleImage empty), detects corners of each image of
// `detected` whose count is 0, tracks the corners of Image 1 from left into MiddleImage and on into
// right, filters each pass, fills Points[0..2] and CorrespondenceCount and writes its log lines.
// Without all three images, or with images of different sizes, it logs one line and changes
// nothing. A pass that starts with no points raises "Invalid floating point operation"; non-numeric
// parameters raise the conversion errors.
void FindCorrespondences(WorkbenchState& state, const cv::Mat& left, const cv::Mat& right,
                         int views, const FeatureParameters& parameters, platform::LogLines& log,
                         const std::function<void()>& loadMiddleImage,
                         CornerImages detected = CornerImages::All);

// Why the three images cannot be tracked (a log line), or empty when they can.
std::string CorrespondenceRefusal(const cv::Mat& left, const cv::Mat& middle, const cv::Mat& right);

// The side of the tracker's window in pixels.
inline constexpr int TrackerWindow = 21;

// Pyramidal Lucas-Kanade from one image into another (TrackerWindow square, 3 levels, 20
// iterations or 0.03 pixel): the tracked position of each of the first count points.
std::vector<cv::Point2f> TrackPoints(const cv::Mat& from, const cv::Mat& to,
                                     const std::vector<cv::Point2f>& points, int count);

// One displacement filter pass over entries 0 .. count-1 of the tables `from` and `to`: keeps an
// entry when |dx| < 4 * mean|dx| and |dy| < mean|dy| (single-precision means), moving kept
// entries of tables 0 .. to down to the front together, in order. Returns the number kept;
// count 0 raises "Invalid floating point operation".
int FilterTracks(std::array<std::vector<cv::Point2f>, 8>& points, int from, int to, int count);

} // namespace vistrel
