// SPDX-License-Identifier: BSD-3-Clause
// The thresholds from the classes' shares and moments: IsoData, Moments, Percentile, MinError.
#include "AutoThreshold.h"
#include "ThresholdHistogram.h"

#include <cmath>
#include <set>

namespace merivon
{

int IsoDataThreshold(const LevelCounts& histogram)
{
    return IsoDataOf(Cumulative(histogram));
}

int MomentsThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    // The moments of the levels counted from the lowest present (the same p0, better conditioned
    // for 16-bit levels).
    long double m1 = 0, m2 = 0, m3 = 0;
    const long double total = static_cast<long double>(c.Total());
    for (int v = c.Lowest; v <= c.Highest; ++v)
    {
        const long double p = static_cast<long double>(histogram[v]) / total, x = v - c.Lowest;
        m1 += p * x;
        m2 += p * x * x;
        m3 += p * x * x * x;
    }
    // The two levels z0 < z1 and the share p0 of z0 that keep m0 = 1, m1, m2 and m3.
    const long double cd = m2 - m1 * m1;
    const long double c0 = (m1 * m3 - m2 * m2) / cd;
    const long double c1 = (m1 * m2 - m3) / cd;
    const long double root = std::sqrt(std::max(c1 * c1 - 4 * c0, 0.0L));
    const long double z0 = (-c1 - root) / 2, z1 = (-c1 + root) / 2;
    const long double p0 = (z1 - m1) / (z1 - z0);
    for (int t = c.Lowest; t < c.Highest; ++t)
        if (static_cast<long double>(c.Count[t]) >= p0 * total)
            return t;
    return c.Highest - 1;
}

int PercentileThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    // |share - 1/2| in exact integers: |2 C - N|.
    const auto distance = [&](int t) { return std::abs(2 * c.Count[t] - c.Total()); };
    return BestSplit(c, distance, [](std::int64_t a, std::int64_t b) { return a < b; });
}

int MinErrorThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    const int mean = MeanThreshold(histogram);
    // The sums of squared levels, counted from the lowest present.
    std::vector<long double> squares(histogram.size());
    long double running = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v)
    {
        const long double x = static_cast<long double>(v) - c.Lowest;
        squares[v] = running += static_cast<long double>(histogram[v]) * x * x;
    }
    const long double total = static_cast<long double>(c.Total());
    // A class's count, mean and variance, its levels counted from the lowest present.
    struct Class
    {
        long double Count, Mean, Variance;
    };
    const auto classOf = [&](long double count, long double sum, long double square)
    {
        const long double mean = sum / count;
        return Class{count, mean, square / count - mean * mean};
    };
    std::set<int> seen;
    for (int t = mean; seen.insert(t).second;)
    {
        const long double shift = static_cast<long double>(c.Lowest) * c.Count[t];
        const Class a = classOf(c.Count[t], c.Sum[t] - shift, squares[t]);
        const Class b =
            classOf(total - c.Count[t], c.TotalSum() - c.Sum[t] - (c.Lowest * total - shift),
                    squares.back() - squares[t]);
        if (!(a.Variance > 0 && b.Variance > 0))
            return mean;
        const long double w0 = 1 / a.Variance - 1 / b.Variance;
        const long double w1 = a.Mean / a.Variance - b.Mean / b.Variance;
        const long double w2 =
            a.Mean * a.Mean / a.Variance - b.Mean * b.Mean / b.Variance +
            std::log(a.Variance * b.Count * b.Count / (b.Variance * a.Count * a.Count));
        const long double discriminant = w1 * w1 - w0 * w2;
        if (discriminant < 0)
            return mean;
        // Equal spreads leave the linear equation 2 w1 x = w2.
        const long double x = w0 == 0 ? w2 / (2 * w1) : (w1 + std::sqrt(discriminant)) / w0;
        if (!std::isfinite(x) || x < 0 || x >= c.Highest - c.Lowest)
            return mean;
        const int next = static_cast<int>(std::floor(x)) + c.Lowest;
        if (next == t)
            return t;
        t = next;
    }
    return mean; // a cycle
}

} // namespace merivon
