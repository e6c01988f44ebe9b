// SPDX-License-Identifier: BSD-3-Clause
#include "Correspondence.h"

#include "Corners.h"

#include "platform/FloatChecks.h"
#include "platform/PlatformError.h"
#include "testing/TestData.h"
#include "testing/TrackerTexture.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace vistrel
{
namespace
{

class RecordingLog : public platform::LogLines
{
public:
    void Add(const std::string& line) override { Lines.push_back(line); }
    std::vector<std::string> Lines;
};

FeatureParameters Texts(std::string quality, std::string distance, std::string count)
{
    return {{quality, distance, count}};
}

const FeatureParameters Defaults = Texts("1e-3", "10", "1000");

// k counts the files from 1 while the state's tables count images from 0: the corners of View(1)
// belong in CornerTable(0).
cv::Mat View(int k)
{
    return cv::imread(testdata::Samples("triplet-temple/view" + std::to_string(k) + ".bmp"),
                      cv::IMREAD_GRAYSCALE);
}

cv::Mat Texture()
{
    return test::TrackerTexture();
}

std::array<std::vector<cv::Point2f>, 8>
Tables(std::vector<cv::Point2f> a, std::vector<cv::Point2f> b, std::vector<cv::Point2f> c = {})
{
    std::array<std::vector<cv::Point2f>, 8> t;
    t[0] = std::move(a);
    t[1] = std::move(b);
    // The size comes from t[0] because a has already been moved from. Without a third table, zero
    // points of the same length take its place, so that entry i exists in all three tables when
    // the filter moves entries.
    t[2] = c.empty() ? std::vector<cv::Point2f>(t[0].size()) : std::move(c);
    return t;
}

// In the first case |dx| is 3.9, 0.1, 0 and 0, so the limit is 4 and entry 0 stays. In the second
// it is exactly 4, and 4 < 4 fails: entry 0 goes too, and entry 1 moves down into its slot.
TEST(FilterTracks, HorizontalLimitIsFourTimesTheMeanStrictly)
{
    // Means of |dx| and |dy| are 1 in both cases; entry 3 fails the vertical test.
    auto below = Tables({{10, 10}, {10, 10}, {10, 10}, {10, 10}},
                        {{13.9f, 10}, {10.1f, 10}, {10, 10}, {10, 14}});
    EXPECT_EQ(FilterTracks(below, 0, 1, 4), 3);
    EXPECT_EQ(below[1][0], cv::Point2f(13.9f, 10));

    auto at =
        Tables({{10, 10}, {10, 10}, {10, 10}, {10, 10}}, {{14, 10}, {10, 10}, {10, 10}, {10, 14}});
    EXPECT_EQ(FilterTracks(at, 0, 1, 4), 2);
    EXPECT_EQ(at[1][0], cv::Point2f(10, 10));
}

TEST(FilterTracks, VerticalLimitIsTheMeanItselfSoEqualDisplacementsAllFail)
{
    // Each |dy| is 3, so the mean is 3 as well and 3 < 3 fails for every entry.
    auto same = Tables({{1, 1}, {2, 2}, {3, 3}}, {{1, 4}, {2, 5}, {3, 6}});
    EXPECT_EQ(FilterTracks(same, 0, 1, 3), 0);
}

TEST(FilterTracks, KeptEntriesMoveDownInOrderInAllTablesTogether)
{
    // The pass compares tables 1 and 2; table 0 takes no part in the tests but has to follow, or
    // its entries would belong to other tracks.
    auto t =
        Tables({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}},
               {{1, 0.5f}, {2, 5}, {3, 0}, {4, 0.5f}, {5, 0.5f}});
    // |dx| is 1 everywhere; |dy| 0.5, 5, 0, 0.5, 0.5 with mean 1.3: entry 1 goes.
    ASSERT_EQ(FilterTracks(t, 1, 2, 5), 4);
    for (int k = 0; k < 3; ++k)
    {
        // Table 2 began with x one larger than the others, so without entry 1 it holds 1, 3, 4, 5
        // against their 0, 2, 3, 4.
        const float shift = k == 2 ? 1 : 0;
        EXPECT_EQ(t[k][0].x, 0 + shift) << k;
        EXPECT_EQ(t[k][1].x, 2 + shift) << k;
        EXPECT_EQ(t[k][2].x, 3 + shift) << k;
        EXPECT_EQ(t[k][3].x, 4 + shift) << k;
    }
}

TEST(FilterTracks, NoPointsIsAnInvalidOperation)
{
    auto t = Tables({{1, 1}}, {{1, 1}});
    try
    {
        // The count argument decides, not the table size: the tables hold one entry, but a count
        // of 0 leaves nothing to take a mean of.
        FilterTracks(t, 0, 1, 0);
        FAIL();
    }
    catch (const platform::PlatformError& e)
    {
        EXPECT_STREQ(e.what(), platform::InvalidOperationMessage);
    }
}

class FindCorrespondencesTest : public ::testing::Test
{
protected:
    void Load(cv::Mat left, cv::Mat middle, cv::Mat right)
    {
        state.LeftImage = std::move(left);
        middleFile = std::move(middle);
        state.RightImage = std::move(right);
    }
    void Run(int views = 3, const FeatureParameters& parameters = Defaults,
             CornerImages detected = CornerImages::All)
    {
        FindCorrespondences(
            state, state.LeftImage, state.RightImage, views, parameters, log,
            [this]
            {
                ++loads;
                if (!middleFile.empty())
                    state.MiddleImage = middleFile;
            },
            detected);
    }
    WorkbenchState state{1000};
    cv::Mat middleFile;
    RecordingLog log;
    int loads = 0;
};

// Every kept track passes both tests of its pass against that pass's means, every dropped one
// fails one, and entry i of the three tables is one corner of Image 1 followed through.
TEST_F(FindCorrespondencesTest, SampleTripletKeepsExactlyTheTracksThatPassBothFilters)
{
    Load(View(1), View(2), View(3));
    Run();
    ASSERT_EQ(log.Lines.size(), 2u);
    EXPECT_EQ(log.Lines[0], "Found corners in left image: 617 ");
    EXPECT_EQ(log.Lines[1],
              "Found correspondences: " + std::to_string(state.CorrespondenceCount) + " ");
    EXPECT_EQ(state.CorrespondenceCount, 365); // the provenance notes' count for these passes
    EXPECT_GT(state.CornerCount[1], 0);
    EXPECT_GT(state.CornerCount[2], 0);

    // Repeats the two tests without calling FilterTracks. Both means are taken over all points of
    // the pass before any is dropped, so a dropped track still counts towards the limits.
    const auto passes = [](const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b)
    {
        float sx = 0, sy = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            sx += std::fabs(a[i].x - b[i].x), sy += std::fabs(a[i].y - b[i].y);
        const float mx = sx / a.size(), my = sy / a.size();
        std::vector<bool> keep;
        for (std::size_t i = 0; i < a.size(); ++i)
            keep.push_back(std::fabs(a[i].x - b[i].x) < 4 * mx && std::fabs(a[i].y - b[i].y) < my);
        return keep;
    };
    const int p = state.CornerCount[0];
    // The run leaves Image 1's corner table as detected, which is why the first pass can be
    // tracked again from it.
    const std::vector<cv::Point2f> corners(state.Points[5].begin(), state.Points[5].begin() + p);
    const auto middle = TrackPoints(state.LeftImage, state.MiddleImage, corners, p);
    const auto keep1 = passes(corners, middle);
    std::vector<cv::Point2f> start, second;
    // start and second grow together, so index j names one track in both: its corner in Image 1
    // and its place in Image 2.
    for (int i = 0; i < p; ++i)
        if (keep1[i])
            start.push_back(corners[i]), second.push_back(middle[i]);
    // The second pass starts from the tracked places in Image 2, not from Image 2's own corners,
    // and its means cover only the survivors of the first.
    const auto right =
        TrackPoints(state.MiddleImage, state.RightImage, second, static_cast<int>(second.size()));
    const auto keep2 = passes(second, right);
    int f = 0;
    for (std::size_t j = 0; j < second.size(); ++j)
    {
        if (!keep2[j])
            continue;
        // Stops before comparing entries beyond the kept ones; the equality after the loop catches
        // the opposite case, a count larger than expected.
        ASSERT_LT(f, state.CorrespondenceCount);
        EXPECT_EQ(state.Points[0][f], start[j]);
        EXPECT_EQ(state.Points[1][f], second[j]);
        EXPECT_EQ(state.Points[2][f], right[j]);
        ++f;
    }
    EXPECT_EQ(f, state.CorrespondenceCount);
}

TEST_F(FindCorrespondencesTest, ReusesCornersAlreadyDetected)
{
    Load(View(1), View(2), View(3));
    // A count above 0 marks an image's corners as present, so they are not detected again.
    state.CornerCount = {3, 4, 5};
    state.Points[5][0] = {250, 300};
    state.Points[5][1] = {251, 320};
    state.Points[5][2] = {260, 340};
    Run();
    EXPECT_EQ(state.CornerCount, (std::array<int, 3>{3, 4, 5}));
    EXPECT_EQ(log.Lines.at(0), "Found corners in left image: 3 ");
    EXPECT_LE(state.CorrespondenceCount, 3);
}

// The images' corners are detected at the same time: each table and count as a detection of that
// image alone gives, whether all three or only some are missing.
TEST_F(FindCorrespondencesTest, DetectsEachMissingImagesCornersAsADetectionOfItAloneWould)
{
    const std::array<cv::Mat, 3> views{View(1), View(2), View(3)};
    std::array<std::vector<cv::Point2f>, 3> alone;
    std::array<int, 3> counts{};
    for (int k = 0; k < 3; ++k)
    {
        // The state's tables get the same length and the same (-1, -1) filling below, so comparing
        // whole tables also covers the entries past the count.
        alone[k].assign(1000, cv::Point2f(-1, -1));
        counts[k] = DetectCorners(views[k], alone[k], Defaults);
    }
    for (const std::array<int, 3> preset : {std::array<int, 3>{0, 0, 0}, {0, 7, 0}, {5, 0, 0}})
    {
        // Counts left by the previous round would pass for corners already detected, so each
        // preset needs a new state.
        state = WorkbenchState(1000);
        for (auto& table : state.Points)
            std::fill(table.begin(), table.end(), cv::Point2f(-1, -1));
        state.CornerCount = preset;
        Load(views[0], views[1], views[2]);
        try
        {
            Run(); // preset corners at (-1, -1) track nowhere: the first pass keeps none
        }
        catch (const platform::PlatformError& e)
        {
            EXPECT_STREQ(e.what(), platform::InvalidOperationMessage);
        }
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(state.CornerCount[k], preset[k] ? preset[k] : counts[k]) << k;
            if (preset[k] == 0)
                EXPECT_EQ(state.Points[CornerTable(k)], alone[k]) << k;
            else
                EXPECT_EQ(state.Points[CornerTable(k)][0], cv::Point2f(-1, -1)) << k;
        }
    }
}

// With Image 1's corners alone the tracks, the count and the log are those of every image's
// corners, and the other images' tables and counts stay as they were.
TEST_F(FindCorrespondencesTest, TrackedCornersAloneGiveTheSameTracksAndLeaveTheOtherTables)
{
    Load(View(1), View(2), View(3));
    Run();
    const WorkbenchState all = state;
    const std::vector<std::string> allLines = log.Lines;
    state = WorkbenchState(1000);
    for (auto& table : state.Points)
        std::fill(table.begin(), table.end(), cv::Point2f(-1, -1));
    log.Lines.clear();
    Load(View(1), View(2), View(3));
    Run(3, Defaults, CornerImages::Tracked);
    EXPECT_EQ(log.Lines, allLines);
    EXPECT_EQ(state.CorrespondenceCount, all.CorrespondenceCount);
    EXPECT_EQ(state.CornerCount, (std::array<int, 3>{all.CornerCount[0], 0, 0}));
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::equal(state.Points[MatchedTable(k)].begin(),
                               state.Points[MatchedTable(k)].begin() + all.CorrespondenceCount,
                               all.Points[MatchedTable(k)].begin()))
            << k;
    EXPECT_TRUE(std::equal(state.Points[CornerTable(0)].begin(),
                           state.Points[CornerTable(0)].begin() + all.CornerCount[0],
                           all.Points[CornerTable(0)].begin()));
    for (const int k : {1, 2})
        EXPECT_EQ(state.Points[CornerTable(k)][0], cv::Point2f(-1, -1)) << k;
}

// A detection that fails (Image 2 not grey) raises its error after Image 1's corners are in
// place, leaves Image 3's table as it was and writes no line.
TEST_F(FindCorrespondencesTest, AFailingDetectionKeepsTheEarlierImagesCornersOnly)
{
    const cv::Mat grey = View(1);
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    Load(grey, colour, View(3));
    // No corner lies at a negative position, so (-1, -1) marks an entry that no detection has
    // written.
    for (auto& table : state.Points)
        std::fill(table.begin(), table.end(), cv::Point2f(-1, -1));
    try
    {
        Run();
        FAIL();
    }
    catch (const platform::PlatformError& e)
    {
        EXPECT_STREQ(e.what(), "Corner detection needs a loaded grey image");
    }
    EXPECT_EQ(state.CornerCount[0], 617);
    EXPECT_NE(state.Points[CornerTable(0)][0], cv::Point2f(-1, -1));
    EXPECT_EQ(state.CornerCount[1], 0);
    EXPECT_EQ(state.CornerCount[2], 0);
    EXPECT_EQ(state.Points[CornerTable(2)][0], cv::Point2f(-1, -1));
    EXPECT_TRUE(log.Lines.empty());
}

// A corner tracked between equal images stays in place, so displacements and means are 0 and 0 < 0
// fails: the first pass keeps nothing, and the second has no points to work on.
TEST_F(FindCorrespondencesTest, EqualFirstImagesStopInTheSecondPassWithoutAResultLine)
{
    const cv::Mat texture = Texture();
    Load(texture, texture, texture);
    try
    {
        Run();
        FAIL();
    }
    catch (const platform::PlatformError& e)
    {
        EXPECT_STREQ(e.what(), platform::InvalidOperationMessage);
    }
    EXPECT_GT(state.CornerCount[0], 0);
    EXPECT_EQ(state.CorrespondenceCount, 0);
    ASSERT_EQ(log.Lines.size(), 1u);
    // rfind from position 0 tests for a prefix, leaving the number of corners open.
    EXPECT_EQ(log.Lines[0].rfind("Found corners in left image: ", 0), 0u);
}

TEST_F(FindCorrespondencesTest, NoCornersInImage1StopsInTheFirstPass)
{
    const cv::Mat flat(100, 100, CV_8UC1, cv::Scalar(7));
    Load(flat, flat, flat);
    // An old result must not outlive a run that fails in its first pass, so the 12 has to be back
    // at 0 when the error arrives.
    state.CorrespondenceCount = 12;
    EXPECT_THROW(Run(), platform::PlatformError);
    EXPECT_EQ(state.CorrespondenceCount, 0);
    EXPECT_EQ(log.Lines, std::vector<std::string>{"Found corners in left image: 0 "});
}

TEST_F(FindCorrespondencesTest, MissingOrMismatchedImagesRefuseWithOneLineAndChangeNothing)
{
    struct Case
    {
        cv::Mat left, middle, right;
    };
    const cv::Mat image = Texture();
    const Case cases[] = {
        {image, cv::Mat(), image},
        {cv::Mat(), image, image},
        {image, image, cv::Mat()},
        {image, image, image(cv::Rect(0, 0, 100, 100)).clone()},
    };
    for (const Case& c : cases)
    {
        state = WorkbenchState(1000);
        log.Lines.clear();
        Load(c.left, c.middle, c.right);
        // Unlike a run that finds no corners, a refusal leaves the earlier result alone, so the 9
        // has to survive.
        state.CorrespondenceCount = 9;
        Run();
        EXPECT_EQ(log.Lines.size(), 1u);
        EXPECT_EQ(state.CorrespondenceCount, 9);
        EXPECT_EQ(state.CornerCount, (std::array<int, 3>{0, 0, 0}));
    }
}

TEST_F(FindCorrespondencesTest, LoadsImage2OnlyForThreeViewsAndAfterReadingTheCount)
{
    const cv::Mat image = Texture();
    // Without a middle image, the runs that get past the parameters end in a refusal, not an
    // error, and only the number of loads matters.
    Load(image, cv::Mat(), image);
    Run(2);
    EXPECT_EQ(loads, 0);
    // The count text is not a number, and the run ends on it before the callback is reached.
    EXPECT_THROW(Run(3, Texts("1e-3", "10", "many")), platform::PlatformError);
    EXPECT_EQ(loads, 0);
    Run(3);
    EXPECT_EQ(loads, 1);
}

} // namespace
} // namespace vistrel
