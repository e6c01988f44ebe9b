// SPDX-License-Identifier: BSD-3-Clause
#include "MetricRefinement.h"

#include "SiftTracks.h"
#include "testing/GeometryTestSupport.h"

#include "platform/PlatformError.h"
#include "testing/TestData.h"
#include "vistrel/features/Correspondence.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

namespace vistrel
{
namespace
{

constexpr double TrueFocal = 600;

double AngleDegrees(const cv::Matx33d& a, const cv::Matx33d& b)
{
    const cv::Matx33d d = a * b.t();
    const double c = std::clamp((cv::trace(d) - 1) / 2, -1.0, 1.0);
    return std::acos(c) * 180 / CV_PI;
}

// The synthetic scene with square pixels (the stage's camera model) and its pixels recomputed.
test::SyntheticScene SquareScene(int count,
                                 const std::function<cv::Vec3d(int, cv::Vec3d)>& move = {})
{
    test::SyntheticScene scene = test::MakeSyntheticScene(count);
    scene.K = cv::Matx33d(TrueFocal, 0, 320, 0, TrueFocal, 240, 0, 0, 1);
    for (int k = 0; move && k < count; ++k)
        scene.Points[static_cast<std::size_t>(k)] =
            move(k, scene.Points[static_cast<std::size_t>(k)]);
    scene.Project();
    return scene;
}

// Three views 25 degrees apart turning about a cloud at distance 4, the world frame that of
// view 0, square pixels.
test::SyntheticScene ConvergingScene(int count)
{
    test::SyntheticScene scene = SquareScene(count);
    const cv::Vec3d centre(0, 0, 4);
    for (std::size_t v = 0; v < 3; ++v)
    {
        const double angle = -25.0 * static_cast<double>(v) * CV_PI / 180;
        const double tilt = (v == 1 ? 3.0 : -2.0) * static_cast<double>(v > 0) * CV_PI / 180;
        const cv::Matx33d ry(std::cos(angle), 0, std::sin(angle), 0, 1, 0, -std::sin(angle), 0,
                             std::cos(angle));
        const cv::Matx33d rx(1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt),
                             std::cos(tilt));
        scene.Rotations[v] = rx * ry;
        // The view looks at the cloud's centre from the same distance as view 0.
        scene.Translations[v] = cv::Vec3d(0, 0, 4) - scene.Rotations[v] * centre;
    }
    cv::RNG rng(5);
    for (std::size_t k = 0; k < scene.Points.size(); ++k)
        scene.Points[k] = centre + cv::Vec3d(rng.uniform(-1.0, 1.0), rng.uniform(-0.8, 0.8),
                                             rng.uniform(-1.0, 1.0));
    scene.Project();
    return scene;
}

// Gaussian noise on every pixel, and a share of tracks whose position in one view is random.
std::vector<bool> Spoil(test::SyntheticScene& scene, double sigma, double outlierShare,
                        std::uint64_t seed)
{
    cv::RNG rng(seed);
    std::vector<bool> outlier(static_cast<std::size_t>(scene.Count()), false);
    for (int k = 0; k < scene.Count(); ++k)
    {
        for (auto& view : scene.Pixels)
        {
            auto& p = view[static_cast<std::size_t>(k)];
            p.x += static_cast<float>(rng.gaussian(sigma));
            p.y += static_cast<float>(rng.gaussian(sigma));
        }
        if (rng.uniform(0.0, 1.0) < outlierShare)
        {
            outlier[static_cast<std::size_t>(k)] = true;
            auto& p = scene.Pixels[static_cast<std::size_t>(rng.uniform(0, 3))]
                                  [static_cast<std::size_t>(k)];
            p = {rng.uniform(0.f, 640.f), rng.uniform(0.f, 480.f)};
        }
    }
    return outlier;
}

MetricRefinementOutcome Refine(const test::SyntheticScene& scene)
{
    return RefineMetric(scene.Measured(), {scene.Width, scene.Height});
}

TEST(FocalFromFundamentals, FindsTheFocalLengthOfExactFundamentalMatrices)
{
    const auto scene = SquareScene(40);
    std::vector<cv::Matx33d> fundamentals;
    const cv::Matx33d Kinv = scene.K.inv();
    for (std::size_t v : {1u, 2u})
    {
        const cv::Vec3d t = scene.Translations[v];
        const cv::Matx33d tx(0, -t[2], t[1], t[2], 0, -t[0], -t[1], t[0], 0);
        fundamentals.push_back(Kinv.t() * tx * scene.Rotations[v] * Kinv);
    }
    const cv::Point2d centre(320, 240);
    EXPECT_LT(EssentialDefect(fundamentals[0], TrueFocal, centre), 1e-9);
    EXPECT_GT(EssentialDefect(fundamentals[0], 1.2 * TrueFocal, centre), 1e-3);
    EXPECT_NEAR(FocalFromFundamentals(fundamentals, centre, 160, 5120), TrueFocal, 1e-3);
}

TEST(RefineMetric, RecoversExactCamerasWithoutNoise)
{
    const auto scene = SquareScene(60);
    const auto outcome = Refine(scene);
    ASSERT_TRUE(outcome.Result) << outcome.Refusal;
    const auto& r = *outcome.Result;
    EXPECT_NEAR(r.Focal, TrueFocal, 1e-4 * TrueFocal);
    EXPECT_EQ(r.Tracks.size(), 60u);
    EXPECT_LT(r.MeanReprojectionError, 1e-4);
    for (std::size_t v = 0; v < 3; ++v)
        EXPECT_LT(AngleDegrees(r.Rotations[v], scene.Rotations[v]), 1e-4) << v;
    // The scale: the centre of view 2 at distance 1, so points are the true ones over its distance.
    const cv::Vec3d centre2 = -(scene.Rotations[2].t() * scene.Translations[2]);
    EXPECT_NEAR(cv::norm(r.Points[0] * cv::norm(centre2) -
                         scene.Points[static_cast<std::size_t>(r.Tracks[0])]),
                0, 1e-3);
}

// A projection does not tell the front of a camera from its back: a track can fit every view to
// the pixel and lie behind one of them. The metric start triangulates from views 1 and 3 and keeps
// only what lies in front of those two, so the track behind view 2 is left to the outlier rounds.
TEST(RefineMetric, DropsTracksBehindTheMiddleView)
{
    // Four of sixty tracks, none of them first: those lie at depth 2 of view 1, and view 2
    // steps forward to 3 in front of view 1, past them.
    const auto behind = [](std::size_t k) { return k % 15 == 7; };
    auto scene = SquareScene(60);
    scene.Translations[1] = -(scene.Rotations[1] * cv::Vec3d(0.6, 0.1, 3));
    for (std::size_t k = 0; k < scene.Points.size(); ++k)
        if (behind(k))
            scene.Points[k] = cv::Vec3d(0.02 * double(k), -0.2 + 0.01 * double(k), 2);
    scene.Project();
    std::vector<int> inFront;
    for (std::size_t k = 0; k < scene.Points.size(); ++k)
    {
        for (std::size_t v = 0; v < 3; ++v)
        {
            const double depth = (scene.Rotations[v] * scene.Points[k] + scene.Translations[v])[2];
            ASSERT_EQ(depth > 0, v != 1 || !behind(k)) << k << " " << v;
        }
        if (!behind(k))
            inFront.push_back(static_cast<int>(k));
    }
    const auto outcome = Refine(scene);
    ASSERT_TRUE(outcome.Result) << outcome.Refusal;
    EXPECT_EQ(outcome.Result->Tracks, inFront);
    EXPECT_NEAR(outcome.Result->Focal, TrueFocal, 1e-4 * TrueFocal);
}

// 0.5 pixel noise and 30 % tracks with one random position, over several draws, with as many
// tracks as the workbench holds. How close the answer can come is set by the noise: fitted to the
// clean tracks alone, the focal length of 15-degree views and 300 tracks scatters by 1.2 % (and
// the rotations by 0.4 degrees) whatever the method; 25 degrees and 1000 tracks bring that under
// 1 % and 0.2 degrees.
TEST(RefineMetric, RecoversFocalAndRotationsFromNoisyTracksWithOutliers)
{
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u})
    {
        auto scene = ConvergingScene(1000);
        const auto outlier = Spoil(scene, 0.5, 0.3, seed);
        const auto outcome = Refine(scene);
        ASSERT_TRUE(outcome.Result) << outcome.Refusal;
        const auto& r = *outcome.Result;
        std::cout << "synthetic " << seed << ": focal " << r.Focal << ", rotations off by "
                  << AngleDegrees(r.Rotations[1], scene.Rotations[1]) << " and "
                  << AngleDegrees(r.Rotations[2], scene.Rotations[2]) << " degrees, "
                  << r.Tracks.size() << " tracks kept\n";
        EXPECT_NEAR(r.Focal, TrueFocal, 0.01 * TrueFocal) << seed;
        for (std::size_t v = 1; v < 3; ++v)
            EXPECT_LT(AngleDegrees(r.Rotations[v], scene.Rotations[v]), 0.2) << seed << " " << v;
        EXPECT_LT(
            AngleDegrees(r.RelativeRotation(1, 2), scene.Rotations[2] * scene.Rotations[1].t()),
            0.2)
            << seed;
        int keptOutliers = 0;
        for (const int k : r.Tracks)
            keptOutliers += outlier[static_cast<std::size_t>(k)];
        EXPECT_EQ(keptOutliers, 0) << seed;
        // Most of the 700 or so clean tracks stay.
        EXPECT_GT(r.Tracks.size(), 580u) << seed;
        EXPECT_LT(r.MeanReprojectionError, 0.8) << seed;
    }
}

TEST(RefineMetric, RefusesDegenerateInputWithOneLine)
{
    struct Case
    {
        const char* Name;
        std::function<test::SyntheticScene()> Make;
        const char* Reason;
    };
    const Case cases[] = {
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
             cv::RNG rng(9);
             for (auto& view : s.Pixels)
                 for (auto& p : view)
                     p = {rng.uniform(0.f, 640.f), rng.uniform(0.f, 480.f)};
             return s;
         },
         "fewer than 8 inlier tracks"},
    };
    for (const auto& c : cases)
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
}

// The same views with eight times the pixels (every position and its noise eight times
// larger): the rules of the refinement follow the picture's size and the tracks' noise, so the
// copy keeps nearly the same tracks and finds eight times the focal length. A gate of a fixed 2
// pixels kept a fraction of them there. (Not exactly the same: the noise the gate grows with is
// measured within the 2 pixels first.)
TEST(RefineMetric, KeepsTheTracksOfAPictureEightTimesLarger)
{
    constexpr float Factor = 8;
    for (const std::uint64_t seed : {1u, 2u})
    {
        auto scene = ConvergingScene(300);
        Spoil(scene, 0.5, 0.2, seed);
        const auto original = Refine(scene);
        ASSERT_TRUE(original.Result) << original.Refusal;
        for (auto& view : scene.Pixels)
            for (auto& p : view)
                p *= Factor;
        scene.Width *= static_cast<int>(Factor);
        scene.Height *= static_cast<int>(Factor);
        const auto larger = Refine(scene);
        ASSERT_TRUE(larger.Result) << larger.Refusal;
        const auto& kept = original.Result->Tracks;
        std::vector<int> both;
        std::set_intersection(kept.begin(), kept.end(), larger.Result->Tracks.begin(),
                              larger.Result->Tracks.end(), std::back_inserter(both));
        std::cout << "eight times larger " << seed << ": " << larger.Result->Tracks.size()
                  << " tracks, " << both.size() << " of the original's " << kept.size()
                  << ", focal " << larger.Result->Focal << " for "
                  << Factor * original.Result->Focal << "\n";
        EXPECT_GE(both.size(), 0.8 * static_cast<double>(kept.size())) << seed;
        EXPECT_NEAR(larger.Result->Focal, Factor * original.Result->Focal,
                    0.01 * Factor * original.Result->Focal)
            << seed;
    }
}

// Three views 2.5 degrees apart about a cloud at distance 20 through a long lens (a field of
// view of 15 degrees): the pictures come near those of affine cameras, which do not tell the
// focal length from the depth.
test::SyntheticScene NarrowFieldScene(int count, double focal)
{
    test::SyntheticScene scene = ConvergingScene(count);
    scene.K = cv::Matx33d(focal, 0, 320, 0, focal, 240, 0, 0, 1);
    const cv::Vec3d centre(0, 0, 20);
    for (std::size_t v = 0; v < 3; ++v)
    {
        const double angle = -2.5 * static_cast<double>(v) * CV_PI / 180;
        scene.Rotations[v] = cv::Matx33d(std::cos(angle), 0, std::sin(angle), 0, 1, 0,
                                         -std::sin(angle), 0, std::cos(angle));
        scene.Translations[v] = centre - scene.Rotations[v] * centre;
    }
    cv::RNG rng(11);
    for (auto& p : scene.Points)
        p = centre +
            cv::Vec3d(rng.uniform(-2.0, 2.0), rng.uniform(-1.5, 1.5), rng.uniform(-2.0, 2.0));
    scene.Project();
    return scene;
}

// Three views turning by `step` degrees about a cloud at `distance` that fills the picture:
// about `fieldDegrees` across the picture's width, a cloud as deep as it is wide, the principal
// point `offset` from the centre.
test::SyntheticScene TurningScene(int count, double fieldDegrees, double step, double distance,
                                  cv::Vec2d offset, std::uint64_t seed)
{
    test::SyntheticScene scene = SquareScene(count);
    const double focal = 320 / std::tan(fieldDegrees / 2 * CV_PI / 180);
    scene.K = cv::Matx33d(focal, 0, 320 + offset[0], 0, focal, 240 + offset[1], 0, 0, 1);
    const cv::Vec3d centre(0, 0, distance);
    for (std::size_t v = 0; v < 3; ++v)
    {
        const double angle = -step * static_cast<double>(v) * CV_PI / 180;
        const double tilt = (v == 1 ? 0.3 : -0.2) * step * static_cast<double>(v > 0) * CV_PI / 180;
        const cv::Matx33d ry(std::cos(angle), 0, std::sin(angle), 0, 1, 0, -std::sin(angle), 0,
                             std::cos(angle));
        const cv::Matx33d rx(1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt),
                             std::cos(tilt));
        scene.Rotations[v] = rx * ry;
        scene.Translations[v] = centre - scene.Rotations[v] * centre;
    }
    // Half the field's width at the cloud's distance, so the cloud fills the picture.
    const double half = 0.8 * distance * 320 / focal;
    cv::RNG rng(seed);
    for (auto& p : scene.Points)
        p = centre + cv::Vec3d(rng.uniform(-half, half), rng.uniform(-0.75 * half, 0.75 * half),
                               rng.uniform(-half, half));
    scene.Project();
    return scene;
}

// A systematic tracker bias: view 3's pixels pushed outwards along x by `pixels` times the square
// of their distance from the centre over the half width, a pattern no pose absorbs.
void Bias(test::SyntheticScene& scene, double pixels)
{
    for (auto& p : scene.Pixels[2])
    {
        const double u = (p.x - 320) / 320;
        p.x += static_cast<float>(pixels * u * std::abs(u));
    }
}

// A wide field whose principal point is 15 and -10 pixels off the centre: the views determine
// it, the last adjustment finds it (with a known focal length too), and the focal length comes
// nearer than with the point held at the centre (which leaves the offset's bias in it).
TEST(RefineMetric, EstimatesAPrincipalPointTheViewsDetermine)
{
    const cv::Vec2d offset(15, -10);
    double heldError = 0, freeError = 0;
    for (const std::uint64_t seed : {1u, 2u, 3u})
    {
        auto scene = TurningScene(400, 60, 10, 4, offset, seed);
        Spoil(scene, 0.2, 0, seed);
        const double truth = scene.K(0, 0);
        const auto free = Refine(scene);
        ASSERT_TRUE(free.Result) << free.Refusal;
        MetricRefinementOptions options;
        options.EstimatePrincipalPoint = false;
        const auto held = RefineMetric(scene.Measured(), {scene.Width, scene.Height}, options);
        ASSERT_TRUE(held.Result) << held.Refusal;
        const cv::Point2d found = free.Result->PrincipalPoint;
        std::cout << "principal point " << found << " for "
                  << cv::Point2d(320, 240) + cv::Point2d(offset) << ", focal " << free.Result->Focal
                  << " (held at the centre " << held.Result->Focal << ") of " << truth << "\n";
        EXPECT_EQ(held.Result->PrincipalPoint, cv::Point2d(320, 240));
        EXPECT_LT(cv::norm(found - (cv::Point2d(320, 240) + cv::Point2d(offset))), 5) << seed;
        EXPECT_LT(std::abs(free.Result->Focal - truth), 3 * free.Result->FocalSigma) << seed;
        heldError += std::abs(held.Result->Focal - truth);
        freeError += std::abs(free.Result->Focal - truth);
        // A known focal length frees it too.
        MetricRefinementOptions known;
        known.KnownFocal = truth;
        const auto given = RefineMetric(scene.Measured(), {scene.Width, scene.Height}, known);
        ASSERT_TRUE(given.Result) << given.Refusal;
        EXPECT_LT(
            cv::norm(given.Result->PrincipalPoint - (cv::Point2d(320, 240) + cv::Point2d(offset))),
            5)
            << seed;
    }
    EXPECT_LT(freeError, heldError);
}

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

test::SyntheticScene Noisy(test::SyntheticScene scene, double sigma, std::uint64_t seed)
{
    Spoil(scene, sigma, 0.1, seed);
    return scene;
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

// A table row's test name: the letters and digits of its name.
const auto RowName = [](const auto& info)
{
    std::string name;
    for (const char* c = info.param.Name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
};

INSTANTIATE_TEST_SUITE_P(RefineMetric, SyntheticTable, ::testing::ValuesIn(SyntheticRows), RowName);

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
// wide one. Each draw has few tracks, so that a row of 40 draws runs in seconds.
struct PopulationRow
{
    const char* Name;
    double Field, Step; // degrees across the picture's width, degrees of turn per view
    cv::Vec2d Offset;   // of the principal point from the centre, pixels
    bool Biased;        // a smooth systematic error of 0.02-0.05 px rms (SmoothBias)
    double StepBack;    // the share by which each view is farther than the last
    bool Warned;
};

void PrintTo(const PopulationRow& row, std::ostream* out)
{
    *out << row.Name;
}

constexpr int PopulationTracks = 120;
constexpr double PopulationNoise = 0.2; // pixels, about a corner tracker's on sharp pictures

// A draw of the row: a turn about a cloud at a distance of 20 that keeps it filling the picture,
// the noise from a generator of its own (not the one that placed the points).
test::SyntheticScene PopulationScene(const PopulationRow& row, std::uint64_t seed)
{
    constexpr double Distance = 20;
    auto scene = TurningScene(PopulationTracks, row.Field, row.Step, Distance, row.Offset, seed);
    if (row.StepBack > 0)
        scene = SteppingBack(scene, row.StepBack, Distance);
    scene = Noisy(scene, PopulationNoise, seed + 1000);
    if (row.Biased)
        SmoothBias(scene, cv::RNG(seed * 31 + 5).uniform(0.02, 0.05), seed);
    return scene;
}

const PopulationRow PopulationRows[] = {
    {"narrow field 11 degrees", 11, 2.5, {0, 0}, false, 0, true},
    {"narrow field 11 degrees, 0.02-0.05 px bias", 11, 2.5, {0, 0}, true, 0, true},
    {"wide field 60 degrees", 60, 10, {0, 0}, false, 0, false},
    {"wide field stepping back 7 percent per view", 60, 10, {0, 0}, false, 0.07, false},
    {"wide field, principal point 40 px off", 60, 10, {40, -25}, false, 0, false},
    {"wide field, 0.02-0.05 px bias", 60, 10, {0, 0}, true, 0, false},
    {"30 degrees, 0.02-0.05 px bias", 30, 6, {0, 0}, true, 0, false},
};

class PopulationTable : public ::testing::TestWithParam<PopulationRow>
{
};

TEST_P(PopulationTable, HasACalibratedSigmaAndTheRightWarning)
{
    const PopulationRow& row = GetParam();
    constexpr int Draws = 40;
    std::vector<double> ratios;
    int warned = 0;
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
        std::cout << row.Name << " " << seed << ": error " << 100 * (r.Focal / truth - 1)
                  << " %, sigma " << r.FocalSigma << " (noise " << parts.Noise
                  << ", principal point " << parts.PrincipalPoint << ", systematic "
                  << parts.Systematic << " of " << parts.SmoothBias << " px), |error|/sigma "
                  << ratio << ", separation " << parts.PerspectiveSeparation << " px"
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
    // A warned result's sigma is the likelihood profile's range where the noise leaves the focal
    // length a third uncertain: it covers the error, and is wider than a calibrated sigma by
    // design. Only the others must be calibrated.
    if (!row.Warned)
    {
        EXPECT_GE(median, 0.3);
        EXPECT_LE(median, 1.2);
    }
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
            // The wide field and the same scenes stepping back (rows 2 and 3 of the population).
            const auto scene = PopulationScene(PopulationRows[back ? 3 : 2], seed);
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

// A facade: points on the plane at distance 6 with a relief of at most 8 cm, so a homography
// explains every track to within a few pixels. The parallax off the plane still fixes the
// focal length, as far as the noise allows.
TEST(RefineMetric, CalibratesANearlyPlanarSceneWithParallax)
{
    cv::RNG rng(3);
    auto scene = SquareScene(300, [&](int, cv::Vec3d p)
                             { return cv::Vec3d(p[0], p[1], 6 + rng.uniform(-0.08, 0.08)); });
    Spoil(scene, 0.2, 0, 4);
    const auto outcome = Refine(scene);
    ASSERT_TRUE(outcome.Result) << outcome.Refusal;
    const auto& r = *outcome.Result;
    std::cout << "facade: focal " << r.Focal << " sigma " << r.FocalSigma << "\n";
    EXPECT_LT(std::abs(r.Focal - TrueFocal), 3 * r.FocalSigma);
    EXPECT_NEAR(r.Focal, TrueFocal, 0.1 * TrueFocal);
    EXPECT_GT(r.Tracks.size(), 270u);
}

// Where the views do not determine the focal length the result says so, its sigma covers the
// error, and a known focal length gives back the cameras.
TEST(RefineMetric, WarnsWhenTheViewsDoNotDetermineTheFocalLength)
{
    constexpr double LongFocal = 2400;
    for (const std::uint64_t seed : {1u, 2u, 3u})
    {
        auto scene = NarrowFieldScene(300, LongFocal);
        Spoil(scene, 0.3, 0, seed);
        const auto outcome = Refine(scene);
        ASSERT_TRUE(outcome.Result) << outcome.Refusal;
        const auto& r = *outcome.Result;
        std::cout << "narrow field " << seed << ": focal " << r.Focal << " sigma " << r.FocalSigma
                  << "\n";
        EXPECT_TRUE(r.FocalPoorlyDetermined) << seed;
        if (std::isfinite(r.FocalSigma))
        {
            EXPECT_LT(std::abs(r.Focal - LongFocal), 3 * r.FocalSigma) << seed;
        }
        test::RecordingLog log;
        LogMetricRefinement(log, outcome);
        EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(), PoorFocalWarning), log.Lines.end());

        MetricRefinementOptions known;
        known.KnownFocal = LongFocal;
        const auto given = RefineMetric(scene.Measured(), {scene.Width, scene.Height}, known);
        ASSERT_TRUE(given.Result) << given.Refusal;
        EXPECT_EQ(given.Result->Focal, LongFocal);
        EXPECT_TRUE(given.Result->FocalGiven);
        EXPECT_FALSE(given.Result->FocalPoorlyDetermined);
        EXPECT_EQ(given.Result->FocalSigma, 0);
        EXPECT_LT(given.Result->MeanReprojectionError, 0.6) << seed;
        test::RecordingLog givenLog;
        LogMetricRefinement(givenLog, given);
        EXPECT_EQ(givenLog.Lines[2], "focal length: 2400 (given)");
        EXPECT_EQ(std::find(givenLog.Lines.begin(), givenLog.Lines.end(), PoorFocalWarning),
                  givenLog.Lines.end());
    }
}

// The focal search and the profile fit their guesses side by side: runs of the same tracks, one
// alone and several at once, give the same result to the last bit (a fit that shared anything it
// changes with another would not), on a narrow field where the profile runs too.
TEST(RefineMetric, GivesTheSameResultAloneAndBesideOtherRuns)
{
    auto scene = NarrowFieldScene(300, 2400);
    Spoil(scene, 0.3, 0, 1);
    const auto alone = Refine(scene);
    ASSERT_TRUE(alone.Result) << alone.Refusal;
    ASSERT_TRUE(alone.Result->FocalPoorlyDetermined); // so the profile ran
    std::vector<std::future<MetricRefinementOutcome>> beside;
    for (int i = 0; i < 3; ++i)
        beside.push_back(std::async(std::launch::async, [&scene] { return Refine(scene); }));
    const auto bits = [](double x)
    {
        std::uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    for (auto& run : beside)
    {
        const auto other = run.get();
        ASSERT_TRUE(other.Result) << other.Refusal;
        const auto &a = *alone.Result, &b = *other.Result;
        EXPECT_EQ(bits(b.Focal), bits(a.Focal));
        EXPECT_EQ(bits(b.FocalSigma), bits(a.FocalSigma));
        EXPECT_EQ(b.Tracks, a.Tracks);
        EXPECT_EQ(b.Points, a.Points);
        EXPECT_EQ(b.Rotations, a.Rotations);
        EXPECT_EQ(b.Translations, a.Translations);
    }
}

// A result that too few tracks or one pair of views supports is refused, whatever its error.
TEST(RefineMetric, RefusesWhatTooFewTracksOrOnePairSupport)
{
    struct Case
    {
        const char* Name;
        std::function<test::SyntheticScene()> Make;
        const char* Reason;
    };
    const Case cases[] = {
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
             cv::RNG rng(13);
             for (std::size_t k = 29; k < s.Points.size(); ++k)
                 for (auto& view : s.Pixels)
                     view[k] = {rng.uniform(0.f, 640.f), rng.uniform(0.f, 480.f)};
             return s;
         },
         "fewer than 30 or 10 %"},
    };
    for (const auto& c : cases)
    {
        const auto outcome = Refine(c.Make());
        EXPECT_FALSE(outcome.Result) << c.Name;
        EXPECT_NE(outcome.Refusal.find(c.Reason), std::string::npos)
            << c.Name << ": " << outcome.Refusal;
    }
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

TEST(LogMetricRefinement, WritesTheTitledBlock)
{
    const auto outcome = Refine(SquareScene(60));
    ASSERT_TRUE(outcome.Result);
    test::RecordingLog log;
    LogMetricRefinement(log, outcome);
    ASSERT_EQ(log.Lines.size(), 4u + 3 * 8 + 1);
    EXPECT_EQ(log.Lines[0], "Metric refinement");
    EXPECT_EQ(log.Lines[1], "inliers: 60 of 60");
    // The principal point is free in the last adjustment: the pixels' float rounding moves it and
    // the focal length by a thousandth of a pixel or so.
    ASSERT_TRUE(log.Lines[2].starts_with("focal length: ")) << log.Lines[2];
    EXPECT_NEAR(std::stod(log.Lines[2].substr(14)), 600, 0.01);
    // Exact tracks leave only the principal point's prior and the tracker's bias: a sigma that no
    // noise made, well under the warning's share.
    EXPECT_TRUE(log.Lines[3].starts_with("focal length sigma: ")) << log.Lines[3];
    EXPECT_TRUE(log.Lines[3].ends_with(" pixels")) << log.Lines[3];
    EXPECT_GT(outcome.Result->FocalSigma, 0);
    EXPECT_LT(outcome.Result->FocalSigma, 0.2 * TrueFocal);
    EXPECT_EQ(log.Lines[4], "K 0");
    std::istringstream row(log.Lines[5]);
    double f = 0, skew = 1, cx = 0;
    row >> f >> skew >> cx;
    EXPECT_NEAR(f, 600, 0.01) << log.Lines[5];
    EXPECT_EQ(skew, 0) << log.Lines[5];
    EXPECT_NEAR(cx, 320, 0.01) << log.Lines[5];
    EXPECT_EQ(log.Lines[7], "0\t0\t1\t");
    EXPECT_EQ(log.Lines[8], "R|t 0");
    EXPECT_EQ(log.Lines[9], "1\t0\t0\t0\t");
    EXPECT_EQ(log.Lines[12], "K 1");
    EXPECT_EQ(log.Lines[20], "K 2");
    EXPECT_EQ(log.Lines.back(), "mean reprojection error: 0 pixels");
}

TEST(PlotRefinedPoints, ShowsTheKeptTracksWithTheirNumbers)
{
    MetricReconstruction r;
    r.Tracks = {2, 7};
    r.Points = {{1, 2, 3}, {-4, 5, 600}};
    test::RecordingSeries series;
    series.Add(0, 0, 0, "old", platform::clBlue);
    PlotRefinedPoints(series, r);
    EXPECT_EQ(series.Title, RefinedPlotTitle);
    ASSERT_EQ(series.Points.size(), 2u);
    EXPECT_EQ(series.Points[1].Label, "7");
    EXPECT_EQ(series.Points[1].Z, 600);
    EXPECT_EQ(series.Points[0].Color, platform::clRed);
    PlotRefinedPoints(series, std::nullopt);
    EXPECT_TRUE(series.Points.empty());
    EXPECT_EQ(series.Clears, 2);
}

// The ground truth of a sample triplet: the first camera's focal length and every rotation.
struct Truth
{
    double Focal = 0;
    std::array<cv::Matx33d, 3> Rotations;
};

Truth ReadTruth(const std::string& triplet)
{
    std::ifstream file(testdata::Samples(triplet + "/cameras.txt"));
    Truth truth;
    std::string line;
    std::size_t view = 0;
    while (std::getline(file, line) && view < 3)
    {
        std::istringstream in(line.substr(std::min<std::size_t>(2, line.size())));
        if (line.rfind("K ", 0) == 0 && truth.Focal == 0)
            in >> truth.Focal;
        if (line.rfind("R ", 0) == 0)
        {
            for (int i = 0; i < 9; ++i)
                in >> truth.Rotations[view].val[i];
            ++view;
        }
    }
    EXPECT_EQ(view, 3u) << triplet;
    EXPECT_GT(truth.Focal, 0) << triplet;
    return truth;
}

std::array<cv::Mat, 3> LoadTriplet(const std::string& triplet)
{
    std::array<cv::Mat, 3> grey;
    for (std::size_t v = 0; v < 3; ++v)
    {
        grey[v] = cv::imread(testdata::Samples(triplet + "/view" + std::to_string(v + 1) + ".bmp"),
                             cv::IMREAD_GRAYSCALE);
        EXPECT_FALSE(grey[v].empty()) << triplet << " " << v;
    }
    return grey;
}

// The workbench's tracks of a triplet: its correspondence step with the window's defaults.
cv::Mat WorkbenchTracks(const std::array<cv::Mat, 3>& grey)
{
    WorkbenchState workbench(1000);
    workbench.LeftImage = grey[0];
    workbench.RightImage = grey[2];
    test::RecordingLog log;
    const FeatureParameters parameters{[] { return std::string("1e-3"); },
                                       [] { return std::string("10"); },
                                       [] { return std::string("1000"); }};
    FindCorrespondences(workbench, workbench.LeftImage, workbench.RightImage, 3, parameters, log,
                        [&] { workbench.MiddleImage = grey[1]; });
    const int count = workbench.CorrespondenceCount;
    cv::Mat measured(9, count, CV_32F);
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < count; ++k)
        {
            const auto p =
                workbench
                    .Points[static_cast<std::size_t>(MatchedTable(v))][static_cast<std::size_t>(k)];
            measured.at<float>(3 * v, k) = p.x;
            measured.at<float>(3 * v + 1, k) = p.y;
            measured.at<float>(3 * v + 2, k) = 1;
        }
    return measured;
}

// Both sample triplets from the workbench's tracks and from the stage's own: the focal length
// and every pair's rotation against the cameras' ground truth, and a sigma that covers the
// focal length's error. The limits are those the refinement must meet on them; the temple's
// corner tracks alone (no SIFT tracks beside them) meet only 2 % and 0.3 degrees.
TEST(RefineMetric, MatchesTheGroundTruthOfTheSampleTriplets)
{
    const struct
    {
        const char* Triplet;
        bool Sift;
        double FocalShare, Degrees;
    } cases[] = {
        {"triplet-temple", false, 0.02, 0.3},
        {"triplet-temple", true, 0.01, 0.25},
        {"triplet-fountain", false, 0.01, 0.25},
        {"triplet-fountain", true, 0.01, 0.25},
    };
    for (const auto& c : cases)
    {
        const std::string name = std::string(c.Triplet) + (c.Sift ? " sift" : " workbench");
        const auto grey = LoadTriplet(c.Triplet);
        const cv::Mat measured = c.Sift ? FindSiftTracks(grey) : WorkbenchTracks(grey);
        const auto outcome = RefineMetric(measured, grey[0].size());
        ASSERT_TRUE(outcome.Result) << name << ": " << outcome.Refusal;
        const auto& r = *outcome.Result;
        const Truth truth = ReadTruth(c.Triplet);
        std::cout << name << ": focal " << r.Focal << " (" << 100 * (r.Focal / truth.Focal - 1)
                  << " %), sigma " << r.FocalSigma << ", inliers " << r.Tracks.size() << " of "
                  << measured.cols << ", mean reprojection error " << r.MeanReprojectionError
                  << " px\n";
        EXPECT_NEAR(r.Focal, truth.Focal, c.FocalShare * truth.Focal) << name;
        EXPECT_LT(std::abs(r.Focal - truth.Focal), 3 * r.FocalSigma) << name;
        EXPECT_FALSE(r.FocalPoorlyDetermined) << name;
        EXPECT_LT(r.MeanReprojectionError, 0.5) << name;
        for (const auto& [a, b] : {std::pair{0, 1}, {1, 2}, {0, 2}})
        {
            const double error = AngleDegrees(r.RelativeRotation(a, b),
                                              truth.Rotations[static_cast<std::size_t>(b)] *
                                                  truth.Rotations[static_cast<std::size_t>(a)].t());
            std::cout << name << ": rotation " << a + 1 << "-" << b + 1 << " off by " << error
                      << " degrees\n";
            EXPECT_LT(error, c.Degrees) << name << " " << a << " " << b;
        }
    }
}

// Tracks of a textured picture and two shifted, slightly scaled copies: every track's pixels
// must be the same scene point under the known maps.
TEST(FindSiftTracks, FollowsKnownMotionThroughThreePictures)
{
    cv::Mat texture(480, 640, CV_8U);
    cv::RNG rng(21);
    rng.fill(texture, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(texture, texture, cv::Size(0, 0), 2);
    const std::array<cv::Matx23d, 3> maps = {cv::Matx23d(1, 0, 0, 0, 1, 0),
                                             cv::Matx23d(1.02, 0, -14, 0, 1.02, 6),
                                             cv::Matx23d(0.98, 0.02, 11, -0.02, 0.98, -9)};
    std::array<cv::Mat, 3> grey;
    for (std::size_t v = 0; v < 3; ++v)
        cv::warpAffine(texture, grey[v], cv::Mat(maps[v]), texture.size());
    const cv::Mat tracks = FindSiftTracks(grey);
    ASSERT_GT(tracks.cols, 100);
    int wrong = 0;
    for (int k = 0; k < tracks.cols; ++k)
    {
        const cv::Point2d p0(tracks.at<float>(0, k), tracks.at<float>(1, k));
        for (int v = 1; v < 3; ++v)
        {
            const cv::Vec3d x(p0.x, p0.y, 1);
            const cv::Vec2d expected = maps[static_cast<std::size_t>(v)] * x;
            const cv::Point2d seen(tracks.at<float>(3 * v, k), tracks.at<float>(3 * v + 1, k));
            wrong += cv::norm(seen - cv::Point2d(expected[0], expected[1])) > 1.5;
        }
        EXPECT_EQ(tracks.at<float>(8, k), 1);
    }
    EXPECT_LT(wrong, tracks.cols / 50) << "of " << tracks.cols;
}

} // namespace
} // namespace vistrel
