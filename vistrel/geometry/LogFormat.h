// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/LogLines.h"

#include <opencv2/core.hpp>

#include <string>

namespace vistrel
{

// The log text of one matrix value: four decimals rounded ties to even, trailing zeros and a
// zero fraction dropped, never an exponent nor "-0", the locale's decimal separator. A value
// beyond the 64-bit range at four decimals raises "Invalid floating point operation".
std::string FormatLogNumber(double value);
// One log line per row of the block; every value is followed by a tab.
void PrintMatrix(platform::LogLines& log, const cv::Mat& m, int row0, int col0, int rows, int cols);
// A title line, then the whole matrix.
void PrintTitled(platform::LogLines& log, const std::string& title, const cv::Mat& m);

} // namespace vistrel
