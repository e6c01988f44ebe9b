// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "FeatureParameters.h"
#include "WorkbenchState.h"

#include <opencv2/core.hpp>

#include <vector>

namespace vistrel
{

// The strongest corners of a grey 8-bit image (minimal-eigenvalue measure, block 3, no mask),
// refined to sub-pixel positions (21 x 21 window, 20 iterations or 0.03 pixel), written to the
// front of table in the detector's order. Reads Quality, MinDistance and MaxNumPoints in that
// order; asks for at most MaxNumPoints corners, and never for more than the table holds.
// Returns the count; a flat image gives 0 and leaves the table as it was.
// Refuses, with a PlatformError, a quality that is not above 0, a negative minimum distance or one
// beyond MinDistanceLimit of the image, and a request above MaxPointCapacity (a larger table
// cannot exist, so such a request can only be a typing slip).
int DetectCorners(const cv::Mat& image, std::vector<cv::Point2f>& table,
                  const FeatureParameters& parameters);

// The largest minimum distance accepted for an image of the given size: its diagonal, rounded up.
// Any distance from the diagonal on keeps just the strongest corner, so nothing is lost, and the
// detector's grid of distance-sized cells stays far from the 32-bit overflow it suffers from.
int MinDistanceLimit(cv::Size image);

// The number of corners to ask the detector for: the requested count clamped to [0, capacity].
int CornerRequest(int requested, int capacity);

} // namespace vistrel
