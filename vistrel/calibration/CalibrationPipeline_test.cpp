// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrationPipeline.h"

#include "platform/PictureFiles.h"
#include "testing/GeometryTestSupport.h"

#include "platform/PlatformError.h"
#include "testing/TestData.h"
#include "testing/TrackerTexture.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <iostream>

namespace vistrel
{
namespace
{

// The pipeline on the temple triplet with the window's default parameters: the log, the chart,
// the two views, and an Image 2 request that hands over the middle picture and notes how much of
// the log was written when it came.
class Pipeline : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (int k = 0; k < 3; ++k)
            Views[k] = platform::ReadGreyPicture(
                testdata::Samples("triplet-temple/view" + std::to_string(k + 1) + ".bmp"));
    }

    Pipeline()
    {
        workbench.LeftImage = Views[0];
        workbench.RightImage = Views[2];
    }

    CalibrationResult Calibrate(bool refine)
    {
        const FeatureParameters parameters{{"1e-3", "10", "1000"}};
        return CalibrateThreeViews(geometry, workbench, {parameters, refine},
                                   {log, &series, &leftView, &rightView},
                                   [this]
                                   {
                                       requests.push_back(log.Lines.size());
                                       workbench.MiddleImage = middle;
                                   });
    }

    static inline std::array<cv::Mat, 3> Views;
    WorkbenchState workbench{1000};
    GeometryState geometry;
    test::RecordingLog log;
    test::RecordingSeries series;
    platform::Canvas leftView{platform::Picture(480, 640)};
    platform::Canvas rightView{platform::Picture(480, 640)};
    cv::Mat middle = Views[1];
    std::vector<std::size_t> requests; // the log's length at each Image 2 request
};

TEST_F(Pipeline, AsksForImage2OnceTheInitialGuessIsLoggedAndEndsWithTheLinearCalibration)
{
    const CalibrationResult result = Calibrate(false);
    EXPECT_EQ(requests, std::vector<std::size_t>{6});
    EXPECT_EQ(result.ImageSize, Views[0].size());
    EXPECT_EQ(log.Lines[0], "720\t0\t240\t"); // 1.5 * 480, the guess from Image 1
    ASSERT_TRUE(result.Linear.has_value());
    EXPECT_EQ(result.Linear->PointCount, workbench.CorrespondenceCount);
    EXPECT_EQ(log.Lines[7],
              "Found correspondences: " + std::to_string(workbench.CorrespondenceCount) + " ");
    EXPECT_FALSE(result.Refinement.has_value());
    EXPECT_EQ(log.Lines[log.Lines.size() - 5], "Euclidean projection 2");
    EXPECT_EQ(series.Title, "Euclidean Reconstruction");
    EXPECT_FALSE(series.Points.empty());
}

TEST_F(Pipeline, TheRefinementOfTheRunsPointsAddsItsBlockAfterTheSameLines)
{
    Calibrate(false);
    const std::vector<std::string> linear = log.Lines;
    const auto plotted = series.Points.size();
    log.Lines.clear();

    const CalibrationResult result = Calibrate(true);
    ASSERT_TRUE(result.Linear && result.Refinement && result.Refinement->Result);
    ASSERT_GT(log.Lines.size(), linear.size());
    EXPECT_TRUE(std::equal(linear.begin(), linear.end(), log.Lines.begin()));
    // The block is the refinement of the run's corner tracks merged with the refinement's own,
    // about the centre of Image 1.
    const cv::Mat tracks = RefinementTracks(result.Linear->MeasuredPoints, Views);
    test::RecordingLog block;
    LogMetricRefinement(block, RefineMetric(tracks, Views[0].size()));
    EXPECT_EQ(std::vector<std::string>(log.Lines.begin() + static_cast<long>(linear.size()),
                                       log.Lines.end()),
              block.Lines);
    EXPECT_EQ(block.Lines.front(), "Metric refinement");
    EXPECT_EQ(result.Refinement->Result->TrackCount, tracks.cols);
    EXPECT_GT(tracks.cols, result.Linear->PointCount);
    // The chart keeps the Euclidean points.
    EXPECT_EQ(series.Title, "Euclidean Reconstruction");
    EXPECT_EQ(series.Points.size(), plotted);
}

TEST_F(Pipeline, WithoutImage3ItRefusesBeforeAskingForImage2AndRefinesNothing)
{
    workbench.RightImage = cv::Mat();
    const CalibrationResult result = Calibrate(true);
    EXPECT_EQ(log.Lines, std::vector<std::string>{"Calibration needs Image 1 and Image 3"});
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(result.Linear.has_value());
    EXPECT_FALSE(result.Refinement.has_value());
    EXPECT_EQ(series.Clears, 0);
}

TEST_F(Pipeline, ACancelledFirstImage2RequestEndsWithTheRefusalAndNoRefinement)
{
    middle = cv::Mat(); // the dialog cancelled before any Image 2 was loaded
    const CalibrationResult result = Calibrate(true);
    EXPECT_EQ(requests, std::vector<std::size_t>{6});
    EXPECT_FALSE(result.Linear.has_value());
    EXPECT_FALSE(result.Refinement.has_value());
    EXPECT_EQ(log.Lines.back(), "Calibration needs at least 8 correspondences, found 0");
    EXPECT_EQ(log.Lines.size(), 8u); // the guess, the correspondence step's refusal, this one
}

TEST_F(Pipeline, AnErrorOfTheCorrespondenceStepEndsTheRunThere)
{
    // Image 2 equal to Image 1: no track moves, none passes the first filter, the second pass has
    // no points to average.
    const cv::Mat texture = test::TrackerTexture();
    workbench.LeftImage = workbench.RightImage = middle = texture;
    try
    {
        Calibrate(true);
        FAIL() << "no error";
    }
    catch (const platform::PlatformError& error)
    {
        EXPECT_STREQ(error.what(), "Invalid floating point operation");
    }
    ASSERT_EQ(log.Lines.size(), 7u);
    EXPECT_EQ(log.Lines.back().rfind("Found corners in left image: ", 0), 0u);
    EXPECT_EQ(cv::norm(geometry.FundamentalMatrix), 0);
}

// The refinement of three pictures as "Calibrate" runs it, with the window's defaults.
MetricRefinementOutcome RefineViews(const std::array<cv::Mat, 3>& views)
{
    WorkbenchState workbench{1000};
    workbench.LeftImage = views[0];
    workbench.RightImage = views[2];
    GeometryState geometry;
    test::RecordingLog log;
    test::RecordingSeries series;
    platform::Canvas leftView{platform::Picture(views[0].cols, views[0].rows)};
    platform::Canvas rightView{platform::Picture(views[0].cols, views[0].rows)};
    const FeatureParameters parameters{{"1e-3", "10", "1000"}};
    const auto result = CalibrateThreeViews(geometry, workbench, {parameters, true},
                                            {log, &series, &leftView, &rightView},
                                            [&] { workbench.MiddleImage = views[1]; });
    EXPECT_TRUE(result.Refinement) << log.Lines.back();
    return result.Refinement.value_or(MetricRefinementOutcome{});
}

// Larger copies of the sample triplets (cubic interpolation, as a camera with more pixels over
// the same field of view) calibrate to the original's focal length times the factor: no rule of
// the refinement may hold pixels or counts that do not grow with the picture.
TEST(RefinementOfLargerPictures, FindsTheFocalLengthTimesTheFactor)
{
    for (const char* triplet : {"triplet-temple", "triplet-fountain"})
    {
        std::array<cv::Mat, 3> views;
        for (std::size_t k = 0; k < 3; ++k)
            views[k] = platform::ReadGreyPicture(
                testdata::Samples(std::string(triplet) + "/view" + std::to_string(k + 1) + ".bmp"));
        const auto original = RefineViews(views);
        ASSERT_TRUE(original.Result) << triplet << ": " << original.Refusal;
        for (const double factor : {1.6, 2.5})
        {
            std::array<cv::Mat, 3> larger;
            for (std::size_t k = 0; k < 3; ++k)
                cv::resize(views[k], larger[k], cv::Size(), factor, factor, cv::INTER_CUBIC);
            const auto outcome = RefineViews(larger);
            ASSERT_TRUE(outcome.Result) << triplet << " x" << factor << ": " << outcome.Refusal;
            const double expected = factor * original.Result->Focal;
            std::cout << triplet << " x" << factor << ": focal " << outcome.Result->Focal << " ("
                      << 100 * (outcome.Result->Focal / expected - 1) << " % of the original's "
                      << original.Result->Focal << " times " << factor << ")\n";
            EXPECT_NEAR(outcome.Result->Focal, expected, 0.015 * expected)
                << triplet << " x" << factor;
        }
    }
}

} // namespace
} // namespace vistrel
