// SPDX-License-Identifier: BSD-3-Clause
// Any text through the conversions: they accept or refuse with their message, never give a
// non-number, and what they write reads back as the same value.
#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace
{

bool Refused(const std::string& text, const char* suffix, const platform::PlatformError& e)
{
    // what() is a C string: a text with a NUL in it shows up to the NUL.
    const std::string message = "'" + text + "' " + suffix;
    return std::string(e.what()) == message.c_str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::SetDecimalSeparator(size > 0 && (data[0] & 1) ? ',' : '.');
    try
    {
        const int value = platform::TextToInt(text);
        if (platform::TextToInt(platform::IntegerText(value)) != value)
            std::abort();
    }
    catch (const platform::PlatformError& e)
    {
        if (!Refused(text, "is not a valid integer value", e))
            std::abort();
    }
    try
    {
        const double value = platform::TextToFloat(text);
        if (!std::isfinite(value))
            std::abort();
        if (std::fabs(value) <= std::numeric_limits<float>::max())
        {
            const float single = static_cast<float>(value);
            if (static_cast<float>(platform::TextToFloat(platform::RealText(single))) != single)
                std::abort();
        }
    }
    catch (const platform::PlatformError& e)
    {
        if (!Refused(text, "is not a valid floating point value", e))
            std::abort();
    }
    if (size >= sizeof(float))
    {
        float f = 0;
        std::memcpy(&f, data, sizeof f);
        if (std::isfinite(f))
        {
            const std::string shown = platform::RealText(f);
            if (static_cast<float>(platform::TextToFloat(shown)) != f)
                std::abort();
        }
    }
    return 0;
}
