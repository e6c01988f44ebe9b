// SPDX-License-Identifier: BSD-3-Clause
#include "MetricRefinementScenes.h"

namespace vistrel::test
{
namespace
{

// A smooth systematic error of every view and coordinate, of `pixels` rms over the picture: a
// plane wave of its own random direction, frequency (up to one cycle across the picture) and
// phase. Not a polynomial, so not one of the patterns the sigma's model is made of.
void SmoothBias(test::SyntheticScene& scene, double pixels, std::uint64_t seed)
{
    cv::RNG rng(seed * 7919 + 13);
    for (auto& view : scene.Pixels)
        for (int coordinate = 0; coordinate < 2; ++coordinate)
        {
            const double angle = rng.uniform(0.0, CV_PI), cycles = rng.uniform(0.3, 1.0);
            const double phase = rng.uniform(0.0, 2 * CV_PI);
            for (auto& p : view)
            {
                const double u = (p.x - 320) / 320, v = (p.y - 240) / 320;
                const double b =
                    std::sqrt(2.0) * pixels *
                    std::sin(CV_PI * cycles * (u * std::cos(angle) + v * std::sin(angle)) + phase);
                (coordinate == 0 ? p.x : p.y) += static_cast<float>(b);
            }
        }
}

// Views that step back along their axes: view v a share `step` farther from the cloud per view
// than the last, so the picture's scale falls by that share from view to view.
test::SyntheticScene SteppingBack(test::SyntheticScene scene, double step, double distance)
{
    for (std::size_t v = 1; v < 3; ++v)
        scene.Translations[v][2] += (std::pow(1 + step, static_cast<double>(v)) - 1) * distance;
    scene.Project();
    return scene;
}

// A population of draws of one kind of scene: the error of the focal length against its sigma
// over many draws (a calibrated sigma leaves |error| / sigma within 2 in about 95 % of them,
// with a median of 0.67), and the warning on every draw of a narrow field and on none of a
// wide one. Most rows' draws have few tracks, so that a row of 40 draws runs in seconds.
struct PopulationRow
{
    const char* Name;
    double Field, Step; // degrees across the picture's width, degrees of turn per view
    cv::Vec2d Offset;   // of the principal point from the centre, pixels
    cv::Vec2d Bias;     // the range of a smooth systematic error's rms (SmoothBias), pixels
    double StepBack;    // the share by which each view is farther than the last
    bool Warned;
    int Tracks = 120;
    double Noise = 0.2; // pixels, about a corner tracker's on sharp pictures
};

void PrintTo(const PopulationRow& row, std::ostream* out)
{
    *out << row.Name;
}

// A draw of the row: a turn about a cloud at a distance of 20 that keeps it filling the picture,
// the noise from a generator of its own (not the one that placed the points).
test::SyntheticScene PopulationScene(const PopulationRow& row, std::uint64_t seed)
{
    constexpr double Distance = 20;
    auto scene = TurningScene(row.Tracks, row.Field, row.Step, Distance, row.Offset, seed);
    if (row.StepBack > 0)
        scene = SteppingBack(scene, row.StepBack, Distance);
    scene = Noisy(scene, row.Noise, seed + 1000);
    if (row.Bias[1] > 0)
        SmoothBias(scene, cv::RNG(seed * 31 + 5).uniform(row.Bias[0], row.Bias[1]), seed);
    return scene;
}

const cv::Vec2d NoBias{0, 0}, TrackerBias{0.02, 0.05};

// The coherent error of 0.04 px that moved a real 11-degree triplet's focal length by a quarter
// has rows of its own: with the few noisy tracks of the others, and with as many and as sharp
// tracks as the real triplets had (their noise alone left the focal length 2.7-3 % uncertain,
// here 3.5 %), where the error is the bias's, not the noise's (up to 30 %, as on the real ones).
const PopulationRow PopulationRows[] = {
    {"narrow field 11 degrees", 11, 2.5, {0, 0}, NoBias, 0, true},
    {"narrow field 11 degrees, 0.02-0.05 px bias", 11, 2.5, {0, 0}, TrackerBias, 0, true},
    {"narrow field 11 degrees, 0.04 px bias", 11, 2.5, {0, 0}, {0.04, 0.04}, 0, true},
    {"narrow field 11 degrees, 600 sharp tracks, 0.04 px bias",
     11,
     2.5,
     {0, 0},
     {0.04, 0.04},
     0,
     true,
     600,
     0.1},
    {"wide field 60 degrees", 60, 10, {0, 0}, NoBias, 0, false},
    {"wide field stepping back 7 percent per view", 60, 10, {0, 0}, NoBias, 0.07, false},
    {"wide field, principal point 40 px off", 60, 10, {40, -25}, NoBias, 0, false},
    {"wide field, 0.02-0.05 px bias", 60, 10, {0, 0}, TrackerBias, 0, false},
    {"30 degrees, 0.02-0.05 px bias", 30, 6, {0, 0}, TrackerBias, 0, false},
};

const PopulationRow& Row(std::string_view name)
{
    return *std::find_if(std::begin(PopulationRows), std::end(PopulationRows),
                         [&](const PopulationRow& row) { return row.Name == name; });
}

class PopulationTable : public ::testing::TestWithParam<PopulationRow>
{
};

TEST_P(PopulationTable, HasACalibratedSigmaAndTheRightWarning)
{
    const PopulationRow& row = GetParam();
    constexpr int Draws = 40;
    std::vector<double> ratios;
    int warned = 0, undetermined = 0;
    for (std::uint64_t seed = 1; seed <= Draws; ++seed)
    {
        const auto scene = PopulationScene(row, seed);
        const double truth = scene.K(0, 0);
        const auto outcome = RefineMetric(scene.Measured(), {scene.Width, scene.Height});
        ASSERT_TRUE(outcome.Result) << seed << ": " << outcome.Refusal;
        const auto& r = *outcome.Result;
        const auto& parts = r.SigmaParts;
        const double ratio =
            std::isfinite(r.FocalSigma) ? std::abs(r.Focal - truth) / r.FocalSigma : 0;
        ratios.push_back(ratio);
        warned += r.FocalPoorlyDetermined;
        undetermined += !std::isfinite(r.FocalSigma);
        std::cout << row.Name << " " << seed << ": error " << 100 * (r.Focal / truth - 1)
                  << " %, sigma " << r.FocalSigma << " (noise " << parts.Noise
                  << ", principal point " << parts.PrincipalPoint << ", systematic "
                  << parts.Systematic << " of " << parts.SmoothBias << " px), |error|/sigma "
                  << ratio << " (sides " << r.FocalSigmaBelow << " below, " << r.FocalSigmaAbove
                  << " above), separation " << parts.PerspectiveSeparation << " px"
                  << (r.FocalPoorlyDetermined ? ", warned" : "") << "\n";
    }
    std::sort(ratios.begin(), ratios.end());
    const auto within =
        std::count_if(ratios.begin(), ratios.end(), [](double x) { return x <= 2; });
    const double median = (ratios[Draws / 2 - 1] + ratios[Draws / 2]) / 2;
    std::cout << row.Name << ": " << Draws << " draws, " << within << " within 2 sigma, median "
              << median << ", warned " << warned << "\n";
    EXPECT_GE(within, 0.9 * Draws);
    EXPECT_EQ(warned, row.Warned ? Draws : 0);
    EXPECT_GE(median, 0.3);
    EXPECT_LE(median, 1.2);
    // Every row's views determine the focal length within the camera model's range (the profile
    // of all tracks has its least near the truth): an undetermined sigma is a fit that collapsed.
    EXPECT_EQ(undetermined, 0);
}

// The same scenes with and without views that step back 7 % per view (the picture's scale
// falling by that much from view to view): no less accurate in focal length or rotation, rms
// over the draws, within the draws' own scatter (a tenth).
TEST(RefineMetric, LosesNoAccuracyWhereTheViewsStepBack)
{
    constexpr int Draws = 20;
    std::array<double, 2> focal{}, rotation{};
    for (std::uint64_t seed = 1; seed <= Draws; ++seed)
        for (const std::size_t back : {0u, 1u})
        {
            // The wide field and the same scenes stepping back.
            const auto scene = PopulationScene(
                Row(back ? "wide field stepping back 7 percent per view" : "wide field 60 degrees"),
                seed);
            const auto outcome = Refine(scene);
            ASSERT_TRUE(outcome.Result) << seed << " " << back << ": " << outcome.Refusal;
            const auto& r = *outcome.Result;
            focal[back] += std::pow(r.Focal / scene.K(0, 0) - 1, 2) / Draws;
            for (std::size_t v = 1; v < 3; ++v)
                rotation[back] +=
                    std::pow(AngleDegrees(r.Rotations[v], scene.Rotations[v]), 2) / (2 * Draws);
        }
    std::cout << "rms focal error " << 100 * std::sqrt(focal[0]) << " % and rotation "
              << std::sqrt(rotation[0]) << " degrees; stepping back " << 100 * std::sqrt(focal[1])
              << " % and " << std::sqrt(rotation[1]) << " degrees\n";
    EXPECT_LE(std::sqrt(focal[1]), 1.1 * std::sqrt(focal[0]));
    EXPECT_LE(std::sqrt(rotation[1]), 1.1 * std::sqrt(rotation[0]));
}

INSTANTIATE_TEST_SUITE_P(RefineMetric, PopulationTable, ::testing::ValuesIn(PopulationRows),
                         RowName);

} // namespace
} // namespace vistrel::test
