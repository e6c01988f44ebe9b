// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstdint>
#include <string>

namespace testdata
{

// A TIFF header and its first directory, with the width as a SHORT and the height as a LONG
// entry: little- or big-endian, classic or BigTIFF. No pixel data follows.
inline std::string Tiff(bool little, bool big, std::uint32_t width, std::uint32_t height)
{
    std::string bytes;
    const auto put = [&](std::uint64_t value, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const int shift = 8 * (little ? i : count - 1 - i);
            bytes += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    bytes = little ? "II" : "MM";
    put(big ? 43 : 42, 2);
    if (big)
        put(8, 2), put(0, 2), put(16, 8), put(2, 8);
    else
        put(8, 4), put(2, 2);
    const auto entry = [&](int tag, int type, std::uint64_t value)
    {
        put(static_cast<std::uint64_t>(tag), 2);
        put(static_cast<std::uint64_t>(type), 2);
        put(1, big ? 8 : 4);
        const int size = type == 3 ? 2 : 4;
        put(value, size);
        put(0, (big ? 8 : 4) - size);
    };
    entry(256, 3, width);
    entry(257, 4, height);
    return bytes;
}

} // namespace testdata
