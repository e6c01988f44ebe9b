#pragma once

#include <opencv2/core.hpp>

#include <array>

namespace vistrel
{

// Tracks through three grey pictures from scale-invariant features: each pair matched both ways
// with the ratio test, a track is a feature of view 1 whose match in view 2 and whose match of
// that in view 3 agree with the direct match of views 1 and 3. The result has the rows of the
// calibration's measured points: 9 x N, x, y, 1 of view v in rows 3v to 3v+2 (CV_32F).
cv::Mat FindSiftTracks(const std::array<cv::Mat, 3>& grey, int maxFeatures = 4000,
                       double ratio = 0.8);

} // namespace vistrel
