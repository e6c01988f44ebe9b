// SPDX-License-Identifier: BSD-3-Clause
// The entropy thresholds beside MaxEntropy and Huang: Yen, RenyiEntropy, Shanbhag.
#include "AutoThreshold.h"
#include "ThresholdHistogram.h"

#include <array>
#include <cmath>

namespace merivon
{

int YenThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    // In counts: 2 ln(C (N - C)) - ln(Q0 Q1), C the low class's count and Q0, Q1 the classes'
    // sums of squared counts; the powers of N cancel. The squares are exact in 64 bits up to
    // 2^31 pixels a region.
    std::vector<std::int64_t> squares(histogram.size());
    std::int64_t running = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v)
        squares[v] = running += histogram[v] * histogram[v];
    const auto correlation = [&](int t)
    {
        const long double low = static_cast<long double>(c.Count[t]);
        const long double high = static_cast<long double>(c.Total() - c.Count[t]);
        const long double q0 = static_cast<long double>(squares[t]);
        const long double q1 = static_cast<long double>(squares.back() - squares[t]);
        return 2 * std::log(low * high) - std::log(q0 * q1);
    };
    return BestSplit(c, correlation, [](long double a, long double b) { return a > b; });
}

namespace
{

// The split with the largest sum of the two classes' Renyi entropies of order alpha (not 1):
// ln(sum of (h / n)^alpha) / (1 - alpha) for a class of n pixels with counts h.
int RenyiSplit(const LevelCounts& histogram, const Cumulative& c, double alpha)
{
    std::vector<double> powers(histogram.size());
    double running = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v)
        powers[v] = running += std::pow(static_cast<double>(histogram[v]), alpha);
    const auto entropies = [&](int t)
    {
        const double n0 = static_cast<double>(c.Count[t]);
        const double n1 = static_cast<double>(c.Total() - c.Count[t]);
        return (std::log(powers[t]) - alpha * std::log(n0) + std::log(powers.back() - powers[t]) -
                alpha * std::log(n1)) /
               (1 - alpha);
    };
    return BestSplit(c, entropies, [](double a, double b) { return a > b; });
}

} // namespace

int RenyiEntropyThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    std::array<int, 3> t = {RenyiSplit(histogram, c, 0.5), MaxEntropyThreshold(histogram),
                            RenyiSplit(histogram, c, 2)};
    std::sort(t.begin(), t.end());
    // The paper's weights: a split far from the other two weighs more (3, 1, 0 when the low two
    // are close and the high one apart), three splits alike or all apart weigh 1, 2, 1.
    constexpr int close = 5; // levels, the paper's
    const bool lowClose = t[1] - t[0] <= close, highClose = t[2] - t[1] <= close;
    const std::array<double, 3> beta = lowClose == highClose ? std::array{1.0, 2.0, 1.0}
                                       : lowClose            ? std::array{0.0, 1.0, 3.0}
                                                             : std::array{3.0, 1.0, 0.0};
    const auto share = [&](int level)
    { return static_cast<double>(c.Count[level]) / static_cast<double>(c.Total()); };
    const double omega = share(t[2]) - share(t[0]);
    const double combined = t[0] * (share(t[0]) + omega * beta[0] / 4) +
                            t[1] * omega * beta[1] / 4 +
                            t[2] * (1 - share(t[2]) + omega * beta[2] / 4);
    return std::clamp(static_cast<int>(std::floor(combined)), t[0], t[2]);
}

int ShanbhagThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    if (const int binned = InBinsBeyond(histogram, c, ShanbhagThreshold); binned >= 0)
        return binned;
    const std::vector<int> levels = LevelsPresent(histogram, c);
    const double total = static_cast<double>(c.Total());
    // In counts: E0 = -(1 / 2 C) sum h ln(1 - C(below v) / 2 C), C the low class's count; E1
    // alike with the counts above each level of the high class. Only the levels present add.
    const auto information = [&](int t)
    {
        const double low = static_cast<double>(c.Count[t]), high = total - low;
        double e0 = 0, e1 = 0;
        for (const int v : levels)
        {
            const double h = static_cast<double>(histogram[v]);
            if (v <= t)
            {
                const double below = v > 0 ? static_cast<double>(c.Count[v - 1]) : 0;
                e0 -= h * std::log(1 - below / (2 * low));
            }
            else
            {
                const double above = total - static_cast<double>(c.Count[v]);
                e1 -= h * std::log(1 - above / (2 * high));
            }
        }
        return std::abs(e0 / (2 * low) - e1 / (2 * high));
    };
    // Only splits at a level present change the classes.
    int best = levels[0];
    double bestScore = information(best);
    for (std::size_t j = 1; j + 1 < levels.size(); ++j)
        if (const double s = information(levels[j]); s < bestScore)
            best = levels[j], bestScore = s;
    return best;
}

} // namespace merivon
