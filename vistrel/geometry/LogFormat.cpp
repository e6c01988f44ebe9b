// SPDX-License-Identifier: BSD-3-Clause
#include "LogFormat.h"

#include "MatrixToolkit.h"

#include "platform/FloatChecks.h"
#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <cmath>
#include <cstdint>

namespace vistrel
{

std::string FormatLogNumber(double value)
{
    const double scaled = value * 10000.0;
    // 2^63: everything below it in magnitude converts to a 64-bit integer.
    constexpr double limit = 9223372036854775808.0;
    // Written as a negated comparison so that NaN, which compares false, is refused too.
    if (!(std::fabs(scaled) < limit))
        throw platform::PlatformError(platform::InvalidOperationMessage);
    const auto q = static_cast<std::int64_t>(std::nearbyint(scaled)); // ties to even
    const std::uint64_t magnitude =
        q < 0 ? static_cast<std::uint64_t>(-q) : static_cast<std::uint64_t>(q);
    // The sign comes from the rounded integer: -0.00004 scales to -0.4, rounds to 0 and prints
    // without a minus.
    std::string text = q < 0 ? "-" : "";
    text += std::to_string(magnitude / 10000);
    auto fraction = static_cast<unsigned>(magnitude % 10000);
    if (fraction != 0)
    {
        std::string digits = std::to_string(fraction);
        // Restores leading zeros: 1.05 gives 10500, fraction 500, padded to "0500" and trimmed to
        // "05".
        digits.insert(0, 4 - digits.size(), '0');
        while (digits.back() == '0')
            digits.pop_back();
        text += platform::DecimalSeparator();
        text += digits;
    }
    return text;
}

void PrintMatrix(platform::LogLines& log, const cv::Mat& m, int row0, int col0, int rows, int cols)
{
    AssertFloatMatrix(m);
    AssertBlock(m, row0, col0, rows, cols);
    for (int i = 0; i < rows; ++i)
    {
        std::string line;
        for (int j = 0; j < cols; ++j)
        {
            line += FormatLogNumber(m.at<float>(row0 + i, col0 + j));
            line += '\t';
        }
        // A row is added once complete, so a value that throws loses its own row but not the
        // earlier ones.
        log.Add(line);
    }
}

void PrintTitled(platform::LogLines& log, const std::string& title, const cv::Mat& m)
{
    log.Add(title);
    PrintMatrix(log, m, 0, 0, m.rows, m.cols);
}

} // namespace vistrel
