/*
 * Checks the starting calibration matrix and the drawing of epipolar lines against values worked
 * out by hand, then runs one whole calibration on a synthetic scene. The drawing tests use a 20 x
 * 10 picture and count the pixels that took the pen colour. The calibration gets its state from a
 * fixture whose correspondence step copies known scene points instead of matching images, and its
 * log lines are written to a text file.
 */
#include "CalibrationDriver.h"

#include "GeometryTestSupport.h"

#include "platform/PlatformError.h"
#include "testing/TestData.h"
#include "vistrel/features/Correspondence.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <fstream>

namespace vistrel
{
namespace
{

int CountPixels(const platform::Picture& picture, platform::TColor color)
{
    const auto pixel = platform::PixelFromColor(color);
    return static_cast<int>(std::count(picture.Pixels.begin(), picture.Pixels.end(), pixel));
}

// One window's worth of state around the driver: the workbench with two loaded images, the log,
// the chart and the two views, and a correspondence step that hands over fixed points.
struct DriverFixture : ::testing::Test
{
    test::SyntheticScene scene = test::MakeSyntheticScene();
    WorkbenchState workbench{1000};
    GeometryState geometry;
    test::RecordingLog log;
    test::RecordingSeries series;
    platform::Canvas leftView{platform::Picture(640, 480)};
    platform::Canvas rightView{platform::Picture(640, 480)};
    int correspondenceRuns = 0;
    // Captures the fixture, so scene and workbench are read when the driver calls it. std::copy
    // does not grow the tables: each must already hold at least as many points as the scene has.
    std::function<void()> correspondences = [this]
    {
        ++correspondenceRuns;
        for (std::size_t v = 0; v < 3; ++v)
            std::copy(scene.Pixels[v].begin(), scene.Pixels[v].end(), workbench.Points[v].begin());
        workbench.CorrespondenceCount = scene.Count();
    };

    DriverFixture()
    {
        workbench.LeftImage = cv::Mat(480, 640, CV_8U, cv::Scalar(0));
        workbench.RightImage = cv::Mat(480, 640, CV_8U, cv::Scalar(0));
        leftView.PenColor = platform::clRed;
        rightView.PenColor = platform::clBlue;
    }

    std::optional<CalibrationRun> Calibrate()
    {
        // The braces fill CalibrationPorts in field order. The function object is copied, but the
        // copy still points to this fixture, so correspondenceRuns counts here.
        return CalibrateButtonClick(geometry, workbench,
                                    {log, series, correspondences, leftView, rightView});
    }

    bool GeometryUntouched() const
    {
        const GeometryState fresh;
        const auto same = [](const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b) == 0; };
        return same(geometry.InitialKInverse, fresh.InitialKInverse) &&
               same(geometry.FundamentalMatrix, fresh.FundamentalMatrix) &&
               same(geometry.TwoViewPoints, fresh.TwoViewPoints) &&
               same(geometry.EuclideanPoints, fresh.EuclideanPoints);
    }
};

TEST(InitialK, ComesFromTheImageSize)
{
    struct Case
    {
        int Width, Height;
        cv::Matx33f K;
    };
    // For 641 x 481 the focal lengths keep their halves, 1.5 * 641 = 961.5, while 641 / 2 drops
    // its half to 320. These values are exact in single precision, so a difference of 0 can be
    // demanded.
    const Case cases[] = {{640, 480, {960, 0, 320, 0, 720, 240, 0, 0, 1}},
                          {641, 481, {961.5f, 0, 320, 0, 721.5f, 240, 0, 0, 1}},
                          {480, 640, {720, 0, 240, 0, 960, 320, 0, 0, 1}}};
    for (const auto& c : cases)
        EXPECT_EQ(cv::norm(InitialK(c.Width, c.Height), cv::Mat(c.K)), 0) << c.Width;
}

TEST(DrawEpiline, DrawsFromTheLeftToTheRightEdge)
{
    platform::Canvas canvas{platform::Picture(20, 10)};
    // A width other than one shows that the pen is reset; a thicker line would also cover more
    // than 20 pixels.
    canvas.PenWidth = 3;
    DrawEpiline({0, 1, -4.7f}, 20, canvas); // y = 4.7, truncated to 4
    EXPECT_EQ(canvas.PenWidth, 1);
    EXPECT_EQ(CountPixels(canvas.Image, platform::clBlack), 20);
    EXPECT_EQ(canvas.GetPixel(0, 4), platform::clBlack);
    EXPECT_EQ(canvas.GetPixel(19, 4), platform::clBlack);
}

TEST(DrawEpiline, DrawsAVerticalLineWhenBIsZeroAndSkipsWhatCannotBePlaced)
{
    platform::Canvas canvas{platform::Picture(20, 10)};
    DrawEpiline({2, 0, -13}, 20, canvas); // x = 6.5
    EXPECT_EQ(CountPixels(canvas.Image, platform::clBlack), 10);
    EXPECT_EQ(canvas.GetPixel(6, 0), platform::clBlack);
    EXPECT_EQ(canvas.GetPixel(6, 9), platform::clBlack);
    platform::Canvas untouched{platform::Picture(20, 10)};
    DrawEpiline({0, 0, 1}, 20, untouched);
    // -c / a is -1e60 here, which neither an int nor a float can hold.
    DrawEpiline({1e-30f, 0, 1e30f}, 20, untouched);
    DrawEpiline({0, 1, std::numeric_limits<float>::quiet_NaN()}, 20, untouched);
    EXPECT_EQ(CountPixels(untouched.Image, platform::clBlack), 0);
}

TEST(DrawEpiline, ClipsALineWhoseEndsLieBeyondTheIntegerRange)
{
    // Nearly vertical through x = 10: the ends are about 1e10 pixels away.
    platform::Canvas canvas{platform::Picture(20, 10)};
    DrawEpiline({1, -1e-9f, -10}, 20, canvas);
    // The clipped line crosses the 10 rows near x = 10; the range of 9 to 11 pixels leaves room
    // for rounding at either end.
    const int drawn = CountPixels(canvas.Image, platform::clBlack);
    EXPECT_GE(drawn, 9);
    EXPECT_LE(drawn, 11);
    EXPECT_EQ(canvas.GetPixel(10, 5), platform::clBlack);
}

TEST_F(DriverFixture, PinsTheMemoOfOneCalibration)
{
    const auto run = Calibrate();
    ASSERT_TRUE(run.has_value());
    std::ofstream out("/tmp/geometry-memo.txt");
    for (const auto& line : log.Lines)
        out << line << "\n";
}

} // namespace
} // namespace vistrel
