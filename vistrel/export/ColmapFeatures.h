// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "ModelExport.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vistrel
{

// The keypoints of the model's three images as its feature database and its images list hold
// them, so that a matcher can match a new picture against every feature the refinement detected
// and find the model's points through them.
//
// Image v lists first every scale-invariant feature of view v, in the detector's order, with its
// descriptor; then one keypoint for each kept track that came from no feature (a corner track),
// with a descriptor of zeros: such a descriptor makes a right angle with every other (a dot
// product of 0), past any matcher's distance limit, so it never matches anything. A kept track
// that came from a feature track is that feature in each view, its position replaced by the
// model's own observation (the same feature or, where a corner track was merged with it, the
// mean of both, within DuplicateRadius of it).
struct ColmapImageKeypoints
{
    // Six floats per keypoint: x, y in the model files' pixels and the affine shape a11, a12,
    // a21, a22 = s cos a, -s sin a, s sin a, s cos a for the feature's scale s (half its size,
    // the detector's sigma) and angle a (its angle in radians); a corner keypoint has s 1, a 0.
    std::vector<float> Rows;
    // The same positions as the model files write them: a kept track's observation exactly (in
    // double precision; the rows round it to float).
    std::vector<cv::Point2d> Positions;
    std::vector<std::uint8_t> Descriptors; // 128 per keypoint (RootSiftBytes)
    std::vector<std::int64_t> Point;       // per keypoint: its kept track, or -1 for none
    std::size_t Count() const { return Point.size(); }
};

struct ColmapFeatures
{
    std::array<ColmapImageKeypoints, 3> Images;
    std::vector<std::array<std::uint32_t, 3>> TrackKeypoints; // per kept track, in each image
};

inline constexpr int KeypointColumns = 6;
inline constexpr int DescriptorBytes = 128;

// A descriptor of the detector (128 non-negative floats) normalised as the common
// structure-from-motion tools' extractor stores its own by default ("L1_ROOT"): divided by its
// sum, each element's square root (a vector of unit length), then 512 times that, rounded and
// held at 255 per byte. Zeros for a descriptor of zeros.
std::array<std::uint8_t, DescriptorBytes> RootSiftBytes(const float* descriptor);

// The keypoints of scene.Features, or with no features only the model's observations.
ColmapFeatures ColmapFeaturesOf(const ExportScene& scene);

} // namespace vistrel
