// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// The fuzz input's bytes after a header as floats, in turn: when they run out they are reused
// from the first, a missing float is 0, and a float that is no number becomes 0.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzFloats
{
public:
    FuzzFloats(const std::uint8_t* data, std::size_t size)
        : data(data), available(size / sizeof(float))
    {
    }

    float Next()
    {
        float v = 0;
        if (available > 0)
            std::memcpy(&v, data + sizeof(float) * (next++ % available), sizeof v);
        return std::isfinite(v) ? v : 0.0f;
    }

private:
    const std::uint8_t* data;
    std::size_t available;
    std::size_t next = 0;
};
