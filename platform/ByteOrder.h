// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstdint>

namespace platform
{

// The count bytes at b as an unsigned number, least significant byte first.
inline std::int64_t LittleEndian(const unsigned char* b, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | b[i];
    return static_cast<std::int64_t>(value);
}

// The count bytes at b as an unsigned number, most significant byte first.
inline std::int64_t BigEndian(const unsigned char* b, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | b[i];
    return static_cast<std::int64_t>(value);
}

} // namespace platform
