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
// level present, until t changes by no more than half a level; a low class of the lowest level
// alone (mb = 0) gives that level. Rounded down.
int LiThreshold(const LevelCounts& histogram);

// Zack, Rogers and Latt (1977): the line from the histogram's peak to its far end (the end of
// the longer tail, at the first or last level present, taken at height 0); t is the level of the
// tail whose count lies farthest below that line.
int TriangleThreshold(const LevelCounts& histogram);

// Kapur, Sahoo and Wong (1985): the split with the largest sum of the two classes' entropies.
int MaxEntropyThreshold(const LevelCounts& histogram);

// Huang and Wang (1995): the split with the least fuzzy entropy, each level's membership
// 1 / (1 + |level - its class's mean| / (highest - lowest level present)). A region of more than
// 4096 levels present (MostLevelsScored) is split in 4096 equal bins of its range (the criterion
// costs the square of the levels), t the top level of the bin picked.
int HuangThreshold(const LevelCounts& histogram);

// IsoData: the isodata rule over every level, the end levels included.
int IsoDataThreshold(const LevelCounts& histogram);

// Yen, Chang and Chang (1995): the split with the largest entropic correlation
// 2 ln(P (1 - P)) - ln(S0 S1), P the low class's share and S0, S1 the classes' sums of squared
// shares.
int YenThreshold(const LevelCounts& histogram);

// Prewitt and Mendelsohn (1966): the levels from the lowest to the highest present smoothed by a
// running mean of three (the end levels taken twice, as if mirrored) until they have two local
// maxima j < k (a plateau counts once, at its last level). Intermodes takes (j + k) / 2 rounded
// down; Minimum the level of the smoothed histogram's least count from j to k, the lowest among
// equals. A histogram that has no two maxima after SmoothingSteps passes (one peak, or many that
// never merge) gives the lowest level present.
int IntermodesThreshold(const LevelCounts& histogram);
int MinimumThreshold(const LevelCounts& histogram);
inline constexpr int SmoothingSteps = 10000; // the bound of the reference implementation

// Tsai (1985), moment preserving: the share p0 of the low class of the two-level picture with the
// histogram's first three moments; t is the lowest level at which the low class's share reaches
// p0.
int MomentsThreshold(const LevelCounts& histogram);

// Doyle (1962): the split whose low class's share is nearest one half, the lowest among equals.
int PercentileThreshold(const LevelCounts& histogram);

// Kittler and Illingworth (1986), minimum error, iterated from the Mean threshold: each class
// taken as a normal population of its share, mean and variance, t := the level where the two
// weighted densities meet (the root (w1 + sqrt(w1^2 - w0 w2)) / w0 of their quadratic, natural
// logarithms as in the paper), rounded down, until t repeats. When the quadratic has no real root,
// a class has no spread, t leaves the levels present or the iteration cycles, the Mean threshold.
int MinErrorThreshold(const LevelCounts& histogram);

// Sahoo, Wilkins and Yeager (1997): the splits t1 <= t2 <= t3 with the largest sum of the classes'
// Renyi entropies of order 0.5, 1 (MaxEntropy) and 2, combined as that paper weighs them:
// t1 (P(t1) + w b1 / 4) + t2 w b2 / 4 + t3 (1 - P(t3) + w b3 / 4), w = P(t3) - P(t1), P the low
// class's share and (b1, b2, b3) by which of the splits lie within 5 levels of each other;
// rounded down.
int RenyiEntropyThreshold(const LevelCounts& histogram);

// Shanbhag (1994): the split whose two classes carry the most equal information, the least
// |E0 - E1| with E0 = -(1 / 2 P0) sum over the low class of p ln(1 - P(below the level) / 2 P0)
// and E1 alike from the top (P0, P1 the classes' shares). Scored over MostLevelsScored levels at
// most, as Huang's criterion.
int ShanbhagThreshold(const LevelCounts& histogram);

// The methods in the order of their names.
enum class ThresholdMethod
{
    Default,
    Huang,
    Intermodes,
    IsoData,
    Li,
    MaxEntropy,
    Mean,
    MinError,
    Minimum,
    Moments,
    Otsu,
    Percentile,
    RenyiEntropy,
    Shanbhag,
    Triangle,
    Yen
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
