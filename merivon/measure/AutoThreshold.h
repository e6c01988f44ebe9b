// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "RegionLevels.h"

#include <optional>
#include <string>
#include <vector>

namespace merivon
{

// The automatic thresholds: each picks, from a region's histogram (LevelCounts: one count per
// level), the level t that splits the levels into a low class (<= t) and a high class (> t).
// Each returns the region's one level when it holds only one, and 0 for an empty histogram; the
// methods that optimise a criterion return the lowest t among equally good splits.

// The isodata rule (Ridler and Calvard 1978): the lowest level t, counted up from the lowest
// level present, at which t + 1 exceeds the mean of the two classes' mean levels. The first and
// last levels (0 and the top, where under- and over-exposed pixels pile up) are left out, as in
// the thresholder this variant follows; when nothing else is left they are taken.
int DefaultThreshold(const LevelCounts& histogram);

// Otsu (1979): the split with the largest variance between the two classes.
int OtsuThreshold(const LevelCounts& histogram);

// The mean level, rounded down.
int MeanThreshold(const LevelCounts& histogram);

// Li and Tam (1998), the iterative minimum cross entropy: from the mean level, t := (mb - mf) /
// (ln mb - ln mf) with mb and mf the mean levels at or below and above t, counted from the lowest
// level present, until t changes by no more than half the smallest gap between two levels
// present; rounded down.
int LiThreshold(const LevelCounts& histogram);

// Zack, Rogers and Latt (1977): the line from the histogram's peak to its far end (the end of
// the longer tail, at the first or last level present, taken at height 0); t is the level of the
// tail whose count lies farthest below that line.
int TriangleThreshold(const LevelCounts& histogram);

// Kapur, Sahoo and Wong (1985): the split with the largest sum of the two classes' entropies.
int MaxEntropyThreshold(const LevelCounts& histogram);

// Huang and Wang (1995): the split with the least fuzzy entropy, each level's membership
// 1 / (1 + |level - its class's mean| / (highest - lowest level present)). A region of more than
// 4096 levels present is split in 4096 equal bins of its range (the criterion costs the square of
// the levels), t the top level of the bin picked.
int HuangThreshold(const LevelCounts& histogram);

enum class ThresholdMethod
{
    Default,
    Huang,
    Li,
    MaxEntropy,
    Mean,
    Otsu,
    Triangle
};

// The methods by name, in the order of the enumeration.
const std::vector<std::string>& ThresholdMethodNames();
// The method of a name, in any case; none for an unknown name.
std::optional<ThresholdMethod> ThresholdMethodNamed(const std::string& name);

int PickThreshold(ThresholdMethod method, const LevelCounts& histogram);

// The band of an automatic threshold t: the high class (t + 1 to the top level) when the
// objects are light on a dark background, else the low class (0 to t).
struct Band
{
    int Lower = 0, Upper = 0;
};
Band AutomaticBand(int threshold, int topLevel, bool lightObjects);

} // namespace merivon
