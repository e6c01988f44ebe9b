// SPDX-License-Identifier: BSD-3-Clause
#include "ProjectiveRefinement.h"

#include "Fundamental.h"
#include "MatrixToolkit.h"
#include "TwoViewReconstruction.h"
#include "testing/GeometryTestSupport.h"

#include <gtest/gtest.h>

namespace vistrel
{
namespace
{

// The number of iterations the loop runs for a sequence of mean errors (the last one repeats).
int IterationsFor(const std::vector<float>& errors)
{
    RefinementProgress progress;
    std::size_t i = 0;
    while (progress.Continue())
    {
        // The index stays on the last entry, so the loop may ask for more errors than the list
        // holds. The list must not be empty, or size() - 1 would wrap around.
        progress.Record(errors[std::min(i, errors.size() - 1)]);
        ++i;
    }
    return progress.Iterations();
}

TEST(RefinementProgress, StopsByItsRules)
{
    struct Case
    {
        const char* Why;
        std::vector<float> Errors;
        int Iterations;
    };
    // The first error is compared with 100, so 150 counts as growth and ends the loop, while 99 is
    // a change of 1 and goes on. In the last case the error falls by 1 every time, so the
    // iteration count alone ends it.
    const Case cases[] = {
        {"error below the goal", {5, 1, 0.00005f}, 3},
        {"the error grows: that iteration stays the last", {5, 2, 3, 1}, 3},
        {"above 100 pixels counts as growth", {150, 1}, 1},
        {"just below 100 goes on", {99, 50, 0.00001f}, 3},
        {"no change", {5, 4, 4}, 3},
        {"change just above its goal goes on", {1, 0.99998f, 0.99996f, 0.99996f}, 4},
        {"at most 29 iterations",
         {50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35,
          34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20},
         29},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IterationsFor(c.Errors), c.Iterations) << c.Why;
}

TEST(RefinementProgress, KeepsTheHistoryFromOneHundred)
{
    RefinementProgress progress;
    progress.Record(7);
    progress.Record(8);
    EXPECT_EQ(progress.History(), (std::vector<float>{100, 7, 8}));
    EXPECT_FALSE(progress.Continue());
}

TEST(FacesAway, NeedsMoreThanHalfOfThePointsBehind)
{
    // Half of 5 rounds down to 2, the same as half of 4, so for both counts -2 is not enough and
    // -3 is.
    EXPECT_TRUE(FacesAway(-3, 5));
    EXPECT_FALSE(FacesAway(-2, 5));
    EXPECT_TRUE(FacesAway(-3, 4));
    EXPECT_FALSE(FacesAway(-2, 4));
    EXPECT_FALSE(FacesAway(0, 0));
    // A zero depth casts no vote: one point in front and three behind give -2, and the first three
    // columns give -1.
    cv::Mat depths(cv::Matx<float, 2, 5>(1, -2, -3, 0, -1, 9, 9, 9, 9, 9));
    EXPECT_EQ(SignVote(depths, 0, 5), -2);
    EXPECT_EQ(SignVote(depths, 0, 3), -1);
    EXPECT_EQ(SignVote(depths, 1, 5), 5);
}

struct RefinementFixture : ::testing::Test
{
    test::SyntheticScene scene = test::MakeSyntheticScene();
    test::RecordingLog log;
    GeometryState geometry;
    cv::Mat initialK = test::SceneInitialK();
    // Initialised from scene and initialK, so it has to be declared after both.
    CalibrationRun run{scene.Measured(), initialK, initialK.inv()};

    void SetUp() override
    {
        test::StartTwoView(scene, geometry, run, log);
        log.Lines.clear();
        RefineProjective(geometry, run, log);
    }
};

TEST_F(RefinementFixture, ReachesAReprojectionErrorNearZeroOnExactData)
{
    const auto& history = run.ErrorHistory;
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[0], 100);
    EXPECT_LT(history.back(), 0.01);
    for (std::size_t i = 1; i + 1 < history.size(); ++i)
        EXPECT_LE(history[i + 1], history[i]);
}

TEST_F(RefinementFixture, TheCamerasReprojectEveryViewInPixels)
{
    for (int v = 0; v < 3; ++v)
    {
        // The stacked cameras work in normalised coordinates; initialK in front of them brings the
        // image points to pixels.
        const cv::Mat camera = initialK * run.CameraStack.rowRange(3 * v, 3 * v + 3);
        const cv::Mat projected = camera * run.ProjectivePoints;
        for (int k = 0; k < scene.Count(); ++k)
        {
            // Projective depths may have either sign; only the image point counts.
            const float z = projected.at<float>(2, k);
            EXPECT_NEAR(projected.at<float>(0, k) / z, scene.Pixels[v][k].x, 0.02);
            EXPECT_NEAR(projected.at<float>(1, k) / z, scene.Pixels[v][k].y, 0.02);
        }
    }
    EXPECT_NEAR(run.InverseDepths.at<float>(0, 0), 1, 1e-6);
    for (int k = 0; k < scene.Count(); ++k)
        EXPECT_EQ(geometry.ThreeViewPoints.at<float>(3, k), 1);
}

TEST_F(RefinementFixture, LogsTheCamerasOfViewsZeroAndOne)
{
    ASSERT_EQ(log.Lines.size(), 8u);
    EXPECT_EQ(log.Lines[0], "P1 ");
    EXPECT_EQ(log.Lines[1], "1\t0\t0\t0\t");
    EXPECT_EQ(log.Lines[3], "0\t0\t1\t0\t");
    EXPECT_EQ(log.Lines[4], "P2 ");
    EXPECT_EQ(std::count(log.Lines[5].begin(), log.Lines[5].end(), '\t'), 4);
}

} // namespace
} // namespace vistrel
