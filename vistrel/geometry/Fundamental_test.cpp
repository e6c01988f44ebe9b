// SPDX-License-Identifier: BSD-3-Clause
#include "Fundamental.h"

#include "testing/GeometryTestSupport.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>

namespace vistrel
{
namespace
{

double SmallestSingularValue(const cv::Mat& m)
{
    cv::Mat w;
    cv::SVD::compute(m, w);
    return w.at<float>(2);
}

TEST(EstimateFundamental, SatisfiesTheEpipolarConstraintWithRankTwoAndUnitNorm)
{
    const auto scene = test::MakeSyntheticScene();
    test::RecordingLog log;
    cv::Mat F;
    EstimateFundamental(scene.PixelRows(0), scene.PixelRows(2), F, log);
    EXPECT_LT(test::EpipolarResidual(F, scene, 0, 2), 0.01);
    EXPECT_NEAR(cv::norm(F), 1, 1e-6);
    // Rank two is enforced in single precision, so the third singular value is rounding residue
    // rather than an exact zero.
    EXPECT_LT(SmallestSingularValue(F), 1e-7);
    // The matrix before its scaling, one blank before and after every value.
    ASSERT_EQ(log.Lines.size(), 3u);
    for (const auto& line : log.Lines)
    {
        EXPECT_EQ(line.front(), ' ');
        EXPECT_EQ(line.back(), ' ');
        // One leading blank plus one after each of the three values makes four.
        EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 4);
    }
}

TEST(EstimateFundamental, OfTheSwappedSetsIsTheTransposeUpToSign)
{
    const auto scene = test::MakeSyntheticScene();
    test::RecordingLog log;
    cv::Mat forward, backward;
    EstimateFundamental(scene.PixelRows(0), scene.PixelRows(1), forward, log);
    EstimateFundamental(scene.PixelRows(1), scene.PixelRows(0), backward, log);
    const cv::Mat transposed = forward.t();
    const double same = cv::norm(backward, transposed);
    // Transposing p2' F p1 = 0 swaps the views, but a null vector has no fixed sign, so either
    // sign counts as a match.
    const double opposite = cv::norm(backward, -transposed);
    EXPECT_LT(std::min(same, opposite), 1e-4);
}

TEST(EstimateFundamental, ReadsOnlyTheFirstNColumnsAndTwoRows)
{
    const auto scene = test::MakeSyntheticScene(30);
    // The five extra columns stay zero; counted as points, they would shift the mean and spread of
    // the second set.
    cv::Mat longer = cv::Mat::zeros(2, 35, CV_32F);
    scene.PixelRows(2).rowRange(0, 2).copyTo(longer.colRange(0, 30));
    test::RecordingLog log;
    cv::Mat F;
    EstimateFundamental(scene.PixelRows(0).rowRange(0, 2), longer, F, log);
    EXPECT_LT(test::EpipolarResidual(F, scene, 0, 2), 0.01);
}

TEST(EstimateFundamental, PointsOnOneVerticalLineRaiseTheDivisionByZero)
{
    auto first = test::MakeSyntheticScene().PixelRows(0);
    const auto second = test::MakeSyntheticScene().PixelRows(2);
    // Equal x values give a spread of 0, so the first scale division raises, before any row is
    // logged.
    first.row(0).setTo(100);
    test::RecordingLog log;
    cv::Mat F;
    try
    {
        EstimateFundamental(first, second, F, log);
        FAIL() << "no error";
    }
    catch (const platform::PlatformError& error)
    {
        EXPECT_STREQ(error.what(), "Floating point division by zero");
    }
    EXPECT_TRUE(log.Lines.empty());
}

} // namespace
} // namespace vistrel
