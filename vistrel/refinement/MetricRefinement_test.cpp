// SPDX-License-Identifier: BSD-3-Clause
#include "MetricRefinementScenes.h"
#include "SolverTestStart.h"

#include <future>

namespace vistrel::test
{
namespace
{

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

// Where the cost is a parabola (60- and 30-degree fields, plain least squares: no loss bends
// it), the sides read off its profile are the linear sigma: read to a tenth of the bracket of the
// crossing, the far end taken, and turned from steps of 1 / focal into focal lengths (a part in
// the relative sigma narrower below and wider above).
TEST(ProfileSides, AreTheLinearSigmaWhereTheCostIsAParabola)
{
    constexpr double LeastSquares = 1e4;
    for (const double field : {60.0, 30.0})
    {
        SCOPED_TRACE(field);
        const auto scene = Noisy(TurningScene(300, field, field / 6, 20, {0, 0}, 3), 0.2, 1003);
        const cv::Size size(scene.Width, scene.Height);
        const auto outcome = RefineMetric(scene.Measured(), size);
        ASSERT_TRUE(outcome.Result) << outcome.Refusal;
        metric::SolverStart start = metric::Solved(*outcome.Result);
        ASSERT_TRUE(metric::Adjust(start.Cameras, start.Pixels, start.Centre, LeastSquares, false,
                                   metric::Fit::Full)
                        .Converged);
        const cv::Point2d centre(size.width / 2.0, size.height / 2.0);
        const metric::FocalUncertainty linear =
            metric::FocalDeviation(start.Cameras, start.Pixels, start.Centre, centre, false,
                                   2 * metric::PrincipalPointShare * size.width, LeastSquares);
        const double sigma = linear.FocalSigma();
        ASSERT_GT(linear.Curvature, 0);
        const auto [below, above] = metric::ProfileSides(
            start.Cameras, start.Pixels, start.Centre, LeastSquares, linear.Variance,
            sigma / linear.Curvature, sigma, MinimumKnownFocal(size));
        std::cout << field << " degrees: linear sigma " << sigma << ", sides " << below << " "
                  << above << "\n";
        EXPECT_GE(below, 0.93 * sigma);
        EXPECT_LE(below, 1.12 * sigma);
        EXPECT_GE(above, 0.93 * sigma);
        EXPECT_LE(above, 1.12 * sigma);
    }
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

} // namespace
} // namespace vistrel::test
