// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "AutoThreshold.h"
#include "RegionLevels.h"

namespace merivon
{

// A 16-bit region's automatic threshold as the histogram of 256 bins between its lowest and its
// highest level present gives it: level v in bin floor(256 (v - lowest) / (highest - lowest)),
// the highest level in the last bin. The method picks a bin b on those 256 counts; the threshold
// is the highest level of bin b, so that the band counts exactly the pixels of the bins the method
// split. A region of one level gives that level, an empty one 0.
inline constexpr int ThresholdBinCount = 256;
int PickThresholdInBins(ThresholdMethod method, const LevelCounts& histogram);

} // namespace merivon
