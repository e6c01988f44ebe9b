// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <charconv>
#include <string>

namespace platform
{

// The shortest text that reads back as the same value (a float as the same float), with a point
// as the decimal separator whatever the locale: the number format of every file the programs
// write.
template <class Number> std::string ShortestText(Number value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace platform
