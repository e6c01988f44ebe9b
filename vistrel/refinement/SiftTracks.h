// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <cstddef>
#include <vector>

namespace vistrel
{

// The largest picture side the features are detected on. The detector doubles a picture first,
// so its cost grows with the pixels (0.1 s for a view of 0.4 megapixels, 10 s for 25); a picture
// more than this across is detected on a reduced copy, whose features still place a scene point
// to a few ten-thousandths of the field of view, far finer than the focal length needs.
inline constexpr int SiftDetectionSide = 2048;

// What detecting the features of a picture of this size takes at most: 192 bytes a pixel of the
// copy detected on (doubled, 4-byte pixels, its blurred levels and their differences: 600 MB
// measured at 2048 x 1536).
std::size_t SiftDetectionBytes(cv::Size picture, int maxSide = SiftDetectionSide);

// The three views are detected at once while their SiftDetectionBytes together are at most this
// (pictures of up to about 0.9 Mpx, 1 100 x 840), else one after the other: three copies of
// 2048 x 1536 detected at once took 1.8 GB.
inline constexpr std::size_t SiftDetectionBudget = std::size_t{1} << 29; // 512 MiB

// Tracks through three grey pictures from scale-invariant features: at most maxFeatures of the
// strongest per view, each pair matched both ways by exact nearest neighbours with the ratio
// test; a track is a feature of view 1 whose match in view 2 and whose match of that in view 3
// agree with the direct match of views 1 and 3. The bounded feature count bounds the matching
// (maxFeatures squared distances per pair and direction) whatever the picture's size. The result
// has the rows of the calibration's measured points: 9 x N, x, y, 1 of view v in rows 3v to 3v+2
// (CV_32F).
cv::Mat FindSiftTracks(const std::array<cv::Mat, 3>& grey, int maxFeatures = 4000,
                       double ratio = 0.8, int maxSide = SiftDetectionSide);

// Every feature the detector found in each view, not only those that formed tracks, for the
// feature database of the exported model: their keys (position, size and angle in the picture's
// own pixels) and descriptors (one CV_32F row of 128 per key, as the detector gives them), and
// for track t (column t of the tracks) its key in each view.
struct SiftFeatures
{
    std::array<std::vector<cv::KeyPoint>, 3> Keys;
    std::array<cv::Mat, 3> Descriptors;
    std::vector<std::array<int, 3>> Tracks;
};

// FindSiftTracks, which also hands over the features it detected.
cv::Mat FindSiftTracks(const std::array<cv::Mat, 3>& grey, SiftFeatures& features,
                       int maxFeatures = 4000, double ratio = 0.8, int maxSide = SiftDetectionSide);

} // namespace vistrel
