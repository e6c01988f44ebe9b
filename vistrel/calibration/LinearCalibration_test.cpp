// SPDX-License-Identifier: BSD-3-Clause
#include "LinearCalibration.h"

#include "testing/GeometryTestSupport.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vistrel
{
namespace
{

// Counts exact matches of the stored pixel value, which is why the colour is converted once before
// the comparison.
int CountPixels(const platform::Picture& picture, platform::TColor color)
{
    const auto pixel = platform::PixelFromColor(color);
    return static_cast<int>(std::count(picture.Pixels.begin(), picture.Pixels.end(), pixel));
}

// One window's worth of state around the linear calibration: the workbench with two loaded images,
// the log, the chart and the two views, and a correspondence step that hands over fixed points.
struct LinearCalibrationTest : ::testing::Test
{
    test::SyntheticScene scene = test::MakeSyntheticScene();
    WorkbenchState workbench{1000};
    GeometryState geometry;
    test::RecordingLog log;
    test::RecordingSeries series;
    platform::Canvas leftView{platform::Picture(640, 480)};
    platform::Canvas rightView{platform::Picture(640, 480)};
    int correspondenceRuns = 0;
    // Reads the scene when it is called, not when it is built, so a test can swap or edit the
    // scene up to the call to Calibrate. Tests may also replace the whole function, for example by
    // one that throws.
    std::function<void()> correspondences = [this]
    {
        ++correspondenceRuns;
        for (std::size_t v = 0; v < 3; ++v)
            std::copy(scene.Pixels[v].begin(), scene.Pixels[v].end(), workbench.Points[v].begin());
        // Set along with the tables, because StartCalibration has just put the count to 0 and the
        // second half would refuse that.
        workbench.CorrespondenceCount = scene.Count();
    };

    LinearCalibrationTest()
    {
        // Only the size of these black images matters: it sets the initial guess and the width of
        // the epipolar lines, while the points come from the scene.
        workbench.LeftImage = cv::Mat(480, 640, CV_8U, cv::Scalar(0));
        workbench.RightImage = cv::Mat(480, 640, CV_8U, cv::Scalar(0));
        // Different pens make the views distinguishable, so lines that land on the wrong canvas
        // show up as pixels of the wrong colour.
        leftView.PenColor = platform::clRed;
        rightView.PenColor = platform::clBlue;
    }

    std::optional<CalibrationRun> Calibrate() { return Calibrate(workbench, correspondences); }

    // The two halves of the calibration around a correspondence step of the test's own.
    std::optional<CalibrationRun> Calibrate(WorkbenchState& state,
                                            const std::function<void()>& step)
    {
        const CalibrationOutputs outputs{log, &series, &leftView, &rightView};
        const auto guess = StartCalibration(state, outputs);
        if (!guess)
            return std::nullopt;
        step();
        return CalibrateFromCorrespondences(geometry, state, *guess, outputs);
    }

    // Compares with a newly built state instead of with zeros, so the check holds whatever values
    // the constructor gives. A norm of 0 for the difference means that the elements agree.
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
    // The odd size separates the two roundings: 1.5 * 641 stays 961.5, while 641 / 2 drops to 320.
    // The portrait size would reveal width and height being exchanged.
    const Case cases[] = {{640, 480, {960, 0, 320, 0, 720, 240, 0, 0, 1}},
                          {641, 481, {961.5f, 0, 320, 0, 721.5f, 240, 0, 0, 1}},
                          {480, 640, {720, 0, 240, 0, 960, 320, 0, 0, 1}}};
    for (const auto& c : cases)
        EXPECT_EQ(cv::norm(InitialK(c.Width, c.Height), cv::Mat(c.K)), 0) << c.Width;
}

// The memo of one calibration of the synthetic scene, line by line: titles with their trailing
// blanks, tab-terminated values, the blank-separated F before scaling, four-decimal numbers.
const std::vector<std::string> SyntheticMemo = {
    "960\t0\t320\t",
    "0\t720\t240\t",
    "0\t0\t1\t",
    "0.001\t0\t-0.3333\t",
    "0\t0.0014\t-0.3333\t",
    "0\t0\t1\t",
    " 0 0 0.0002 ",
    " 0 0 0.0116 ",
    " -0.0006 -0.0111 -0.4739 ",
    "0\t0\t0.0005\t",
    "0\t0\t0.0244\t",
    "-0.0013\t-0.0234\t-0.9994\t",
    "rotation matrixs ",
    "1\t0\t0\t",
    "0\t1\t0\t",
    "0\t0\t1\t",
    "0\t0\t0\t",
    "0\t0\t0\t",
    "0\t0\t0\t",
    "0\t-0.0002\t-0.0066\t",
    "-0.0013\t-0.0234\t-0.9994\t",
    "0\t0\t-0.0245\t",
    "transition vectors ",
    "0\t0\t1\t",
    "0\t0\t-0.0066\t",
    "0\t0\t0.0003\t",
    "PP1",
    "1\t0\t0\t0\t",
    "0\t1\t0\t0\t",
    "0\t0\t1\t0\t",
    "PP2",
    "0\t-0.0002\t-0.0066\t1\t",
    "-0.0013\t-0.0234\t-0.9994\t-0.0066\t",
    "0\t0\t-0.0245\t0.0003\t",
    "P1 ",
    "1\t0\t0\t0\t",
    "0\t1\t0\t0\t",
    "0\t0\t1\t0\t",
    "P2 ",
    "0.3092\t-0.0015\t-0.1158\t-0.0323\t",
    "-0.0587\t0.669\t-0.045\t-0.0053\t",
    "0.0037\t0.0295\t0.6603\t-0.0058\t",
    "matrix D",
    "-0.0192\t0.0002\t-0.0216\t0.0021\t0.0002\t",
    "0.0011\t-0.0019\t-0.0009\t-0.0206\t0.0002\t",
    "0.0195\t0.0003\t-0.0041\t-0.0033\t0\t",
    "-0.3554\t-0.0206\t0.0072\t0.007\t0.001\t",
    "matrix omega",
    "1.4399\t0\t0\t-15.8551\t",
    "0\t1.4399\t0\t0.1228\t",
    "0\t0\t1\t-0.56\t",
    "-15.8551\t0.1228\t-0.56\t174.9038\t",
    "omega ",
    "1.4399\t0\t0\t-15.8551\t",
    "0\t1.4399\t0\t0.1228\t",
    "0\t0\t1\t-0.56\t",
    "-15.8551\t0.1228\t-0.56\t174.9039\t",
    "t ",
    "1.4399\t0\t0\t",
    "0\t1.4399\t0\t",
    "0\t0\t1\t",
    "Hp ",
    "1.2\t0\t0\t0\t",
    "0\t1.2\t0\t0\t",
    "0\t0\t1\t0\t",
    "-13.2129\t0.1024\t-0.56\t1\t",
    "inverse Hp ",
    "0.8334\t0\t0\t0\t",
    "0\t0.8333\t0\t0\t",
    "0\t0\t1\t0\t",
    "11.011\t-0.0853\t0.56\t1\t",
    "Perspective projection ",
    "1\t0\t0\t0\t",
    "0\t1\t0\t0\t",
    "0\t0\t1\t0\t",
    "0.3092\t-0.0015\t-0.1158\t-0.0323\t",
    "-0.0587\t0.669\t-0.045\t-0.0053\t",
    "0.0037\t0.0295\t0.6603\t-0.0058\t",
    "0.0355\t0.0159\t-0.2201\t-0.0584\t",
    "0.0851\t0.6935\t0.0626\t0.0077\t",
    "-0.1058\t-0.0376\t0.6644\t-0.0215\t",
    "Euclidean projection ",
    "1.2\t0\t0\t0\t",
    "0\t1.2\t0\t0\t",
    "0\t0\t1\t0\t",
    "0.7973\t-0.0051\t-0.0978\t-0.0323\t",
    "0\t0.8022\t-0.042\t-0.0053\t",
    "0.0816\t0.0348\t0.6635\t-0.0058\t",
    "0.8136\t0.0131\t-0.1874\t-0.0584\t",
    "0\t0.833\t0.0582\t0.0077\t",
    "0.1565\t-0.0473\t0.6764\t-0.0215\t",
    "Euclidean projection 0",
    "1\t0\t0\t0\t",
    "0\t1\t0\t0\t",
    "0\t0\t1\t0\t",
    "0\t0\t0\t1\t",
    "Euclidean projection 1",
    "0.9925\t-0.0064\t-0.1217\t-0.0402\t",
    "0\t0.9986\t-0.0523\t-0.0066\t",
    "0.1219\t0.0519\t0.9912\t-0.0087\t",
    "0\t0\t0\t1\t",
    "Euclidean projection 2",
    "0.9744\t0.0157\t-0.2244\t-0.0699\t",
    "0\t0.9976\t0.0698\t0.0093\t",
    "0.2249\t-0.068\t0.972\t-0.0308\t",
    "0\t0\t0\t1\t",
};

// A number as the log writes it: an optional minus, digits, and at most four decimals.
bool IsLogNumber(const std::string& text)
{
    // Searching backwards from position 0 can match only there, so this tests for a leading minus
    // without scanning the text.
    const std::size_t i = text.rfind('-', 0) == 0 ? 1 : 0;
    const std::size_t digits = text.find_first_not_of("0123456789", i);
    // The first test rejects text without a digit up front, such as "PP1" or ".5"; the second
    // rejects an empty text and a lone "-", for which the search finds nothing and returns npos.
    if (digits == i || i == text.size())
        return false;
    if (digits == std::string::npos)
        return true;
    // For "-13.2129" the point is at index 3 of 8 characters, which leaves 4 decimals. A trailing
    // point leaves 0 and is refused.
    const std::size_t decimals = text.size() - digits - 1;
    return text[digits] == '.' && decimals >= 1 && decimals <= 4 &&
           text.find_first_not_of("0123456789", digits + 1) == std::string::npos;
}

// A line of the log against its expected text: the same tab-separated fields, the words exact,
// the numbers written in the log's format and within tolerance of the expected ones.
void ExpectLogLine(const std::string& actual, const std::string& expected, double tolerance,
                   std::size_t index)
{
    // Without a tolerance the whole text has to agree, tabs and trailing blanks included.
    if (tolerance == 0)
    {
        EXPECT_EQ(actual, expected) << "line " << index;
        return;
    }
    const auto fields = [](const std::string& line)
    {
        std::vector<std::string> out;
        std::size_t from = 0;
        // A line that ends in a tab yields an empty last field: "960\t0\t320\t" gives four fields.
        // A missing final tab therefore changes the field count and is noticed.
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            out.push_back(line.substr(from, tab - from));
        out.push_back(line.substr(from));
        return out;
    };
    const auto a = fields(actual);
    const auto e = fields(expected);
    // ASSERT_EQ leaves this function on a mismatch, so the loop cannot index past the shorter
    // list; the caller still goes on to its next line.
    ASSERT_EQ(a.size(), e.size()) << "line " << index << ": " << actual;
    for (std::size_t j = 0; j < a.size(); ++j)
    {
        // The expected field decides the kind of comparison, so a title has to match as text even
        // in the tolerant part.
        if (!IsLogNumber(e[j]))
        {
            EXPECT_EQ(a[j], e[j]) << "line " << index;
            continue;
        }
        // "-0" has the form of a number and is excluded separately: a small negative value that
        // rounds to zero has to be logged as "0".
        EXPECT_TRUE(IsLogNumber(a[j]) && a[j] != "-0") << "line " << index << ": " << a[j];
        // The allowance grows with the expected value: at 0.005, an expected 0 may be off by 0.005
        // and 174.9038 by about 0.88.
        EXPECT_NEAR(std::stod(a[j]), std::stod(e[j]), tolerance * (1 + std::fabs(std::stod(e[j]))))
            << "line " << index << ": " << actual << " against " << expected;
    }
}

TEST_F(LinearCalibrationTest, PinsTheMemoOfOneCalibration)
{
    ASSERT_TRUE(Calibrate().has_value());
    // Checked as a precondition, because the loop below uses the index of a log line for the
    // expected lines too.
    ASSERT_EQ(log.Lines.size(), SyntheticMemo.size());
    // Up to the refinement every line is exact. The self-calibration takes null vectors of a
    // nearly singular system, which rounding that differs with OpenCV's code path (the CPU's
    // vector unit, memory alignment) moves in the fourth decimal: there the numbers are compared
    // within a tolerance, the words and the layout still exactly.
    const auto omega = std::find(SyntheticMemo.begin(), SyntheticMemo.end(), "matrix omega");
    ASSERT_NE(omega, SyntheticMemo.end());
    const auto loose = static_cast<std::size_t>(omega - SyntheticMemo.begin());
    for (std::size_t i = 0; i < log.Lines.size(); ++i)
        ExpectLogLine(log.Lines[i], SyntheticMemo[i], i < loose ? 0.0 : 0.005, i);
    EXPECT_EQ(correspondenceRuns, 1);
}

TEST_F(LinearCalibrationTest, LeavesTheResultsInTheStateChartAndViews)
{
    const auto run = Calibrate();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(workbench.CorrespondenceCount, scene.Count());
    EXPECT_EQ(series.Title, "Euclidean Reconstruction");
    EXPECT_EQ(series.Points.size(), static_cast<std::size_t>(scene.Count()));
    // The stored matrix is the one scaled to unit norm, the second of the two versions of F in the
    // memo, not the unscaled one.
    EXPECT_NEAR(cv::norm(geometry.FundamentalMatrix), 1, 1e-6);
    // Views 0 and 2 are the pair from which F was estimated.
    EXPECT_LT(test::EpipolarResidual(geometry.FundamentalMatrix, scene, 0, 2), 0.01);
    // OpenCV's own inverse serves as the reference for the one computed by InvertLU.
    const cv::Mat kInverse = InitialK(640, 480).inv();
    EXPECT_LT(cv::norm(geometry.InitialKInverse, kInverse, cv::NORM_INF), 1e-9);
    for (int k = 0; k < scene.Count(); ++k)
        for (const cv::Mat* set :
             {&geometry.TwoViewPoints, &geometry.ThreeViewPoints, &geometry.EuclideanPoints})
            EXPECT_EQ(set->at<float>(3, k), 1);
    // One epipolar line per correspondence on each view, in the view's pen colour.
    EXPECT_GT(CountPixels(leftView.Image, platform::clRed), 640);
    // A single line covers at most 640 pixels of a 640 x 480 picture, one per step along its
    // longer direction, so a higher count needs more than one line.
    EXPECT_GT(CountPixels(rightView.Image, platform::clBlue), 640);
    EXPECT_EQ(CountPixels(leftView.Image, platform::clBlue), 0);
}

TEST_F(LinearCalibrationTest, ANewCalibrationWithFewerPointsKeepsTheHigherColumns)
{
    ASSERT_TRUE(Calibrate().has_value());
    // Column 39 lies beyond the 30 columns the second run fills, so its value can only come from
    // the first run.
    const float old = geometry.EuclideanPoints.at<float>(2, 39);
    scene = test::MakeSyntheticScene(30);
    ASSERT_TRUE(Calibrate().has_value());
    EXPECT_EQ(geometry.EuclideanPoints.at<float>(2, 39), old);
    // The series, unlike the point sets, is cleared by StartCalibration and holds the points of
    // the last run alone.
    EXPECT_EQ(series.Points.size(), 30u);
}

TEST_F(LinearCalibrationTest, RefusesWithoutImage1OrImage3AndChangesNothing)
{
    for (cv::Mat* image : {&workbench.LeftImage, &workbench.RightImage})
    {
        // Copying a cv::Mat shares its pixels, so this keeps the image alive while the member is
        // emptied and allows it to be put back for the next pass.
        const cv::Mat kept = *image;
        *image = cv::Mat();
        log.Lines.clear();
        // A count other than 0 is needed to tell a refusal that changes nothing from one that
        // resets the count first.
        workbench.CorrespondenceCount = 5;
        EXPECT_FALSE(Calibrate().has_value());
        EXPECT_EQ(log.Lines, (std::vector<std::string>{"Calibration needs Image 1 and Image 3"}));
        EXPECT_EQ(workbench.CorrespondenceCount, 5);
        EXPECT_EQ(correspondenceRuns, 0);
        EXPECT_EQ(series.Clears, 0);
        *image = kept;
    }
    EXPECT_TRUE(GeometryUntouched());
}

TEST_F(LinearCalibrationTest, RefusesFewerThanEightCorrespondences)
{
    scene = test::MakeSyntheticScene(7);
    EXPECT_FALSE(Calibrate().has_value());
    // Three lines for the guess, three for its inverse and one for the refusal, which comes only
    // in the second half.
    ASSERT_EQ(log.Lines.size(), 7u);
    EXPECT_EQ(log.Lines[6], "Calibration needs at least 8 correspondences, found 7");
    EXPECT_TRUE(GeometryUntouched());
    EXPECT_TRUE(series.Points.empty());
}

TEST_F(LinearCalibrationTest, RefusesMoreCorrespondencesThanThePointSetsHold)
{
    WorkbenchState large(1200);
    large.LeftImage = workbench.LeftImage;
    large.RightImage = workbench.RightImage;
    // Only the count is set: the refusal comes before the tables are read. The workbench is built
    // for 1200 points, so the limit met here is that of the point sets.
    const auto fill = [&] { large.CorrespondenceCount = 1001; };
    EXPECT_FALSE(Calibrate(large, fill).has_value());
    EXPECT_EQ(log.Lines.back(), "Calibration takes at most 1000 correspondences, found 1001");
    EXPECT_TRUE(GeometryUntouched());
}

TEST_F(LinearCalibrationTest, PointsOnOneVerticalLineEndTheRunWithTheDivisionError)
{
    // Gives every point of the first view the same x, while y and the other views keep their
    // values.
    for (auto& pixel : scene.Pixels[0])
        pixel.x = 200;
    // Caught by hand because the message is checked too. FAIL returns from the test, so the checks
    // after the handler run only when the expected exception type was thrown.
    try
    {
        Calibrate();
        FAIL() << "no error";
    }
    catch (const platform::PlatformError& error)
    {
        EXPECT_STREQ(error.what(), "Floating point division by zero");
    }
    EXPECT_EQ(log.Lines.size(), 6u); // the initial guess and its inverse only
    for (const auto& line : log.Lines)
        EXPECT_EQ(line.find("nan"), std::string::npos);
    EXPECT_TRUE(series.Points.empty());
    // The matrix is still zero, as the copy at the end of the calibration was not reached.
    EXPECT_EQ(cv::norm(geometry.FundamentalMatrix), 0);
}

TEST_F(LinearCalibrationTest, AnErrorInTheCorrespondenceStepEndsTheRunBeforeAnyGeometry)
{
    correspondences = [] { throw platform::PlatformError("Invalid floating point operation"); };
    EXPECT_THROW(Calibrate(), platform::PlatformError);
    // These six lines come from StartCalibration, which had finished before the step threw.
    EXPECT_EQ(log.Lines.size(), 6u);
    EXPECT_EQ(workbench.CorrespondenceCount, 0);
    EXPECT_TRUE(GeometryUntouched());
}

TEST_F(LinearCalibrationTest, OnRandomCorrespondencesEndsCleanlyWithoutNonNumbers)
{
    // Whatever the data, a run either completes or stops with a floating-point error; no
    // non-number reaches the log or the chart. Random tracks reproject more than 100 pixels
    // off, which counts as growth: exactly one refinement iteration runs.
    int beyondHundred = 0;
    // Fixed seeds make each run repeatable, and the seed in the failure messages tells which data
    // to replay.
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        cv::RNG random(seed);
        for (auto& view : scene.Pixels)
            for (auto& pixel : view)
                pixel = {random.uniform(0.f, 640.f), random.uniform(0.f, 480.f)};
        // Emptied for each seed, so a bad line is reported with the seed that produced it.
        log.Lines.clear();
        try
        {
            const auto run = Calibrate();
            // Using at() makes a completed run without an iteration fail the test: its
            // std::out_of_range is not a PlatformError and passes the handler below.
            if (run && run->ErrorHistory.at(1) > 100)
            {
                ++beyondHundred;
                EXPECT_EQ(run->ErrorHistory.size(), 2u) << seed;
            }
        }
        catch (const platform::PlatformError&)
        {
        }
        for (const auto& line : log.Lines)
        {
            EXPECT_EQ(line.find("nan"), std::string::npos) << seed << ": " << line;
            EXPECT_EQ(line.find("inf"), std::string::npos) << seed << ": " << line;
        }
        for (const auto& point : series.Points)
            EXPECT_TRUE(std::isfinite(point.X) && std::isfinite(point.Y) && std::isfinite(point.Z));
    }
    // Guards against a hollow pass: if no seed went beyond 100 pixels, the check of the history
    // length would not have run at all.
    EXPECT_GT(beyondHundred, 0);
}

} // namespace
} // namespace vistrel
