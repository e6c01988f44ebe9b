// SPDX-License-Identifier: BSD-3-Clause
#include "TwoViewReconstruction.h"

#include "Fundamental.h"
#include "MatrixToolkit.h"
#include "testing/GeometryTestSupport.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vistrel
{
namespace
{

// The distance of P X from the pixel (x, y), in pixels.
double ReprojectionError(const cv::Mat& P, const cv::Mat& X, float x, float y)
{
    const cv::Mat p = P * X;
    return std::hypot(p.at<float>(0) / p.at<float>(2) - x, p.at<float>(1) / p.at<float>(2) - y);
}

struct TwoViewFixture : ::testing::Test
{
    test::SyntheticScene scene = test::MakeSyntheticScene();
    test::RecordingLog log;
    GeometryState geometry;
    cv::Mat F;
    CalibrationRun run{scene.Measured(), cv::Mat::eye(3, 3, CV_32F), cv::Mat::eye(3, 3, CV_32F)};

    void SetUp() override
    {
        // F has to relate views 0 and 2, because the reconstruction pairs the first view with the
        // last.
        EstimateFundamental(scene.PixelRows(0), scene.PixelRows(2), F, log);
        log.Lines.clear();
        ReconstructTwoView(F, geometry, run, log);
    }
};

TEST_F(TwoViewFixture, TheCanonicalCamerasReproduceF)
{
    cv::Mat cross(3, 3, CV_32F);
    CrossMatrix(geometry.Epipole, cross);
    EXPECT_NEAR(cv::norm(geometry.Epipole), 1, 1e-6);
    // For a unit e with e^T F = 0, [e]x times -[e]x F equals (I - e e^T) F, which is F again. Both
    // conditions are therefore checked here too.
    const cv::Mat back = cross * geometry.EpipolarHomography;
    EXPECT_LT(cv::norm(back, F, cv::NORM_INF), 1e-5);
    const cv::Mat epipoleOfF = geometry.Epipole.t() * F;
    EXPECT_LT(cv::norm(epipoleOfF, cv::NORM_INF), 1e-6);
}

TEST_F(TwoViewFixture, TheTriangulatedPointsReprojectIntoBothViews)
{
    cv::Mat pp2(3, 4, CV_32F);
    CopyBlock(pp2, 0, 0, geometry.EpipolarHomography, 0, 0, 3, 3);
    CopyBlock(pp2, 0, 3, geometry.Epipole, 0, 0, 3, 1);
    const cv::Mat pp1 = cv::Mat::eye(3, 4, CV_32F);
    for (int k = 0; k < scene.Count(); ++k)
    {
        const cv::Mat X = run.ProjectivePoints.col(k);
        EXPECT_LT(ReprojectionError(pp1, X, scene.Pixels[0][k].x, scene.Pixels[0][k].y), 1e-3);
        EXPECT_LT(ReprojectionError(pp2, X, scene.Pixels[2][k].x, scene.Pixels[2][k].y), 0.05);
        EXPECT_EQ(geometry.TwoViewPoints.at<float>(3, k), 1);
        EXPECT_EQ(run.Depths.at<float>(0, k), run.ProjectivePoints.at<float>(2, k));
    }
    EXPECT_EQ(run.InverseDepths.at<float>(0, 0), 1);
    // The set has a fixed capacity, and the columns after the last correspondence keep their
    // zeros.
    EXPECT_EQ(cv::norm(geometry.TwoViewPoints.colRange(scene.Count(), PointSetCapacity)), 0);
}

TEST_F(TwoViewFixture, LogsTheStacksAndTheTwoCameras)
{
    // Four titles, with 9 rows of rotations, 3 of translations and 3 for each of the two cameras.
    ASSERT_EQ(log.Lines.size(), 1u + 9 + 1 + 3 + 1 + 3 + 1 + 3);
    EXPECT_EQ(log.Lines[0], "rotation matrixs ");
    EXPECT_EQ(log.Lines[1], "1\t0\t0\t");
    EXPECT_EQ(log.Lines[4], "0\t0\t0\t"); // the middle view is estimated later
    EXPECT_EQ(log.Lines[10], "transition vectors ");
    // The translation of view v sits in column v, so the first two columns are zero and the
    // epipole fills the third.
    EXPECT_EQ(log.Lines[11].substr(0, 4), "0\t0\t");
    EXPECT_EQ(log.Lines[14], "PP1");
    EXPECT_EQ(log.Lines[15], "1\t0\t0\t0\t");
    EXPECT_EQ(log.Lines[18], "PP2");
    // PP2 is [M | e]: its rows are the last block of the stack followed by the epipole.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(log.Lines[19 + r].substr(0, log.Lines[7 + r].size()), log.Lines[7 + r]);
}

TEST(ReconstructTwoView, APointOfZeroDepthRaisesTheDivisionError)
{
    // Forward motion: the epipole of the last view is the origin, and a point seen there in the
    // last view triangulates to depth 0.
    cv::Mat F(3, 3, CV_32F);
    // A unit-norm F proportional to [e]x with e = (0, 0, 1), so corresponding points lie on one
    // line through the origin. The factor 1.25 below keeps to that.
    SetMatrix3(F, 0, -std::sqrt(0.5), 0, std::sqrt(0.5), 0, 0, 0, 0, 0);
    cv::Mat measured = cv::Mat::ones(9, 8, CV_32F);
    for (int k = 0; k < 8; ++k)
    {
        measured.at<float>(0, k) = 10.0f + k;
        measured.at<float>(1, k) = 20.0f + 3 * k;
        measured.at<float>(6, k) = 1.25f * (10.0f + k);
        measured.at<float>(7, k) = 1.25f * (20.0f + 3 * k);
    }
    // Up to sign, the second camera sends (X, Y, Z, 1) to (sX, sY, 1) with s about 0.707, so an
    // image at (0, 0) forces X = Y = 0. The first view sees the same point at (11, 23), which
    // leaves Z = 0.
    measured.at<float>(6, 1) = measured.at<float>(7, 1) = 0;
    CalibrationRun run(measured, cv::Mat::eye(3, 3, CV_32F), cv::Mat::eye(3, 3, CV_32F));
    GeometryState geometry;
    test::RecordingLog log;
    try
    {
        ReconstructTwoView(F, geometry, run, log);
        FAIL() << "no error";
    }
    catch (const platform::PlatformError& error)
    {
        EXPECT_STREQ(error.what(), "Floating point division by zero");
    }
    EXPECT_EQ(log.Lines.back().substr(0, 2), "0\t"); // PP2 was logged
    // Point 1 has a finite position at the origin, and the copy into TwoViewPoints comes before
    // the division that fails.
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(std::isfinite(geometry.TwoViewPoints.at<float>(i, k)));
}

} // namespace
} // namespace vistrel
