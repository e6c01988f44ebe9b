// SPDX-License-Identifier: BSD-3-Clause
#include "MetricRefinementScenes.h"

#include "platform/PlatformError.h"

namespace vistrel::test
{
namespace
{

// A scene the refinement refuses, and a part of the reason its one line must give.
struct RefusalCase
{
    const char* Name;
    std::function<test::SyntheticScene()> Make;
    const char* Reason;
};

// Every track from the given one on replaced by random pixels of the picture.
void RandomTracks(test::SyntheticScene& scene, std::size_t from, std::uint64_t seed)
{
    cv::RNG rng(seed);
    for (std::size_t k = from; k < scene.Points.size(); ++k)
        for (auto& view : scene.Pixels)
            view[k] = {rng.uniform(0.f, 640.f), rng.uniform(0.f, 480.f)};
}

// The refusal is one line, the reason in it, and the log holds that line alone.
void ExpectRefused(const RefusalCase& c)
{
    const auto outcome = Refine(c.Make());
    EXPECT_FALSE(outcome.Result) << c.Name;
    EXPECT_EQ(outcome.Refusal.rfind("Metric refinement refused: ", 0), 0u) << c.Name;
    EXPECT_NE(outcome.Refusal.find(c.Reason), std::string::npos)
        << c.Name << ": " << outcome.Refusal;
    test::RecordingLog log;
    LogMetricRefinement(log, outcome);
    EXPECT_EQ(log.Lines, std::vector<std::string>{outcome.Refusal}) << c.Name;
}

TEST(RefineMetric, RefusesDegenerateInputWithOneLine)
{
    const RefusalCase cases[] = {
        {"seven tracks", [] { return SquareScene(7); }, "fewer than 8 correspondences"},
        {"a plane",
         [] { return SquareScene(80, [](int, cv::Vec3d p) { return cv::Vec3d(p[0], p[1], 6); }); },
         "plane"},
        {"a line",
         []
         {
             return SquareScene(80, [](int k, cv::Vec3d)
                                { return cv::Vec3d(0.01 * k, 0.005 * k, 5 + 0.02 * k); });
         },
         "line"},
        {"no motion",
         []
         {
             auto s = SquareScene(80);
             s.Pixels[1] = s.Pixels[0];
             return s;
         },
         "no motion"},
        {"rotation only",
         []
         {
             auto s = SquareScene(80);
             for (std::size_t v = 1; v < 3; ++v)
                 for (std::size_t k = 0; k < s.Points.size(); ++k)
                 {
                     const cv::Vec3d p = s.K * (s.Rotations[v] * s.Points[k]);
                     s.Pixels[v][k] = {static_cast<float>(p[0] / p[2]),
                                       static_cast<float>(p[1] / p[2])};
                 }
             return s;
         },
         "only rotate"},
        {"random tracks",
         []
         {
             auto s = SquareScene(80);
             Spoil(s, 0, 1.0, 7);
             RandomTracks(s, 0, 9);
             return s;
         },
         "fewer than 8 inlier tracks"},
    };
    for (const auto& c : cases)
        ExpectRefused(c);
}

// A result that too few tracks or one pair of views supports is refused, whatever its error.
TEST(RefineMetric, RefusesWhatTooFewTracksOrOnePairSupport)
{
    const RefusalCase cases[] = {
        {"view 2 of another scene",
         []
         {
             auto s = SquareScene(300);
             Spoil(s, 0.2, 0, 8);
             // The same pixels in another order: each track's middle view sees another point.
             cv::RNG rng(12);
             std::vector<cv::Point2f>& middle = s.Pixels[1];
             for (std::size_t k = middle.size() - 1; k > 0; --k)
                 std::swap(middle[k], middle[static_cast<std::size_t>(rng.uniform(0, int(k + 1)))]);
             return s;
         },
         "view 2 with either on at most"},
        {"29 tracks among random ones",
         []
         {
             auto s = SquareScene(70);
             Spoil(s, 0.2, 0, 9);
             RandomTracks(s, 29, 13);
             return s;
         },
         "fewer than 30 or 10 %"},
    };
    for (const auto& c : cases)
        ExpectRefused(c);
}

// A known focal length far from the truth is refused, not reported (the outlier rounds leave too
// few tracks, or a mean reprojection error many times the noise). Below the shortest focal
// length of the picture it is refused before any work.
TEST(RefineMetric, RefusesAKnownFocalLengthThatDoesNotFit)
{
    auto scene = ConvergingScene(300);
    Spoil(scene, 0.3, 0, 21);
    const cv::Size size(scene.Width, scene.Height);
    MetricRefinementOptions wrong;
    wrong.KnownFocal = 3 * TrueFocal;
    const auto outcome = RefineMetric(scene.Measured(), size, wrong);
    EXPECT_FALSE(outcome.Result);
    EXPECT_EQ(outcome.Refusal.rfind("Metric refinement refused: ", 0), 0u) << outcome.Refusal;
    // View 3 through a lens 1.5 times longer: every pair has its two-view geometry, no shared
    // focal length explains the three; without outlier rounds to shrink the set to a subset that
    // agrees, the mean error is what refuses.
    auto zoomed = ConvergingScene(300);
    for (auto& p : zoomed.Pixels[2])
        p = {320 + 1.5f * (p.x - 320), 240 + 1.5f * (p.y - 240)};
    Spoil(zoomed, 0.3, 0, 5);
    MetricRefinementOptions noRounds;
    noRounds.Rounds = 0;
    const auto unexplained = RefineMetric(zoomed.Measured(), size, noRounds);
    EXPECT_FALSE(unexplained.Result);
    EXPECT_NE(unexplained.Refusal.find("these cameras do not explain the tracks"),
              std::string::npos)
        << unexplained.Refusal;
    EXPECT_EQ(MinimumKnownFocal(size), 35); // 400 / tan(85 degrees) = 34.996
    wrong.KnownFocal = 34;
    EXPECT_NE(RefineMetric(scene.Measured(), size, wrong).Refusal.find("beyond 170 degrees"),
              std::string::npos);
    EXPECT_EQ(KnownFocalFromText(" 35 ", "--focal", size), 35);
    EXPECT_EQ(KnownFocalFromText("  ", "--focal", size), 0);
    EXPECT_THROW(KnownFocalFromText("34.9", "--focal", size), platform::PlatformError);
}

TEST(RefineMetric, RefusesTracksThatAreNoNumbers)
{
    auto scene = SquareScene(40);
    scene.Pixels[2][3].x = std::numeric_limits<float>::quiet_NaN();
    const auto outcome = Refine(scene);
    EXPECT_FALSE(outcome.Result);
    EXPECT_NE(outcome.Refusal.find("not a finite number"), std::string::npos);
}

} // namespace
} // namespace vistrel::test
