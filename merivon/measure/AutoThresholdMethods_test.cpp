// SPDX-License-Identifier: BSD-3-Clause
#include "AutoThreshold.h"
#include "ThresholdBins.h"

#include "testing/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace merivon
{
namespace
{

// One line of methods.txt: scikit-image's thresholds of one histogram, over every level or over
// the 256 bins of a 16-bit one.
struct MethodReference
{
    std::string Name;
    int Bits = 8;
    bool Binned = false;
    std::map<std::string, std::optional<int>> Levels; // by method; none: no two maxima
    LevelCounts Histogram;
};

const char* const ReferenceMethods[] = {"IsoData", "Yen",      "Minimum", "Otsu",
                                        "Li",      "Triangle", "Mean"};

std::vector<MethodReference> MethodReferences()
{
    std::ifstream in(testdata::Fixture("thresholds/methods.txt"));
    std::vector<MethodReference> references;
    for (std::string line; std::getline(in, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        MethodReference r;
        std::string rule, value;
        words >> r.Name >> r.Bits >> rule;
        r.Binned = rule == "bins";
        for (const char* method : ReferenceMethods)
        {
            words >> value;
            r.Levels[method] = value == "-" ? std::nullopt : std::optional<int>(std::stoi(value));
        }
        words >> value; // ":"
        r.Histogram.assign(r.Bits == 8 ? 256 : 65536, 0);
        for (std::string pair; words >> pair;)
            r.Histogram.at(std::stoul(pair.substr(0, pair.find(':')))) +=
                std::stoll(pair.substr(pair.find(':') + 1));
        references.push_back(std::move(r));
    }
    return references;
}

int LowestLevel(const LevelCounts& h)
{
    return static_cast<int>(std::find_if(h.begin(), h.end(), [](auto n) { return n > 0; }) -
                            h.begin());
}

// Each method scikit-image has, on 8-bit histograms, 16-bit ones over every level and 16-bit
// ones in 256 bins. Minimum where scikit-image finds no two maxima takes the lowest level.
TEST(AutoThresholdMethods, PickTheLevelsOfTheReferenceImplementation)
{
    const auto references = MethodReferences();
    ASSERT_EQ(references.size(), 20u + 2 * 5u);
    for (const auto& r : references)
        for (const char* name : ReferenceMethods)
        {
            SCOPED_TRACE(r.Name + " " + std::to_string(r.Bits) + (r.Binned ? " bins " : " ") +
                         name);
            // Minimum over 65536 levels smooths for 10000 passes: the bins show its rule as well.
            if (r.Bits == 16 && !r.Binned && std::string(name) == "Minimum")
                continue;
            const auto method = *ThresholdMethodNamed(name);
            const int picked = r.Binned ? PickThresholdInBins(method, r.Histogram)
                                        : PickThreshold(method, r.Histogram);
            EXPECT_EQ(picked, r.Levels.at(name).value_or(LowestLevel(r.Histogram)));
        }
}

// --- The methods scikit-image lacks, against their papers written out term by term ----------

// The shares of the low class and the splits at which both classes hold a pixel.
struct Shares
{
    std::vector<double> Low; // share of levels <= t
    std::vector<int> Splits;
    double Total = 0;
};

Shares SharesOf(const LevelCounts& h)
{
    Shares s;
    for (const auto n : h)
        s.Total += static_cast<double>(n);
    double below = 0;
    for (std::size_t t = 0; t < h.size(); ++t)
    {
        below += static_cast<double>(h[t]);
        s.Low.push_back(below / s.Total);
        if (below > 0 && below < s.Total)
            s.Splits.push_back(static_cast<int>(t));
    }
    return s;
}

// Doyle: the share nearest one half.
int PaperPercentile(const LevelCounts& h)
{
    const Shares s = SharesOf(h);
    int best = s.Splits[0];
    for (const int t : s.Splits)
        if (std::abs(s.Low[t] - 0.5) < std::abs(s.Low[best] - 0.5))
            best = t;
    return best;
}

// Tsai: the moments m1..m3 of the shares, the two preserved levels and the p0-tile.
int PaperMoments(const LevelCounts& h)
{
    const Shares s = SharesOf(h);
    long double m[4] = {1, 0, 0, 0};
    for (std::size_t v = 0; v < h.size(); ++v)
        for (int k = 1; k <= 3; ++k)
            m[k] += static_cast<long double>(h[v]) / s.Total * std::pow((long double)v, k);
    const long double cd = m[0] * m[2] - m[1] * m[1];
    const long double c0 = (-m[2] * m[2] + m[1] * m[3]) / cd;
    const long double c1 = (m[0] * -m[3] + m[2] * m[1]) / cd;
    const long double z0 = 0.5L * (-c1 - std::sqrt(c1 * c1 - 4 * c0));
    const long double z1 = 0.5L * (-c1 + std::sqrt(c1 * c1 - 4 * c0));
    const long double p0 = (z1 - m[1]) / (z1 - z0);
    for (const int t : s.Splits)
        if (s.Low[t] >= p0)
            return t;
    return s.Splits.back();
}

// Prewitt and Mendelsohn: the mirrored running mean of three over the levels present, until two
// maxima remain; a plateau's maximum is its last level.
std::optional<std::pair<int, int>> PaperModes(const LevelCounts& h, std::vector<double>* smoothed)
{
    const int lowest = LowestLevel(h);
    int highest = static_cast<int>(h.size()) - 1;
    while (h[highest] == 0)
        --highest;
    std::vector<double> y(h.begin() + lowest, h.begin() + highest + 1);
    for (int pass = 0; pass < SmoothingSteps; ++pass)
    {
        std::vector<double> padded = {y.front()};
        padded.insert(padded.end(), y.begin(), y.end());
        padded.push_back(y.back());
        for (std::size_t v = 0; v < y.size(); ++v)
            y[v] = (padded[v] + padded[v + 1] + padded[v + 2]) / 3;
        std::vector<int> peaks;
        for (std::size_t v = 0; v + 1 < y.size(); ++v)
        {
            // Where it falls next, having risen to it over a plateau (or from the first level).
            std::size_t start = v;
            while (start > 0 && y[start - 1] == y[v])
                --start;
            if (y[v + 1] < y[v] && (start == 0 || y[start - 1] < y[v]))
                peaks.push_back(lowest + static_cast<int>(v));
        }
        if (peaks.size() < 3)
        {
            smoothed->assign(h.size(), 0);
            std::copy(y.begin(), y.end(), smoothed->begin() + lowest);
            if (peaks.size() != 2)
                return std::nullopt;
            return std::pair{peaks[0], peaks[1]};
        }
    }
    return std::nullopt;
}

int PaperIntermodes(const LevelCounts& h)
{
    std::vector<double> y;
    const auto modes = PaperModes(h, &y);
    return modes ? (modes->first + modes->second) / 2 : LowestLevel(h);
}

// Kittler and Illingworth: from the mean, each class a normal population; t := the floor of the
// level where the weighted densities meet, until it repeats.
int PaperMinError(const LevelCounts& h)
{
    const Shares s = SharesOf(h);
    long double sum = 0;
    for (std::size_t v = 0; v < h.size(); ++v)
        sum += static_cast<long double>(v) * h[v];
    const int mean = static_cast<int>(std::floor(sum / s.Total));
    int t = mean;
    for (int step = 0; step < 1000; ++step)
    {
        long double n[2] = {}, mu[2] = {}, var[2] = {};
        for (std::size_t v = 0; v < h.size(); ++v)
        {
            const int k = static_cast<int>(v) > t;
            n[k] += h[v];
            mu[k] += static_cast<long double>(v) * h[v];
        }
        for (int k : {0, 1})
            mu[k] /= n[k];
        for (std::size_t v = 0; v < h.size(); ++v)
        {
            const int k = static_cast<int>(v) > t;
            var[k] += (v - mu[k]) * (v - mu[k]) * h[v];
        }
        for (int k : {0, 1})
            var[k] /= n[k];
        if (var[0] <= 0 || var[1] <= 0)
            return mean;
        // (x - m0)^2 / v0 + ln v0 - 2 ln P0 = (x - m1)^2 / v1 + ln v1 - 2 ln P1, for x.
        const long double a = 1 / var[0] - 1 / var[1];
        const long double b = -2 * (mu[0] / var[0] - mu[1] / var[1]);
        const long double c = mu[0] * mu[0] / var[0] - mu[1] * mu[1] / var[1] +
                              std::log(var[0] / var[1]) - 2 * std::log(n[0] / n[1]);
        const long double d = b * b - 4 * a * c;
        if (d < 0)
            return mean;
        const long double x = a == 0 ? -c / b : (-b + std::sqrt(d)) / (2 * a);
        if (!(x >= s.Splits.front() && x < s.Splits.back() + 1))
            return mean;
        const int next = static_cast<int>(std::floor(x));
        if (next == t)
            return t;
        t = next;
    }
    return mean;
}

// Renyi's entropy of order alpha of each class, summed: the best split, the lowest among equals.
int PaperRenyiSplit(const LevelCounts& h, double alpha)
{
    const Shares s = SharesOf(h);
    const auto entropy = [&](int t)
    {
        double total = 0;
        for (const bool low : {true, false})
        {
            const double share = low ? s.Low[t] : 1 - s.Low[t];
            double sum = 0;
            for (std::size_t v = 0; v < h.size(); ++v)
                if ((static_cast<int>(v) <= t) == low && h[v] > 0)
                {
                    const double p = static_cast<double>(h[v]) / s.Total / share;
                    sum += alpha == 1 ? -p * std::log(p) : std::pow(p, alpha);
                }
            total += alpha == 1 ? sum : std::log(sum) / (1 - alpha);
        }
        return total;
    };
    int best = s.Splits[0];
    for (const int t : s.Splits)
        if (entropy(t) > entropy(best) + 1e-12)
            best = t;
    return best;
}

int PaperRenyi(const LevelCounts& h)
{
    const Shares s = SharesOf(h);
    std::array<int, 3> t = {PaperRenyiSplit(h, 0.5), PaperRenyiSplit(h, 1), PaperRenyiSplit(h, 2)};
    std::sort(t.begin(), t.end());
    double beta[3];
    if (std::abs(t[0] - t[1]) <= 5)
    {
        if (std::abs(t[1] - t[2]) <= 5)
            beta[0] = 1, beta[1] = 2, beta[2] = 1;
        else
            beta[0] = 0, beta[1] = 1, beta[2] = 3;
    }
    else if (std::abs(t[1] - t[2]) <= 5)
        beta[0] = 3, beta[1] = 1, beta[2] = 0;
    else
        beta[0] = 1, beta[1] = 2, beta[2] = 1;
    const double omega = s.Low[t[2]] - s.Low[t[0]];
    return static_cast<int>(t[0] * (s.Low[t[0]] + 0.25 * omega * beta[0]) +
                            0.25 * t[1] * omega * beta[1] +
                            t[2] * (1 - s.Low[t[2]] + 0.25 * omega * beta[2]));
}

// Shanbhag: each level's membership 0.5 + (share from it to the threshold) / (2 class share).
double PaperShanbhag(const LevelCounts& h, int t)
{
    const Shares s = SharesOf(h);
    const double p0 = s.Low[t], p1 = 1 - p0;
    double e0 = 0, e1 = 0;
    for (int v = 0; v < static_cast<int>(h.size()); ++v)
    {
        const double p = static_cast<double>(h[v]) / s.Total;
        if (v <= t)
            e0 -= p * std::log(1 - 0.5 * (v > 0 ? s.Low[v - 1] : 0) / p0);
        else
            e1 -= p * std::log(1 - 0.5 * (1 - s.Low[v]) / p1);
    }
    return std::abs(e0 * 0.5 / p0 - e1 * 0.5 / p1);
}

// The 8-bit histograms of the fixture and the 16-bit ones in their 256 bins.
std::vector<std::pair<std::string, LevelCounts>> PaperCases()
{
    std::vector<std::pair<std::string, LevelCounts>> cases;
    for (const auto& r : MethodReferences())
        if (r.Bits == 8)
            cases.emplace_back(r.Name, r.Histogram);
    return cases;
}

TEST(AutoThresholdMethods, FollowTheirPapersOnHistogramsThatTellThemApart)
{
    const struct
    {
        ThresholdMethod Method;
        int (*Paper)(const LevelCounts&);
    } methods[] = {
        {ThresholdMethod::Percentile, PaperPercentile}, {ThresholdMethod::Moments, PaperMoments},
        {ThresholdMethod::Intermodes, PaperIntermodes}, {ThresholdMethod::MinError, PaperMinError},
        {ThresholdMethod::RenyiEntropy, PaperRenyi},
    };
    for (const auto& [name, h] : PaperCases())
        for (const auto& m : methods)
        {
            SCOPED_TRACE(name + " " + ThresholdMethodNames()[std::size_t(m.Method)]);
            EXPECT_EQ(PickThreshold(m.Method, h), m.Paper(h));
        }
}

// On 16-bit histograms: over every level for the methods whose papers cost a pass or a few per
// split, and in 256 bins for all, each bin's top level found by search.
TEST(AutoThresholdMethods, FollowTheirPapersOnSixteenBitLevelsAndBins)
{
    for (const auto& r : MethodReferences())
    {
        if (r.Bits != 16 || r.Binned)
            continue;
        SCOPED_TRACE(r.Name);
        for (const auto& [method, paper] :
             {std::pair{ThresholdMethod::Percentile, &PaperPercentile},
              {ThresholdMethod::Moments, PaperMoments},
              {ThresholdMethod::MinError, PaperMinError}})
            EXPECT_EQ(PickThreshold(method, r.Histogram), paper(r.Histogram));
        const int lowest = LowestLevel(r.Histogram);
        int highest = 65535;
        while (r.Histogram[highest] == 0)
            --highest;
        const auto binOf = [&](int v)
        { return std::min<std::int64_t>(255, 256LL * (v - lowest) / (highest - lowest)); };
        LevelCounts bins(256, 0);
        for (int v = lowest; v <= highest; ++v)
            bins[binOf(v)] += r.Histogram[v];
        for (const auto& [method, paper] :
             {std::pair{ThresholdMethod::Percentile, &PaperPercentile},
              {ThresholdMethod::Moments, PaperMoments},
              {ThresholdMethod::Intermodes, PaperIntermodes},
              {ThresholdMethod::MinError, PaperMinError},
              {ThresholdMethod::RenyiEntropy, PaperRenyi}})
        {
            const int bin = paper(bins);
            int top = lowest;
            while (top < highest && binOf(top + 1) <= bin)
                ++top;
            EXPECT_EQ(PickThresholdInBins(method, r.Histogram), top)
                << ThresholdMethodNames()[std::size_t(method)];
        }
    }
}

TEST(AutoThresholdMethods, ShanbhagPicksTheBestSplitOfItsPublishedCriterion)
{
    for (const auto& [name, h] : PaperCases())
    {
        SCOPED_TRACE(name);
        const auto splits = SharesOf(h).Splits;
        int best = splits[0];
        for (const int t : splits)
            if (PaperShanbhag(h, t) < PaperShanbhag(h, best) - 1e-13)
                best = t;
        const int picked = ShanbhagThreshold(h);
        EXPECT_NEAR(PaperShanbhag(h, picked), PaperShanbhag(h, best), 1e-13);
        EXPECT_LE(picked, best);
    }
}

} // namespace
} // namespace merivon
