// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstddef>
#include <cstdint>

namespace merivon
{

// The grey level of each pixel of a picture, read in place: row y starts at Data + y * Stride.
struct GreyLevels
{
    const std::uint8_t* Data = nullptr;
    int Width = 0;
    int Height = 0;
    std::size_t Stride = 0;

    const std::uint8_t* Row(int y) const { return Data + static_cast<std::size_t>(y) * Stride; }
};

} // namespace merivon
