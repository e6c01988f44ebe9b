// SPDX-License-Identifier: BSD-3-Clause
#include "ThresholdHistogram.h"

namespace merivon
{

Cumulative::Cumulative(const LevelCounts& h) : Count(h.size()), Sum(h.size())
{
    std::int64_t count = 0, sum = 0;
    for (std::size_t v = 0; v < h.size(); ++v)
    {
        count += h[v];
        sum += h[v] * static_cast<std::int64_t>(v);
        Count[v] = count;
        Sum[v] = sum;
        if (h[v] > 0)
        {
            if (Lowest < 0)
                Lowest = static_cast<int>(v);
            Highest = static_cast<int>(v);
        }
    }
}

std::vector<int> LevelsPresent(const LevelCounts& histogram, const Cumulative& c)
{
    std::vector<int> levels;
    for (int v = c.Lowest; v >= 0 && v <= c.Highest; ++v)
        if (histogram[static_cast<std::size_t>(v)] > 0)
            levels.push_back(v);
    return levels;
}

int IsoDataOf(const Cumulative& c)
{
    if (!c.Splits())
        return c.Degenerate();
    for (int t = c.Lowest; t < c.Highest; ++t)
    {
        // (s0 / w0 + s1 / w1) / 2 < t + 1, in exact integers
        const __int128 w0 = c.Count[t], w1 = c.Total() - c.Count[t];
        const __int128 s0 = c.Sum[t], s1 = c.TotalSum() - c.Sum[t];
        if (w0 > 0 && s0 * w1 + s1 * w0 < 2 * static_cast<__int128>(t + 1) * w0 * w1)
            return t;
    }
    return c.Highest - 1; // not reached: at Highest - 1 the mean of the means is below Highest
}

int InBinsBeyond(const LevelCounts& histogram, const Cumulative& c,
                 int (*method)(const LevelCounts&))
{
    if (LevelsPresent(histogram, c).size() <= std::size_t{MostLevelsScored})
        return -1;
    const int width = (c.Highest - c.Lowest) / MostLevelsScored + 1;
    LevelCounts bins(MostLevelsScored, 0);
    for (int v = c.Lowest; v <= c.Highest; ++v)
        bins[static_cast<std::size_t>((v - c.Lowest) / width)] += histogram[v];
    return std::min(c.Lowest + (method(bins) + 1) * width - 1, c.Highest - 1);
}

} // namespace merivon
