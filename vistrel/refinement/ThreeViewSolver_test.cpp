// SPDX-License-Identifier: BSD-3-Clause
#include "ThreeViewSolver.h"

#include "FocalSearch.h"
#include "SolverTestStart.h"

#include "platform/GreyPicture.h"
#include "testing/TestData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vistrel::metric
{
namespace
{

double AngleBetween(const std::array<double, 4>& a, const std::array<double, 4>& b)
{
    const cv::Matx33d d = RotationMatrix(a) * RotationMatrix(b).t();
    return std::acos(std::clamp((cv::trace(d) - 1) / 2, -1.0, 1.0));
}

SolverStart SampleStart(const std::string& triplet)
{
    std::array<cv::Mat, 3> grey;
    for (std::size_t v = 0; v < 3; ++v)
        grey[v] = platform::ReadGreyPicture(
            testdata::Samples(triplet + "/view" + std::to_string(v + 1) + ".bmp"));
    return metric::MovedSolution(grey);
}

// Our solver and Ceres' general one on the same start take the same steps to the same minimum:
// both converge, their costs agree to a part in 1e9, the focal lengths to a part in 1e8 (15
// millionths of a pixel on the temple, whose sigma is 281 px) and every rotation to 1e-7 radians
// (they agree to the last few digits: 1e-13 of the cost and 2e-14 of the focal length; one step
// more or less would differ by about the last step, 2e-5 of the focal length); a held focal
// length stays exactly where it was.
TEST(SolveThreeViews, EndsAtCeresMinimumOnBothSampleTriplets)
{
    for (const char* triplet : {"triplet-temple", "triplet-fountain"})
        for (const Fit fit : {Fit::Profile, Fit::Full})
        {
            SCOPED_TRACE(std::string(triplet) + (fit == Fit::Full ? " full" : " profile"));
            const SolverStart start = SampleStart(triplet);
            Adjustment own = start.Cameras, ceres = start.Cameras;
            const FitResult ours =
                Adjust(own, start.Pixels, start.Centre, start.LossScale, false, fit);
            const FitResult theirs = Adjust(ceres, start.Pixels, start.Centre, start.LossScale,
                                            false, fit, {.Steps = Stepper::Ceres});
            ASSERT_TRUE(ours.Converged);
            ASSERT_TRUE(theirs.Converged);
            EXPECT_NEAR(ours.Cost, theirs.Cost, 1e-9 * theirs.Cost);
            if (fit == Fit::Profile)
                EXPECT_EQ(own.Focal, start.Cameras.Focal);
            else
            {
                EXPECT_NEAR(own.Focal, ceres.Focal, 1e-8 * ceres.Focal);
                // The fit moved it back most of the 5 %.
                EXPECT_LT(std::abs(own.Focal / start.Cameras.Focal * 1.05 - 1), 0.01);
            }
            for (std::size_t v = 1; v < Views; ++v)
                EXPECT_LT(AngleBetween(own.Rotation[v], ceres.Rotation[v]), 1e-7) << v;
        }
}

// The fit that frees the principal point under its prior, from the same start: the same focal
// length, principal point and rotations by either solver (the prior's weight is the refinement's:
// the noise sigma per prior sigma): they agree to 1e-11 px, the test allows 1e-6 px.
TEST(SolveThreeViews, FreesThePrincipalPointAsCeresDoes)
{
    for (const char* triplet : {"triplet-temple", "triplet-fountain"})
    {
        SCOPED_TRACE(triplet);
        const SolverStart start = SampleStart(triplet);
        const double side = 2 * std::max(start.Centre.x, start.Centre.y);
        const double weight = start.LossScale / 2 / (PrincipalPointShare * side);
        Adjustment own = start.Cameras, ceres = start.Cameras;
        cv::Point2d ownPrincipal, ceresPrincipal;
        ASSERT_TRUE(AdjustPrincipalPoint(own, start.Pixels, start.Centre, start.LossScale, false,
                                         weight, ownPrincipal));
        ASSERT_TRUE(AdjustPrincipalPoint(ceres, start.Pixels, start.Centre, start.LossScale, false,
                                         weight, ceresPrincipal, Stepper::Ceres));
        EXPECT_NEAR(own.Focal, ceres.Focal, 1e-8 * ceres.Focal);
        EXPECT_LT(cv::norm(ownPrincipal - ceresPrincipal), 1e-6);
        // The fit moved the principal point: the comparison is not of two starts.
        EXPECT_GT(cv::norm(ownPrincipal - start.Centre), 0.1);
        for (std::size_t v = 1; v < Views; ++v)
            EXPECT_LT(AngleBetween(own.Rotation[v], ceres.Rotation[v]), 1e-7) << v;
    }
}

// The perspective separation's fit near the affine limit (the solution's dolly zoom to 20 times
// its focal length, plain least squares, the focal length held) takes the points anchored in
// view 0: there our solver and Ceres' agree, and both end at the minimum of
// the fit in world points, which creeps along the valley and stops a little above it (on the
// temple 5e-6 of the cost higher after 213 iterations, against 65 anchored; the test allows 2e-5,
// and the perspective separation, the square root of the cost's rise, moves by half that).
TEST(SolveThreeViews, EndsAtTheAffineLimitsMinimumInAnchoredPoints)
{
    for (const char* triplet : {"triplet-temple", "triplet-fountain"})
    {
        SCOPED_TRACE(triplet);
        const SolverStart start = SampleStart(triplet);
        Adjustment solution = start.Cameras;
        ASSERT_TRUE(Adjust(solution, start.Pixels, start.Centre, start.LossScale, false, Fit::Full)
                        .Converged);
        const Adjustment far = DollyZoom(solution, AffineFocalFactor);
        constexpr double LeastSquares = 1e4;
        FitSettings anchored = ProfileSettings, ceresAnchored = ProfileSettings;
        anchored.AnchoredProfile = ceresAnchored.AnchoredProfile = true;
        ceresAnchored.Steps = Stepper::Ceres;
        Adjustment own = far, ceres = far, world = far;
        const FitResult ours =
            Adjust(own, start.Pixels, start.Centre, LeastSquares, false, Fit::Profile, anchored);
        const FitResult theirs = Adjust(ceres, start.Pixels, start.Centre, LeastSquares, false,
                                        Fit::Profile, ceresAnchored);
        const FitResult inWorld = Adjust(world, start.Pixels, start.Centre, LeastSquares, false,
                                         Fit::Profile, ProfileSettings);
        ASSERT_TRUE(ours.Converged);
        ASSERT_TRUE(theirs.Converged);
        ASSERT_TRUE(inWorld.Converged);
        // Ceres' steps and ours part in the last digits in this flat valley (3.5e-9 of the cost on
        // the temple, against 1e-13 on the full fits above): within a tenth of the profile's stop,
        // a step that changes the cost by a part in 1e6.
        EXPECT_NEAR(ours.Cost, theirs.Cost, 1e-7 * theirs.Cost);
        // The same minimum within the profile's own tolerance (a part in 1e6 per step), never
        // above the fit in world points.
        EXPECT_LE(ours.Cost, inWorld.Cost * (1 + 1e-9));
        EXPECT_NEAR(ours.Cost, inWorld.Cost, 2e-5 * inWorld.Cost);
        EXPECT_NEAR(own.Focal, far.Focal, 1e-9 * far.Focal);
        // Near the affine limit the cost is flat in the turn about the scene (depth and turn
        // trade off): the rotations agree to 1e-7 radians with Ceres' (1e-6 allowed), and the
        // fit in world points stops 3e-4 to 6e-4 radians away at the same cost.
        for (std::size_t v = 1; v < Views; ++v)
            EXPECT_LT(AngleBetween(own.Rotation[v], ceres.Rotation[v]), 1e-6) << v;
        std::cout << triplet << ": anchored " << ours.Cost << ", Ceres " << theirs.Cost
                  << ", world points " << inWorld.Cost << ", rotations apart "
                  << AngleBetween(own.Rotation[1], world.Rotation[1]) << " "
                  << AngleBetween(own.Rotation[2], world.Rotation[2]) << "\n";
    }
}

} // namespace
} // namespace vistrel::metric
