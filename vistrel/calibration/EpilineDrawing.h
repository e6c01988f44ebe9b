// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/Canvas.h"

#include <opencv2/core.hpp>

namespace vistrel
{

// The epipolar line a x + b y + c = 0 drawn with a one-pixel pen (colour and mode as they are)
// from (0, -c / b) to (width, -(c + a width) / b), the ends truncated toward zero. A line with
// b = 0 is drawn as the vertical x = -c / a; one whose ends lie beyond the integer range is
// clipped to the picture first; one that cannot be placed is skipped.
void DrawEpiline(const cv::Vec3f& line, int width, platform::Canvas& canvas);

} // namespace vistrel
