// SPDX-License-Identifier: BSD-3-Clause
#include "AutoThreshold.h"
#include "ThresholdHistogram.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace merivon
{

int DefaultThreshold(const LevelCounts& histogram)
{
    if (histogram.empty())
        return 0;
    LevelCounts inner = histogram;
    inner.front() = inner.back() = 0;
    const Cumulative c(inner);
    return c.Lowest >= 0 ? IsoDataOf(c) : IsoDataOf(Cumulative(histogram));
}

int OtsuThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    // The variance between the classes is (s0 w1 - s1 w0)^2 / (w0 w1 N^2); N is the same for all.
    const auto between = [&](int t)
    {
        const std::int64_t w0 = c.Count[t], w1 = c.Total() - w0;
        const std::int64_t s0 = c.Sum[t], s1 = c.TotalSum() - s0;
        const long double d = static_cast<long double>(static_cast<__int128>(s0) * w1 -
                                                       static_cast<__int128>(s1) * w0);
        return d * d / (static_cast<long double>(w0) * static_cast<long double>(w1));
    };
    return BestSplit(c, between, [](long double a, long double b) { return a > b; });
}

int MeanThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (c.Lowest < 0)
        return 0;
    return static_cast<int>(c.TotalSum() / c.Total());
}

int LiThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    // Half a level: the integer levels' tolerance, whatever the gaps between those present.
    const double tolerance = 0.5;
    const double lowest = c.Lowest;
    // Levels are counted from the lowest present: a mean of 0 ends the iteration.
    const auto classMean = [&](std::int64_t count, std::int64_t sum)
    { return static_cast<double>(sum) / static_cast<double>(count) - lowest; };
    double next = classMean(c.Total(), c.TotalSum());
    double current = -2 * tolerance;
    // The iteration converges in a few dozen steps; the bound only keeps a cycle between two
    // splits from running for ever.
    constexpr int mostSteps = 1000;
    for (int step = 0; step < mostSteps && std::abs(next - current) > tolerance; ++step)
    {
        current = next;
        const int t = static_cast<int>(std::floor(current + lowest));
        if (t < c.Lowest || t >= c.Highest)
            break; // one class would be empty
        const double back = classMean(c.Count[t], c.Sum[t]);
        const double fore = classMean(c.Total() - c.Count[t], c.TotalSum() - c.Sum[t]);
        if (back == 0)
        {
            next = 0; // the limit of the step as the low class's mean goes to 0
            break;
        }
        next = (back - fore) / (std::log(back) - std::log(fore));
    }
    return std::clamp(static_cast<int>(std::floor(next + lowest)), c.Lowest, c.Highest);
}

int TriangleThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    const int peak =
        static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    // The longer tail; on equal tails the low one.
    const bool highTail = peak - c.Lowest < c.Highest - peak;
    const int end = highTail ? c.Highest : c.Lowest;
    const int step = highTail ? -1 : 1; // from the end towards the peak
    const std::int64_t width = std::abs(peak - end), height = histogram[peak];
    // Distance below the line through (end, 0) and (peak, height), times its length.
    int best = end;
    __int128 bestLength = 0;
    for (std::int64_t x = 0; x < width; ++x)
    {
        const int level = end + step * static_cast<int>(x);
        const __int128 length =
            static_cast<__int128>(height) * x - static_cast<__int128>(width) * histogram[level];
        if (x == 0 || length > bestLength)
            best = level, bestLength = length;
    }
    return best;
}

int MaxEntropyThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    // A class of n pixels with counts h has the entropy ln n - (sum of h ln h) / n.
    std::vector<double> hLogH(histogram.size());
    double running = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v)
    {
        if (histogram[v] > 0)
            running +=
                static_cast<double>(histogram[v]) * std::log(static_cast<double>(histogram[v]));
        hLogH[v] = running;
    }
    const auto entropies = [&](int t)
    {
        const double n0 = static_cast<double>(c.Count[t]);
        const double n1 = static_cast<double>(c.Total() - c.Count[t]);
        return std::log(n0) - hLogH[t] / n0 + std::log(n1) - (hLogH.back() - hLogH[t]) / n1;
    };
    return BestSplit(c, entropies, [](double a, double b) { return a > b; });
}

int HuangThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    // The criterion costs the square of the levels present (65536 of them: a minute).
    if (const int binned = InBinsBeyond(histogram, c, HuangThreshold); binned >= 0)
        return binned;
    const std::vector<int> levels = LevelsPresent(histogram, c);
    const double range = c.Highest - c.Lowest;
    const auto shannon = [](double u)
    { return u >= 1 ? 0.0 : -u * std::log(u) - (1 - u) * std::log(1 - u); };
    // Only splits at a level present change the classes: each is scored over the levels present.
    int best = levels[0];
    double bestEntropy = 0;
    for (std::size_t j = 0; j + 1 < levels.size(); ++j)
    {
        const int t = levels[j];
        const double mean0 = static_cast<double>(c.Sum[t]) / static_cast<double>(c.Count[t]);
        const double mean1 = static_cast<double>(c.TotalSum() - c.Sum[t]) /
                             static_cast<double>(c.Total() - c.Count[t]);
        double entropy = 0;
        for (const int v : levels)
        {
            const double mean = v <= t ? mean0 : mean1;
            entropy +=
                static_cast<double>(histogram[v]) * shannon(1 / (1 + std::abs(v - mean) / range));
        }
        if (j == 0 || entropy < bestEntropy)
            best = t, bestEntropy = entropy;
    }
    return best;
}

const std::vector<std::string>& ThresholdMethodNames()
{
    static const std::vector<std::string> names = {
        "Default",      "Huang",    "Intermodes", "IsoData", "Li",   "MaxEntropy",
        "Mean",         "MinError", "Minimum",    "Moments", "Otsu", "Percentile",
        "RenyiEntropy", "Shanbhag", "Triangle",   "Yen"};
    return names;
}

std::optional<ThresholdMethod> ThresholdMethodNamed(const std::string& name)
{
    const auto lower = [](std::string s)
    {
        for (char& ch : s)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    };
    const auto& names = ThresholdMethodNames();
    for (std::size_t k = 0; k < names.size(); ++k)
        if (lower(names[k]) == lower(name))
            return static_cast<ThresholdMethod>(k);
    return std::nullopt;
}

int PickThreshold(ThresholdMethod method, const LevelCounts& histogram)
{
    // In the order of the enumeration.
    static constexpr int (*methods[])(const LevelCounts&) = {
        DefaultThreshold,      HuangThreshold,      IntermodesThreshold, IsoDataThreshold,
        LiThreshold,           MaxEntropyThreshold, MeanThreshold,       MinErrorThreshold,
        MinimumThreshold,      MomentsThreshold,    OtsuThreshold,       PercentileThreshold,
        RenyiEntropyThreshold, ShanbhagThreshold,   TriangleThreshold,   YenThreshold};
    static_assert(std::size(methods) == static_cast<std::size_t>(ThresholdMethod::Yen) + 1);
    return methods[static_cast<std::size_t>(method)](histogram);
}

Band AutomaticBand(int threshold, int topLevel, bool lightObjects)
{
    if (lightObjects)
        return {threshold + 1, topLevel};
    return {0, threshold};
}

} // namespace merivon
