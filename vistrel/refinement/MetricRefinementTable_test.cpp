// SPDX-License-Identifier: BSD-3-Clause
#include "MetricRefinementScenes.h"

#include <functional>
#include <optional>

namespace vistrel::test
{
namespace
{

// Each row (a case of its own, so they run side by side) over several draws of the noise: the focal
// length within its bound, sigma covering the error (within three sigma in every draw, within one
// in most), the warning as expected, never refused; and the same tracks reversed and shuffled give
// the same result to 0.1 sigma.
struct SyntheticRow
{
    const char* Name;
    std::function<test::SyntheticScene(std::uint64_t)> Make;
    double FocalShare;          // the bound of the error, a share of the focal length (1: none)
    std::optional<bool> Warned; // nothing: at the warning's threshold, either may come
    MetricRefinementOptions Options = {};
};

void PrintTo(const SyntheticRow& row, std::ostream* out)
{
    *out << row.Name;
}

MetricRefinementOptions FarStart()
{
    MetricRefinementOptions options;
    options.StartFocal = 4 * TrueFocal;
    return options;
}

// An 11-degree field turning by `step` degrees, the principal point 40 px off, 0.05 px of bias.
std::function<test::SyntheticScene(std::uint64_t)> NarrowField(double step)
{
    return [step](std::uint64_t seed)
    {
        auto s = Noisy(TurningScene(200, 11, step, 20, {40, 0}, seed), 0.2, seed);
        Bias(s, 0.05);
        return s;
    };
}

const SyntheticRow SyntheticRows[] = {
    {"narrow field, principal point 40 px off, 0.05 px bias", NarrowField(2.5), 1.0, true},
    // 4-degree steps at 11 degrees separate perspective from affine by about the warning's
    // threshold (0.2 pixel).
    {"narrow field, wider steps", NarrowField(4), 0.15, std::nullopt},
    {"a start far from the optimum",
     [](std::uint64_t seed) { return Noisy(ConvergingScene(200), 0.3, seed); }, 0.02, false,
     FarStart()},
    {"all tracks in one quadrant",
     [](std::uint64_t seed)
     {
         auto s = TurningScene(800, 50, 10, 4, {0, 0}, seed);
         test::SyntheticScene quadrant = s;
         quadrant.Points.clear();
         for (std::size_t k = 0; k < s.Points.size(); ++k)
             if (s.Pixels[0][k].x < 320 && s.Pixels[0][k].y < 240)
                 quadrant.Points.push_back(s.Points[k]);
         quadrant.Project();
         return Noisy(quadrant, 0.3, seed);
     },
     0.05, false},
    {"every track twice",
     [](std::uint64_t seed)
     {
         auto s = Noisy(ConvergingScene(100), 0.3, seed);
         for (auto& view : s.Pixels)
             view.insert(view.end(), view.begin(), view.end());
         s.Points.insert(s.Points.end(), s.Points.begin(), s.Points.end());
         return s;
     },
     0.03, false},
    {"a wide facade with relief",
     [](std::uint64_t seed)
     {
         auto s = TurningScene(200, 70, 8, 5, {0, 0}, seed);
         cv::RNG rng(seed + 100);
         for (auto& p : s.Points)
             p[2] = 5 + rng.uniform(-0.15, 0.15);
         s.Project();
         return Noisy(s, 0.3, seed);
     },
     0.05, false},
};

class SyntheticTable : public ::testing::TestWithParam<SyntheticRow>
{
};

TEST_P(SyntheticTable, MeetsItsBounds)
{
    const SyntheticRow& row = GetParam();
    int withinOne = 0;
    constexpr int Draws = 3;
    for (std::uint64_t seed = 1; seed <= Draws; ++seed)
    {
        const auto scene = row.Make(seed);
        const double truth = scene.K(0, 0);
        const auto outcome =
            RefineMetric(scene.Measured(), {scene.Width, scene.Height}, row.Options);
        ASSERT_TRUE(outcome.Result) << outcome.Refusal;
        const auto& r = *outcome.Result;
        const double error = std::abs(r.Focal - truth);
        std::cout << row.Name << " " << seed << ": focal " << r.Focal << " of " << truth
                  << ", sigma " << r.FocalSigma << (r.FocalPoorlyDetermined ? ", warned" : "")
                  << "\n";
        EXPECT_LT(error, row.FocalShare * truth) << seed;
        if (row.Warned)
        {
            EXPECT_EQ(r.FocalPoorlyDetermined, *row.Warned) << seed;
        }
        if (std::isfinite(r.FocalSigma))
        {
            EXPECT_LT(error, 3 * r.FocalSigma) << seed;
        }
        withinOne += !std::isfinite(r.FocalSigma) || error <= r.FocalSigma;
        if (seed > 1)
            continue;
        // The same tracks in another order: the track numbers follow the tracks.
        const int count = scene.Count();
        std::vector<int> reversed(static_cast<std::size_t>(count)), shuffled;
        for (int k = 0; k < count; ++k)
            reversed[static_cast<std::size_t>(k)] = count - 1 - k;
        shuffled = reversed;
        cv::RNG rng(77);
        for (std::size_t k = shuffled.size() - 1; k > 0; --k)
            std::swap(shuffled[k],
                      shuffled[static_cast<std::size_t>(rng.uniform(0, static_cast<int>(k) + 1))]);
        for (const auto& order : {reversed, shuffled})
        {
            cv::Mat measured = scene.Measured(), permuted(measured.size(), measured.type());
            for (int k = 0; k < count; ++k)
                measured.col(order[static_cast<std::size_t>(k)]).copyTo(permuted.col(k));
            const auto other = RefineMetric(permuted, {scene.Width, scene.Height}, row.Options);
            ASSERT_TRUE(other.Result) << other.Refusal;
            EXPECT_LE(std::abs(other.Result->Focal - r.Focal), 0.1 * r.FocalSigma);
            std::vector<int> tracks;
            for (const int k : other.Result->Tracks)
                tracks.push_back(order[static_cast<std::size_t>(k)]);
            std::sort(tracks.begin(), tracks.end());
            EXPECT_EQ(tracks, r.Tracks);
        }
    }
    EXPECT_GE(withinOne, 2);
}

INSTANTIATE_TEST_SUITE_P(RefineMetric, SyntheticTable, ::testing::ValuesIn(SyntheticRows), RowName);

} // namespace
} // namespace vistrel::test
