// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <string>

namespace platform
{

// The text with its control characters written as escapes (\n, \r, \t, else \xNN), so that a
// message quoting a file name stays on one line whatever the name holds. Every other byte stays
// as it is: a name is shown as the bytes it was given, in whatever encoding.
inline std::string OneLineText(const std::string& text)
{
    std::string shown;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F)
            shown += c;
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else
        {
            const char* digits = "0123456789abcdef";
            shown += {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
        }
    }
    return shown;
}

} // namespace platform
