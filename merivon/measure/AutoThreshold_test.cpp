// SPDX-License-Identifier: BSD-3-Clause
#include "AutoThreshold.h"
#include "PictureLevels.h"

#include "testing/TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

namespace merivon
{
namespace
{

// One line of the reference fixture: scikit-image's thresholds of a picture or of a histogram.
struct Reference
{
    std::string Name;
    double Otsu = 0, Li = 0, Triangle = 0, IsoData = 0, IsoDataInner = 0, Mean = 0;
    LevelCounts Histogram;
};

std::vector<Reference> References()
{
    std::ifstream in(testdata::Fixture("thresholds/levels.txt"));
    std::vector<Reference> references;
    for (std::string line; std::getline(in, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        Reference r;
        words >> r.Name >> r.Otsu >> r.Li >> r.Triangle >> r.IsoData >> r.IsoDataInner >> r.Mean;
        std::string colon;
        if (words >> colon)
            for (std::int64_t count; words >> count;)
                r.Histogram.push_back(count);
        else // a shipped picture, named from the repository's root
            r.Histogram = RegionHistogram(
                ReadMeasuredPicture(testdata::Samples(r.Name.substr(r.Name.find('/') + 1)), false)
                    .Levels,
                {0, 0, 1 << 20, 1 << 20});
        EXPECT_EQ(r.Histogram.size(), 256u) << r.Name;
        references.push_back(r);
    }
    return references;
}

int Floor(double v)
{
    return static_cast<int>(std::floor(v));
}

// Every method against scikit-image on the shipped pictures and 20 generated two-level
// histograms. Each threshold t means the split "<= t | > t", as scikit-image's "> threshold";
// where a reference is a real number, the level is the one below it, which splits alike.
TEST(AutoThreshold, PicksTheLevelsOfTheReferenceImplementation)
{
    const auto references = References();
    ASSERT_EQ(references.size(), 23u);
    for (const auto& r : references)
    {
        EXPECT_EQ(OtsuThreshold(r.Histogram), Floor(r.Otsu)) << r.Name;
        EXPECT_EQ(LiThreshold(r.Histogram), Floor(r.Li)) << r.Name;
        EXPECT_EQ(TriangleThreshold(r.Histogram), Floor(r.Triangle)) << r.Name;
        EXPECT_EQ(MeanThreshold(r.Histogram), Floor(r.Mean)) << r.Name;
        // The Default rule is threshold_isodata without the pixels of the levels 0 and 255.
        EXPECT_EQ(DefaultThreshold(r.Histogram), Floor(r.IsoDataInner)) << r.Name;
        if (r.Histogram.front() == 0 && r.Histogram.back() == 0)
        {
            EXPECT_EQ(Floor(r.IsoDataInner), Floor(r.IsoData)) << r.Name;
        }
    }
}

// The published criteria written out term by term, over every split t of the levels present.
double KapurEntropies(const LevelCounts& h, int t)
{
    double n0 = 0, n1 = 0;
    for (std::size_t v = 0; v < h.size(); ++v)
        (static_cast<int>(v) <= t ? n0 : n1) += static_cast<double>(h[v]);
    double entropy = 0;
    for (std::size_t v = 0; v < h.size(); ++v)
        if (h[v] > 0)
        {
            const double p = static_cast<double>(h[v]) / (static_cast<int>(v) <= t ? n0 : n1);
            entropy -= p * std::log(p);
        }
    return entropy;
}

double HuangFuzzyEntropy(const LevelCounts& h, int t)
{
    double n0 = 0, n1 = 0, s0 = 0, s1 = 0;
    int lowest = -1, highest = -1;
    for (std::size_t v = 0; v < h.size(); ++v)
    {
        const double c = static_cast<double>(h[v]);
        (static_cast<int>(v) <= t ? n0 : n1) += c;
        (static_cast<int>(v) <= t ? s0 : s1) += c * static_cast<double>(v);
        if (h[v] > 0)
        {
            lowest = lowest < 0 ? static_cast<int>(v) : lowest;
            highest = static_cast<int>(v);
        }
    }
    double entropy = 0;
    for (std::size_t v = 0; v < h.size(); ++v)
    {
        const double mean = static_cast<int>(v) <= t ? s0 / n0 : s1 / n1;
        const double u = 1 / (1 + std::abs(static_cast<double>(v) - mean) / (highest - lowest));
        if (h[v] > 0 && u < 1)
            entropy += static_cast<double>(h[v]) * (-u * std::log(u) - (1 - u) * std::log(1 - u));
    }
    return entropy;
}

// The splits at which both classes hold a pixel.
std::vector<int> Splits(const LevelCounts& h)
{
    std::vector<int> splits;
    std::int64_t below = 0, total = 0;
    for (const auto c : h)
        total += c;
    for (std::size_t t = 0; t + 1 < h.size(); ++t)
    {
        below += h[t];
        if (below > 0 && below < total)
            splits.push_back(static_cast<int>(t));
    }
    return splits;
}

LevelCounts Blocks(std::initializer_list<std::pair<int, int>> levels, int bins = 256)
{
    LevelCounts h(static_cast<std::size_t>(bins), 0);
    for (const auto& [level, count] : levels)
        h[static_cast<std::size_t>(level)] += count;
    return h;
}

// Huang and MaxEntropy have no implementation in Debian to compare with: each pick must be the
// best split by its paper's criterion, the lowest one among equals.
TEST(AutoThreshold, HuangAndMaxEntropyPickTheBestSplitOfTheirPublishedCriteria)
{
    std::vector<LevelCounts> histograms;
    for (const auto& r : References())
        histograms.push_back(r.Histogram);
    LevelCounts twoBlocks(256, 0);
    for (int v = 10; v <= 20; ++v)
        twoBlocks[v] = twoBlocks[v + 190] = 50;
    histograms.push_back(twoBlocks);
    histograms.push_back(Blocks({{3, 7}, {4, 1}, {250, 9}}));
    histograms.push_back(Blocks({{0, 1000}, {255, 10}, {128, 1}}));
    const struct
    {
        const char* Name;
        std::function<int(const LevelCounts&)> Method;
        std::function<double(const LevelCounts&, int)> Criterion;
        bool Largest;
    } methods[] = {
        {"MaxEntropy", MaxEntropyThreshold, KapurEntropies, true},
        {"Huang", HuangThreshold, HuangFuzzyEntropy, false},
    };
    for (const auto& m : methods)
        for (std::size_t k = 0; k < histograms.size(); ++k)
        {
            const auto& h = histograms[k];
            const auto splits = Splits(h);
            ASSERT_FALSE(splits.empty());
            int best = splits[0];
            for (const int t : splits)
                if (m.Largest ? m.Criterion(h, t) > m.Criterion(h, best)
                              : m.Criterion(h, t) < m.Criterion(h, best))
                    best = t;
            const int picked = m.Method(h);
            // Equal up to rounding: the methods sum by levels, the criteria term by term.
            EXPECT_NEAR(m.Criterion(h, picked), m.Criterion(h, best),
                        1e-12 * std::abs(m.Criterion(h, best)))
                << m.Name << " histogram " << k << " picked " << picked << " best " << best;
            if (m.Criterion(h, picked) == m.Criterion(h, best))
            {
                EXPECT_LE(picked, best) << m.Name << " histogram " << k;
            }
        }
    // Two blocks apart: the split falls in the gap, at its lowest level.
    EXPECT_EQ(MaxEntropyThreshold(twoBlocks), 20);
    EXPECT_EQ(HuangThreshold(twoBlocks), 20);
}

TEST(AutoThreshold, TakesTheOneLevelOfAFlatRegionAndZeroForAnEmptyOne)
{
    for (const auto& name : ThresholdMethodNames())
    {
        const auto method = *ThresholdMethodNamed(name);
        EXPECT_EQ(PickThreshold(method, Blocks({{77, 40}})), 77) << name;
        EXPECT_EQ(PickThreshold(method, LevelCounts(256, 0)), 0) << name;
        // Two levels: each method splits them, wherever in the gap its rule lands.
        const int t = PickThreshold(method, Blocks({{5, 1}, {9, 1}}));
        EXPECT_GE(t, 5) << name;
        EXPECT_LE(t, 8) << name;
    }
    // Only the end levels present: the Default rule takes them after all.
    EXPECT_EQ(DefaultThreshold(Blocks({{0, 10}, {255, 10}})), 127);
    // Else it splits the levels between alone: 100 and 200, whose means meet at 150.
    EXPECT_EQ(DefaultThreshold(Blocks({{0, 10}, {255, 10}, {100, 1}, {200, 1}})), 150);
}

// A 16-bit picture whose levels are the 8-bit ones times 257 is split alike by the methods whose
// criterion depends on the classes only (and on ratios of levels); Li's tolerance and the
// triangle's line run over the empty levels between, which the depth changes.
TEST(AutoThreshold, SplitsSixteenBitLevelsAsTheirEightBitOriginals)
{
    for (const auto& r : References())
    {
        LevelCounts wide(65536, 0);
        for (std::size_t v = 0; v < 256; ++v)
            wide[v * 257] = r.Histogram[v];
        for (const auto method :
             {ThresholdMethod::Default, ThresholdMethod::Otsu, ThresholdMethod::Mean,
              ThresholdMethod::MaxEntropy, ThresholdMethod::Huang})
            EXPECT_EQ(PickThreshold(method, wide) / 257, PickThreshold(method, r.Histogram))
                << r.Name << " " << ThresholdMethodNames()[static_cast<std::size_t>(method)];
    }
}

// Huang over more levels than it scores one by one: in bins, the split still in the gap.
TEST(AutoThreshold, HuangSplitsARegionOfManyLevelsInItsGap)
{
    LevelCounts wide(65536, 0);
    for (int v = 1000; v <= 6000; ++v)
        wide[std::size_t(v)] = 1 + v % 3;
    for (int v = 40000; v <= 50000; ++v)
        wide[std::size_t(v)] = 2;
    const int t = HuangThreshold(wide);
    EXPECT_GE(t, 6000);
    EXPECT_LT(t, 40000);
}

TEST(AutoThreshold, NamesItsMethodsInAnyCaseAndBandsEitherClass)
{
    EXPECT_EQ(ThresholdMethodNamed("otsu"), ThresholdMethod::Otsu);
    EXPECT_EQ(ThresholdMethodNamed("MAXENTROPY"), ThresholdMethod::MaxEntropy);
    EXPECT_EQ(ThresholdMethodNamed("Default"), ThresholdMethod::Default);
    EXPECT_EQ(ThresholdMethodNamed("yen"), ThresholdMethod::Yen);
    EXPECT_FALSE(ThresholdMethodNamed("Yen2"));
    EXPECT_FALSE(ThresholdMethodNamed(""));
    EXPECT_EQ(AutomaticBand(107, 255, false).Upper, 107);
    EXPECT_EQ(AutomaticBand(107, 255, false).Lower, 0);
    EXPECT_EQ(AutomaticBand(107, 255, true).Lower, 108);
    EXPECT_EQ(AutomaticBand(107, 65535, true).Upper, 65535);
}

} // namespace
} // namespace merivon
