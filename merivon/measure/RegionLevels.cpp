// SPDX-License-Identifier: BSD-3-Clause
#include "RegionLevels.h"

#include "merivon/core/MarkBand.h"

#include <algorithm>
#include <cmath>

namespace merivon
{

namespace
{

template <typename T> void CountLevels(const cv::Mat& levels, const Rect& r, LevelCounts& counts)
{
    for (int y = r.Top; y < r.Bottom; ++y)
    {
        const T* row = levels.ptr<T>(y);
        for (int x = r.Left; x < r.Right; ++x)
            ++counts[row[x]];
    }
}

// The 8-bit count in four interleaved tallies: a run of one level would otherwise wait at each
// pixel for the previous pixel's increment of the same counter. A region holds at most 2^27
// pixels, within a 32-bit tally.
void CountByteLevels(const cv::Mat& levels, const Rect& r, LevelCounts& counts)
{
    std::uint32_t tallies[4][256] = {};
    for (int y = r.Top; y < r.Bottom; ++y)
    {
        const std::uint8_t* row = levels.ptr<std::uint8_t>(y);
        int x = r.Left;
        for (; x + 4 <= r.Right; x += 4)
        {
            ++tallies[0][row[x]];
            ++tallies[1][row[x + 1]];
            ++tallies[2][row[x + 2]];
            ++tallies[3][row[x + 3]];
        }
        for (; x < r.Right; ++x)
            ++tallies[0][row[x]];
    }
    for (std::size_t v = 0; v < 256; ++v)
        counts[v] = std::int64_t{tallies[0][v]} + tallies[1][v] + tallies[2][v] + tallies[3][v];
}

// The level at 0-based position k in the region's levels sorted ascending.
int LevelAt(const LevelCounts& histogram, std::int64_t k)
{
    std::int64_t seen = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v)
    {
        seen += histogram[v];
        if (seen > k)
            return static_cast<int>(v);
    }
    return static_cast<int>(histogram.size()) - 1;
}

} // namespace

LevelCounts RegionHistogram(const cv::Mat& levels, const Rect& region)
{
    const bool wide = levels.depth() == CV_16U;
    LevelCounts counts(wide ? 65536 : 256, 0);
    const Rect r = ClippedRegion(region, levels.cols, levels.rows);
    if (wide)
        CountLevels<std::uint16_t>(levels, r, counts);
    else
        CountByteLevels(levels, r, counts);
    return counts;
}

LevelCounts RegionHistogram(const cv::Mat& levels, const Rect& box, const cv::Mat& inside)
{
    if (inside.empty())
        return RegionHistogram(levels, box);
    const bool wide = levels.depth() == CV_16U;
    LevelCounts counts(wide ? 65536 : 256, 0);
    for (int y = 0; y < inside.rows; ++y)
    {
        const std::uint8_t* in = inside.ptr<std::uint8_t>(y);
        for (int x = 0; x < inside.cols; ++x)
            if (in[x] != 0)
                ++counts[wide ? levels.at<std::uint16_t>(box.Top + y, box.Left + x)
                              : levels.at<std::uint8_t>(box.Top + y, box.Left + x)];
    }
    return counts;
}

std::int64_t BandCount(const LevelCounts& histogram, int lower, int upper)
{
    std::int64_t count = 0;
    const int top = static_cast<int>(histogram.size()) - 1;
    for (int v = std::max(lower, 0); v <= std::min(upper, top); ++v)
        count += histogram[static_cast<std::size_t>(v)];
    return count;
}

std::optional<LevelStatistics> Statistics(const LevelCounts& histogram)
{
    // Exact integer sums: n * sum of squares reaches 2^27 * 2^27 * 2^32 for 16-bit pictures.
    std::int64_t n = 0;
    __int128 sum = 0, squares = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v)
    {
        n += histogram[v];
        sum += static_cast<__int128>(histogram[v]) * static_cast<__int128>(v);
        squares += static_cast<__int128>(histogram[v]) * static_cast<__int128>(v * v);
    }
    if (n == 0)
        return std::nullopt;
    LevelStatistics s;
    // The sum stays below 2^43 and the count below 2^27: both exact, the quotient rounded once.
    s.Mean = static_cast<double>(static_cast<std::int64_t>(sum)) / static_cast<double>(n);
    if (n > 1)
    {
        const __int128 spread = static_cast<__int128>(n) * squares - sum * sum;
        s.StdDev = static_cast<double>(
            std::sqrt(static_cast<long double>(spread) /
                      (static_cast<long double>(n) * static_cast<long double>(n - 1))));
    }
    s.Min = LevelAt(histogram, 0);
    s.Max = LevelAt(histogram, n - 1);
    const int below = LevelAt(histogram, (n - 1) / 2), above = LevelAt(histogram, n / 2);
    s.Median = (below + above) / 2.0;
    return s;
}

} // namespace merivon
