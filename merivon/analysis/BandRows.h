// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace merivon
{

// The band's bits of one row: pixel x is set when lower <= level <= upper. Levels past the
// picture's depth are clamped first, so that an empty band stays empty. out holds
// (width + 63) / 64 words; Level is std::uint8_t or std::uint16_t.
template <typename Level>
void BandBits(const Level* levels, int width, int lower, int upper, std::uint64_t* out);

// Clears the bits of the pixels the region does not hold (inside zero).
void KeepInside(const std::uint8_t* inside, int width, std::uint64_t* out);

// A row's run of pixels of one kind, columns Begin to End - 1, and the group it was joined to.
struct Run
{
    int Begin, End;
    int Label;
};

// The runs of set bits of a row of width pixels (words of them), and the runs between them.
void RowRuns(const std::uint64_t* bits, std::size_t words, int width, std::vector<Run>& set,
             std::vector<Run>& clear);

} // namespace merivon
