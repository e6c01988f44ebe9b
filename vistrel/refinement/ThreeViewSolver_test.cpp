#include "ThreeViewSolver.h"

#include "MetricRefinement.h"
#include "SiftTracks.h"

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

// A sample triplet's refinement on its scale-invariant tracks, as an adjustment of its kept
// tracks and their pixels, the focal length moved 5 % off and every point 1 % further away: a
// start the fits must travel from.
struct Start
{
    Adjustment Cameras;
    ViewPixels Pixels;
    cv::Point2d Centre;
    double LossScale = 0;
};

Start MovedSolution(const std::string& triplet)
{
    std::array<cv::Mat, 3> grey;
    for (std::size_t v = 0; v < 3; ++v)
        grey[v] =
            ReadGreyPicture(testdata::Samples(triplet + "/view" + std::to_string(v + 1) + ".bmp"));
    const auto outcome = RefineMetric(FindSiftTracks(grey), grey[0].size());
    EXPECT_TRUE(outcome.Result) << triplet << ": " << outcome.Refusal;
    const MetricReconstruction& r = *outcome.Result;
    Start start;
    start.Centre = r.PrincipalPoint;
    start.Cameras.Focal = 1.05 * r.Focal;
    for (std::size_t v = 0; v < Views; ++v)
    {
        SetRotation(start.Cameras.Rotation[v], cv::Mat(r.Rotations[v]));
        for (int k = 0; k < 3; ++k)
            start.Cameras.Translation[v][static_cast<std::size_t>(k)] = r.Translations[v][k];
    }
    for (std::size_t i = 0; i < r.Points.size(); ++i)
    {
        const cv::Vec3d X = 1.01 * r.Points[i];
        start.Cameras.Points.push_back({X[0], X[1], X[2]});
        start.Cameras.Tracks.push_back(static_cast<int>(i));
        for (std::size_t v = 0; v < Views; ++v)
            start.Pixels[v].push_back(r.Observations[i][v]);
    }
    // The loss at twice the mean error, about the refinement's own (two noise sigmas).
    start.LossScale = 2 * r.MeanReprojectionError;
    return start;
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
            const Start start = MovedSolution(triplet);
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

} // namespace
} // namespace vistrel::metric
