// SPDX-License-Identifier: BSD-3-Clause
#include "Corners.h"

#include "CornersInStrips.h"

#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace vistrel
{

namespace
{

constexpr int SubPixelHalfWindow = 10;
// The sub-pixel search needs its window plus a small margin inside the image.
constexpr int SmallestSide = 2 * SubPixelHalfWindow + 5;

} // namespace

int MinDistanceLimit(cv::Size image)
{
    const double diagonal = std::ceil(std::hypot(double(image.width), double(image.height)));
    // The detector rounds the distance to an int cell size and adds the image side to it.
    const double room = double(INT_MAX) - std::max(image.width, image.height);
    // At 640 x 480 the diagonal of 800 wins; with both sides at 2000000000 the room, 147483647, is
    // smaller and becomes the limit.
    return static_cast<int>(std::clamp(std::min(diagonal, room), 0.0, double(INT_MAX)));
}

int CornerRequest(int requested, int capacity)
{
    // std::clamp needs its low bound not above its high one, so a negative capacity is raised to 0
    // first.
    return std::clamp(requested, 0, std::max(capacity, 0));
}

int DetectCorners(const cv::Mat& image, std::vector<cv::Point2f>& table,
                  const FeatureParameters& parameters)
{
    const double quality = platform::TextToFloat(parameters.Quality());
    const double minDistance = platform::TextToFloat(parameters.MinDistance());
    const int requested = platform::TextToInt(parameters.MaxNumPoints());
    if (!(quality > 0))
        throw platform::PlatformError("The quality must be greater than 0");
    if (!(minDistance >= 0))
        throw platform::PlatformError("The minimum distance must not be negative");
    if (image.empty() || image.type() != CV_8UC1)
        throw platform::PlatformError("Corner detection needs a loaded grey image");
    if (image.cols < SmallestSide || image.rows < SmallestSide)
        throw platform::PlatformError("The image is too small for corner detection");
    const int distanceLimit = MinDistanceLimit(image.size());
    if (minDistance > distanceLimit)
        throw platform::PlatformError("The minimum distance must be at most " +
                                      std::to_string(distanceLimit) +
                                      " pixels, the diagonal of the image");
    if (requested > MaxPointCapacity)
        throw platform::PlatformError("The number of points must be at most " +
                                      std::to_string(MaxPointCapacity));

    // The detector reads a count of 0 as "no limit", so an empty request never reaches it.
    const int count = CornerRequest(requested, static_cast<int>(table.size()));
    if (count == 0)
        return 0;
    std::vector<cv::Point2f> corners;
    // About 2 Mpx a strip: 60 MB of the detector's buffers at a time, whatever the width.
    constexpr int stripPixels = 1 << 21;
    if (image.total() > CornersInStripsFrom)
        corners = CornersInStrips(image, count, quality, minDistance,
                                  std::max(stripPixels / image.cols, 16));
    else
        cv::goodFeaturesToTrack(image, corners, count, quality, minDistance, cv::noArray(), 3,
                                false, 0.04);
    if (corners.empty())
        return 0;
    cv::cornerSubPix(image, corners, cv::Size(SubPixelHalfWindow, SubPixelHalfWindow),
                     cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03));
    const int found = std::min(static_cast<int>(corners.size()), count);
    std::copy_n(corners.begin(), found, table.begin());
    return found;
}

} // namespace vistrel
