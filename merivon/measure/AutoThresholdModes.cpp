// SPDX-License-Identifier: BSD-3-Clause
// The thresholds of a bimodal histogram: Intermodes and Minimum.
#include "AutoThreshold.h"
#include "ThresholdHistogram.h"

#include <algorithm>

namespace merivon
{

namespace
{

// The local maxima of a histogram: where it stops rising, the last level of a plateau.
std::vector<int> Maxima(const std::vector<double>& h)
{
    std::vector<int> maxima;
    bool rising = true;
    for (std::size_t v = 0; v + 1 < h.size(); ++v)
        if (rising && h[v + 1] < h[v])
            rising = false, maxima.push_back(static_cast<int>(v));
        else if (!rising && h[v + 1] > h[v])
            rising = true;
    return maxima;
}

// The smoothed histogram with its two maxima; none when smoothing finds no two.
struct TwoModes
{
    std::vector<double> Smoothed;
    int Low = 0, High = 0;
    bool Found = false;
};

// Over the levels from the lowest to the highest present, as the reference implementation takes
// them: empty end levels would move the mirrored ends.
TwoModes SmoothToTwoMaxima(const LevelCounts& histogram, const Cumulative& c)
{
    TwoModes modes;
    std::vector<double> h(histogram.begin() + c.Lowest, histogram.begin() + c.Highest + 1);
    std::vector<double> next(h.size());
    const std::size_t last = h.size() - 1;
    std::vector<int> maxima;
    // Each pass first: a raw histogram's noise makes maxima that are no modes.
    for (int step = 0; step < SmoothingSteps; ++step)
    {
        for (std::size_t v = 0; v <= last; ++v)
            next[v] = (h[v == 0 ? 0 : v - 1] + h[v] + h[v == last ? last : v + 1]) / 3;
        h.swap(next);
        maxima = Maxima(h);
        if (maxima.size() < 3)
            break;
    }
    modes.Found = maxima.size() == 2;
    if (modes.Found)
        modes.Low = maxima[0], modes.High = maxima[1];
    modes.Smoothed = std::move(h);
    return modes;
}

} // namespace

int IntermodesThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    const TwoModes modes = SmoothToTwoMaxima(histogram, c);
    return modes.Found ? c.Lowest + (modes.Low + modes.High) / 2 : c.Lowest;
}

int MinimumThreshold(const LevelCounts& histogram)
{
    const Cumulative c(histogram);
    if (!c.Splits())
        return c.Degenerate();
    const TwoModes modes = SmoothToTwoMaxima(histogram, c);
    if (!modes.Found)
        return c.Lowest;
    const auto& h = modes.Smoothed;
    return c.Lowest +
           static_cast<int>(std::min_element(h.begin() + modes.Low, h.begin() + modes.High + 1) -
                            h.begin());
}

} // namespace merivon
