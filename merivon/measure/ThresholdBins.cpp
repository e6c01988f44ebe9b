// SPDX-License-Identifier: BSD-3-Clause
#include "ThresholdBins.h"

#include <cstdint>

namespace merivon
{

int PickThresholdInBins(ThresholdMethod method, const LevelCounts& histogram)
{
    int lowest = -1, highest = -1;
    for (std::size_t v = 0; v < histogram.size(); ++v)
        if (histogram[v] > 0)
        {
            lowest = lowest < 0 ? static_cast<int>(v) : lowest;
            highest = static_cast<int>(v);
        }
    if (lowest == highest)
        return std::max(lowest, 0);
    const std::int64_t range = highest - lowest;
    LevelCounts bins(ThresholdBinCount, 0);
    for (int v = lowest; v <= highest; ++v)
        bins[static_cast<std::size_t>(std::min<std::int64_t>(
            ThresholdBinCount * (v - lowest) / range, ThresholdBinCount - 1))] +=
            histogram[static_cast<std::size_t>(v)];
    const int bin = PickThreshold(method, bins);
    if (bin >= ThresholdBinCount - 1)
        return highest;
    // The largest v with 256 (v - lowest) < (bin + 1) range.
    return lowest +
           static_cast<int>(((bin + 1) * range + ThresholdBinCount - 1) / ThresholdBinCount) - 1;
}

} // namespace merivon
