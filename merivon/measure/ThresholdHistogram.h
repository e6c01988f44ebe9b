// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "RegionLevels.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace merivon
{

// What the automatic thresholds share: the counts and level sums at or below each level, and the
// range of levels present.
struct Cumulative
{
    std::vector<std::int64_t> Count, Sum;
    int Lowest = -1, Highest = -1; // -1: an empty histogram

    explicit Cumulative(const LevelCounts& h);
    std::int64_t Total() const { return Count.back(); }
    std::int64_t TotalSum() const { return Sum.back(); }
    // Both classes hold a pixel only between the lowest and the highest level present.
    bool Splits() const { return Lowest >= 0 && Lowest < Highest; }
    int Degenerate() const { return std::max(Lowest, 0); }
};

// The lowest t in [lowest, highest - 1] whose score is the largest (better(a, b): a beats b).
template <typename Score, typename Better>
int BestSplit(const Cumulative& c, Score score, Better better)
{
    int best = c.Lowest;
    auto bestScore = score(c.Lowest);
    for (int t = c.Lowest + 1; t < c.Highest; ++t)
    {
        const auto s = score(t);
        if (better(s, bestScore))
            best = t, bestScore = s;
    }
    return best;
}

// The levels present, lowest first.
std::vector<int> LevelsPresent(const LevelCounts& histogram, const Cumulative& c);

// The isodata rule on the levels of c: the lowest t at which t + 1 exceeds the mean of the two
// classes' mean levels.
int IsoDataOf(const Cumulative& c);

// A criterion that costs the square of the levels present is scored over at most
// MostLevelsScored of them: a histogram of more levels present is taken in that many equal bins
// over its range, and the result is the top level of the bin the method picks (below the highest
// level present); -1 for a histogram of fewer levels present, which the method scores itself.
int InBinsBeyond(const LevelCounts& histogram, const Cumulative& c,
                 int (*method)(const LevelCounts&));
inline constexpr int MostLevelsScored = 4096; // 0.3 s a region for Huang's criterion

} // namespace merivon
