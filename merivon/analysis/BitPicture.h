// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <bit>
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

// The first set bit at or after from in the row of words (words of them), or words x 64.
inline int NextSetBit(const std::uint64_t* row, std::size_t words, int from)
{
    std::size_t w = static_cast<std::size_t>(from) >> 6;
    if (w >= words)
        return static_cast<int>(words * 64);
    std::uint64_t bits = row[w] & (~std::uint64_t{0} << (from & 63));
    while (bits == 0)
    {
        if (++w == words)
            return static_cast<int>(words * 64);
        bits = row[w];
    }
    return static_cast<int>(w * 64) + std::countr_zero(bits);
}

// The first clear bit at or after from, or words x 64.
inline int NextClearBit(const std::uint64_t* row, std::size_t words, int from)
{
    std::size_t w = static_cast<std::size_t>(from) >> 6;
    if (w >= words)
        return static_cast<int>(words * 64);
    std::uint64_t bits = ~row[w] & (~std::uint64_t{0} << (from & 63));
    while (bits == 0)
    {
        if (++w == words)
            return static_cast<int>(words * 64);
        bits = ~row[w];
    }
    return static_cast<int>(w * 64) + std::countr_zero(bits);
}

} // namespace merivon
