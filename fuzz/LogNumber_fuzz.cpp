// SPDX-License-Identifier: BSD-3-Clause
// Any double through the log's number format: digits with at most four decimals, or the
// invalid-operation error.
#include "platform/FloatChecks.h"
#include "platform/PlatformError.h"
#include "vistrel/geometry/MatrixToolkit.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(double))
        return 0;
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    try
    {
        const std::string text = vistrel::FormatLogNumber(value);
        if (text.empty() || text == "-0" ||
            text.find_first_not_of("-0123456789.,") != std::string::npos)
            std::abort();
    }
    catch (const platform::PlatformError& e)
    {
        if (std::string(e.what()) != platform::InvalidOperationMessage)
            std::abort();
    }
    return 0;
}
