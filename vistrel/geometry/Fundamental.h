// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/LogLines.h"

#include <opencv2/core.hpp>

namespace vistrel
{

// The fundamental matrix F with p2' F p1 = 0 by the normalised eight-point method, rank 2
// enforced. first and second hold x in row 0 and y in row 1, one point per column (N = the
// column count of first). Logs F before scaling, one blank-separated line per row; result (3x3)
// receives F / |F|. A point set on one vertical or horizontal line, or a zero F, raises
// "Floating point division by zero".
void EstimateFundamental(const cv::Mat& first, const cv::Mat& second, cv::Mat& result,
                         platform::LogLines& log);

} // namespace vistrel
