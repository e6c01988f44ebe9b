// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace merivon
{

// A picture of one bit a pixel, an eighth of a byte mask's memory: row y is Stride 64-bit words
// from Row(y), pixel x the bit x % 64 of its word x / 64. The bits past the width are 0, so a
// search along a row stops at its end.
struct BitPicture
{
    int Width = 0, Height = 0;
    std::size_t Stride = 0;
    std::vector<std::uint64_t> Words;

    // width x height, every bit 0; the words' memory kept.
    void Reset(int width, int height)
    {
        Width = width;
        Height = height;
        Stride = (static_cast<std::size_t>(width) + 63) / 64;
        Words.assign(Stride * static_cast<std::size_t>(height), 0);
    }
    std::uint64_t* Row(int y) { return Words.data() + Stride * static_cast<std::size_t>(y); }
    const std::uint64_t* Row(int y) const
    {
        return Words.data() + Stride * static_cast<std::size_t>(y);
    }
    // Pixels outside the picture are 0.
    bool At(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < Width && y < Height && (Row(y)[x >> 6] >> (x & 63) & 1);
    }
};

} // namespace merivon
