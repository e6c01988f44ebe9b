// SPDX-License-Identifier: BSD-3-Clause
#include "EuclideanUpgrade.h"

#include "Fundamental.h"
#include "ProjectiveRefinement.h"
#include "TwoViewReconstruction.h"
#include "testing/GeometryTestSupport.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vistrel
{
namespace
{

// Checks the properties that define the decomposition rather than expected entries. The sign of
// K22 is left open: R has determinant 1, so det K = det M, and with K00 and K11 positive K22 takes
// the sign of det M.
void ExpectDecomposition(const cv::Mat& M)
{
    cv::Mat K, R;
    DecomposeKR(M, K, R);
    EXPECT_GT(K.at<float>(0, 0), 0);
    EXPECT_GT(K.at<float>(1, 1), 0);
    EXPECT_NEAR(K.at<float>(1, 0), 0, 1e-6);
    EXPECT_NEAR(K.at<float>(2, 0), 0, 1e-6);
    EXPECT_NEAR(K.at<float>(2, 1), 0, 1e-6);
    const cv::Mat orthogonal = R * R.t();
    EXPECT_LT(cv::norm(orthogonal, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 1e-5);
    EXPECT_NEAR(cv::determinant(R), 1, 1e-5);
    const cv::Mat product = K * R;
    EXPECT_LT(cv::norm(product, M, cv::NORM_INF), 1e-4 * cv::norm(M, cv::NORM_INF));
}

TEST(DecomposeKR, GivesAnUpperTriangularKAndARotation)
{
    // The first two have negative determinants, about -9.59 and -29.5, and end with a negative
    // K22; the other three are positive. The fourth, diag(-1, -1, 1), is itself a rotation, so its
    // K is the identity.
    const cv::Matx33f matrices[] = {
        {2, 0.5f, 3, 0.1f, -1, 2, 0.3f, 0.7f, 4},
        {-5, 1, 2, 3, 4, -1, 0.5f, -2, 1},
        {0.2f, 0, 0, 0.0017f, 0.133f, 0, -0.0092f, 0.0003f, 0.6219f},
        {-1, 0, 0, 0, -1, 0, 0, 0, 1},
        {1, 2, 3, 0, -1, 4, 0, 0, -2},
    };
    for (const auto& m : matrices)
        ExpectDecomposition(cv::Mat(m));
}

TEST(DecomposeKR, KeepsAPositiveUpperTriangularMatrixAndWritesIntoM)
{
    cv::Mat M(cv::Matx33f(3, 0.5f, 1, 0, 2, 0.25f, 0, 0, 1.5f));
    // Taken before the call, which overwrites M with R. M is already a valid K, so R must be the
    // identity.
    const cv::Mat original = M.clone();
    cv::Mat K;
    DecomposeKR(M, K, M);
    EXPECT_LT(cv::norm(K, original, cv::NORM_INF), 1e-6);
    EXPECT_LT(cv::norm(M, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 1e-6);
}

TEST(DecomposeKR, AZeroLastRowRaisesTheInvalidOperation)
{
    const cv::Mat M(cv::Matx33f(1, 2, 3, 4, 5, 6, 0, 0, 0));
    cv::Mat K, R;
    try
    {
        // The first rotation gets two zeros from row 2, so its r is 0 and the quotient is 0 / 0,
        // an invalid operation rather than a division by zero.
        DecomposeKR(M, K, R);
        FAIL() << "no error";
    }
    catch (const platform::PlatformError& error)
    {
        EXPECT_STREQ(error.what(), "Invalid floating point operation");
    }
}

TEST(EstimateOmega, LogsTheSystemOfTheSecondViewAndTheQuadric)
{
    cv::Mat cameras = cv::Mat::zeros(9, 4, CV_32F);
    const cv::Mat canonical = cv::Mat::eye(3, 4, CV_32F);
    for (int v = 0; v < 3; ++v)
        canonical.copyTo(cameras.rowRange(3 * v, 3 * v + 3));
    // Moves view 1 to [I | (0.5, 0, 0)]; views 0 and 2 stay at [I | 0] and add nothing to the
    // system.
    cameras.at<float>(3, 3) = 0.5f;
    test::RecordingLog log;
    cv::Mat omega;
    EstimateOmega(cameras, omega, log);
    // Two titles with four rows each: the equations of view 2 are solved with the rest but not
    // logged.
    ASSERT_EQ(log.Lines.size(), 1u + 4 + 1 + 4);
    EXPECT_EQ(log.Lines[0], "matrix D");
    // c(r0, r1) of [I | (0.5, 0, 0)]: (0, 0, 0.5, 0, 0).
    EXPECT_EQ(log.Lines[1], "0\t0\t0.5\t0\t0\t");
    // c(r0, r0) - c(r1, r1): (0, 1, 0, 0, 0.25).
    EXPECT_EQ(log.Lines[4], "0\t1\t0\t0\t0.25\t");
    EXPECT_EQ(log.Lines[5], "matrix omega");
    EXPECT_EQ(log.Lines[7].substr(0, 2), "0\t");
    EXPECT_EQ(omega.size(), cv::Size(4, 4));
    cv::Mat w;
    cv::SVD::compute(omega, w);
    EXPECT_LT(w.at<float>(3), 1e-6);
}

struct EuclideanFixture : ::testing::Test
{
    // scene and initialK have to be declared before run, whose initialiser reads them: members are
    // built in declaration order.
    test::SyntheticScene scene = test::MakeSyntheticScene();
    test::RecordingLog log;
    test::RecordingSeries series;
    GeometryState geometry;
    cv::Mat initialK = test::SceneInitialK();
    CalibrationRun run{scene.Measured(), initialK, initialK.inv()};

    void SetUp() override
    {
        test::StartTwoView(scene, geometry, run, log);
        RefineProjective(geometry, run, log);
        log.Lines.clear();
        UpgradeEuclidean(geometry, run, &series, log);
    }
};

TEST_F(EuclideanFixture, RecoversTheFocalLengthsRelativeToTheGuess)
{
    EXPECT_NEAR(run.FocalX, 1.2, 0.01);
    EXPECT_NEAR(run.FocalY, 1.2, 0.01);
}

TEST_F(EuclideanFixture, GivesASimilarityOfTheTrueScene)
{
    // In the frame of camera 0 the reconstruction is the true scene scaled.
    const double scale = geometry.EuclideanPoints.at<float>(2, 0) / scene.Points[0][2];
    // Points and translations are compared after division by this one scale, taken from the depth
    // of point 0; a negative value would mean a mirrored reconstruction.
    EXPECT_GT(scale, 0);
    for (int k = 0; k < scene.Count(); ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(geometry.EuclideanPoints.at<float>(i, k) / scale, scene.Points[k][i],
                        0.01 * scene.Points[k][2])
                << "point " << k << " axis " << i;
    // The poses: the true rotations, and translations of the same scale.
    for (int v = 1; v < 3; ++v)
    {
        const cv::Mat& pose = run.Poses[v];
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(pose.at<float>(r, c), scene.Rotations[v](r, c), 0.01);
            EXPECT_NEAR(pose.at<float>(r, 3) / scale, scene.Translations[v][r], 0.02);
        }
    }
}

TEST_F(EuclideanFixture, PlotsAndKeepsThePointsOfTheFirstFrame)
{
    EXPECT_EQ(series.Title, "Euclidean Reconstruction");
    ASSERT_FALSE(series.Points.empty());
    EXPECT_EQ(series.Points[0].Label, "0");
    EXPECT_EQ(series.Points[0].Color, platform::clRed);
    EXPECT_EQ(series.Points[0].Z, geometry.EuclideanPoints.at<float>(2, 0));
    const cv::Mat camera0 = run.EuclideanCameras.rowRange(0, 3);
    EXPECT_EQ(cv::norm(camera0, geometry.FirstEuclideanCamera), 0);
    EXPECT_EQ(cv::norm(run.EuclideanCameras.rowRange(6, 9), geometry.LastEuclideanCamera), 0);
    EXPECT_LT(cv::norm(run.Poses[0], cv::Mat::eye(4, 4, CV_32F), cv::NORM_INF), 1e-6);
}

TEST_F(EuclideanFixture, LogsTheTitledMatricesInOrder)
{
    const std::vector<std::pair<std::string, int>> blocks = {{"matrix D", 4},
                                                             {"matrix omega", 4},
                                                             {"omega ", 4},
                                                             {"t ", 3},
                                                             {"Hp ", 4},
                                                             {"inverse Hp ", 4},
                                                             {"Perspective projection ", 9},
                                                             {"Euclidean projection ", 9},
                                                             {"Euclidean projection 0", 4},
                                                             {"Euclidean projection 1", 4},
                                                             {"Euclidean projection 2", 4}};
    // The walk steps over 11 titles and 53 rows, 64 lines in all. Ending exactly at the size shows
    // that no other line, such as the sign warning, was logged.
    std::size_t line = 0;
    for (const auto& [title, rows] : blocks)
    {
        ASSERT_LT(line, log.Lines.size());
        EXPECT_EQ(log.Lines[line], title);
        line += 1 + static_cast<std::size_t>(rows);
    }
    EXPECT_EQ(line, log.Lines.size());
}

// The same projective reconstruction with W and the cameras' last column negated: the upgrade
// first finds the points behind camera 0. Only when every one of them is behind does it change
// the sign of Hp; a scene of which a few points truly lie behind the camera then shows most
// behind and a few in front, and is left as its projective reconstruction has it.
TEST(UpgradeEuclidean, TurnsTheSceneAroundOnlyWhenEveryPointLiesBehindTheFirstCamera)
{
    const struct
    {
        const char* Name;
        std::vector<int> TrulyBehind; // points mirrored through the centre of camera 0
        bool Turns;
    } cases[] = {
        {"every point in front", {}, true},
        {"three of forty behind", {5, 17, 29}, false},
    };
    for (const auto& c : cases)
    {
        auto scene = test::MakeSyntheticScene();
        const auto behind = [&](int k)
        { return std::find(c.TrulyBehind.begin(), c.TrulyBehind.end(), k) != c.TrulyBehind.end(); };
        for (const int k : c.TrulyBehind)
            scene.Points[static_cast<std::size_t>(k)] *= -1;
        scene.Project();
        const cv::Mat initialK = test::SceneInitialK();
        CalibrationRun run(scene.Measured(), initialK, initialK.inv());
        GeometryState geometry;
        test::RecordingLog log;
        test::RecordingSeries series;
        cv::Mat F;
        EstimateFundamental(scene.PixelRows(0), scene.PixelRows(2), F, log);
        ReconstructTwoView(F, geometry, run, log);
        RefineProjective(geometry, run, log);
        cv::Mat w = run.ProjectivePoints.row(3);
        w.convertTo(w, CV_32F, -1);
        cv::Mat column = run.CameraStack.col(3);
        column.convertTo(column, CV_32F, -1);
        log.Lines.clear();
        UpgradeEuclidean(geometry, run, &series, log);
        const auto warning =
            std::find(log.Lines.begin(), log.Lines.end(), "Warning: change the sign of Hp ");
        ASSERT_EQ(warning != log.Lines.end(), c.Turns) << c.Name;
        if (c.Turns)
        {
            EXPECT_EQ(*(warning - 5), "inverse Hp ");
            EXPECT_EQ(*(warning + 1), "Perspective projection ");
        }
        // The stored inverse is that of the Hp used, and the points lie where it puts them: in
        // front again when turned, mirrored through the camera otherwise.
        EXPECT_EQ(geometry.HpInverse.at<float>(3, 3), c.Turns ? -1 : 1) << c.Name;
        for (int k = 0; k < scene.Count(); ++k)
            EXPECT_EQ(geometry.EuclideanPoints.at<float>(2, k) > 0, c.Turns != behind(k))
                << c.Name << ": point " << k;
    }
}

} // namespace
} // namespace vistrel
