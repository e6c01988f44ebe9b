// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrateCommand.h"
#include "CalibrateTesting.h"

#include <gtest/gtest.h>

namespace vistrel
{
namespace
{

using namespace calibratetest;

TEST(TempleCalibration, FollowsTheTableOfMemoLines)
{
    const auto& lines = TempleCalibration::Get().Log.Lines;
    ASSERT_TRUE(TempleCalibration::Get().Run.has_value());
    struct Block
    {
        std::string Title; // empty: no title line
        int Rows, Columns;
    };
    const std::vector<Block> table = {{"", 3, 3},
                                      {"", 3, 3},
                                      {"", 2, 0}, // the two lines of the correspondence step
                                      {"", 3, 3},
                                      {"", 3, 3},
                                      {"rotation matrixs ", 9, 3},
                                      {"transition vectors ", 3, 3},
                                      {"PP1", 3, 4},
                                      {"PP2", 3, 4},
                                      {"P1 ", 3, 4},
                                      {"P2 ", 3, 4},
                                      {"matrix D", 4, 5},
                                      {"matrix omega", 4, 4},
                                      {"omega ", 4, 4},
                                      {"t ", 3, 3},
                                      {"Hp ", 4, 4},
                                      {"inverse Hp ", 4, 4},
                                      {"Perspective projection ", 9, 4},
                                      {"Euclidean projection ", 9, 4},
                                      {"Euclidean projection 0", 4, 4},
                                      {"Euclidean projection 1", 4, 4},
                                      {"Euclidean projection 2", 4, 4}};
    std::size_t at = 0;
    for (const auto& block : table)
    {
        if (!block.Title.empty())
        {
            ASSERT_LT(at, lines.size());
            EXPECT_EQ(lines[at++], block.Title);
        }
        for (int r = 0; r < block.Rows; ++r, ++at)
        {
            ASSERT_LT(at, lines.size());
            if (block.Columns > 0)
            {
                EXPECT_EQ(Values(lines[at]).size(), static_cast<std::size_t>(block.Columns))
                    << "line " << at << ": " << lines[at];
            }
        }
    }
    EXPECT_EQ(at, lines.size());
    EXPECT_EQ(lines[7], "Found correspondences: " +
                            std::to_string(TempleCalibration::Get().Run->PointCount) + " ");
}

TEST(TempleCalibration, AgreesWithTheIndependentReference)
{
    const auto& lines = TempleCalibration::Get().Log.Lines;
    const auto reference = ReadLines(testdata::Samples("triplet-temple/reference-calibration.log"));
    ASSERT_EQ(lines.size(), reference.size());
    // From the self-calibration on, the values rest on the refinement loop's last step and on
    // null vectors of nearly singular matrices: rounding that differs with OpenCV's code path
    // (the CPU's vector unit, memory alignment) moves them by a few units of the third decimal.
    const auto selfCalibration = std::find(reference.begin(), reference.end(), "matrix D");
    ASSERT_NE(selfCalibration, reference.end());
    const auto loose = static_cast<std::size_t>(selfCalibration - reference.begin());
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const double relative = i < loose ? 0.0001 : 0.0005;
        if (lines[i].rfind("Found corners in ", 0) == 0)
        {
            // The label of the corner line is the correspondence step's own; the count is not.
            EXPECT_EQ(lines[i].substr(lines[i].find(':')),
                      reference[i].substr(reference[i].find(':')));
            continue;
        }
        const auto ours = Values(lines[i]);
        const auto theirs = Values(reference[i]);
        if (theirs.empty())
        {
            EXPECT_EQ(lines[i], reference[i]) << "line " << i;
            continue;
        }
        ASSERT_EQ(ours.size(), theirs.size()) << "line " << i;
        for (std::size_t j = 0; j < ours.size(); ++j)
            EXPECT_LE(std::fabs(ours[j] - theirs[j]), 0.0005 + relative * std::fabs(theirs[j]))
                << "line " << i << ": " << lines[i] << " against " << reference[i];
    }
}

TEST(TempleCalibration, AddsTheRunsRecordAsTheJsonsLastKeysLeavingTheRestAsItWas)
{
    const auto& calibration = TempleCalibration::Get();
    ASSERT_TRUE(calibration.Run.has_value());
    CalibrateOptions options;
    options.Images = {"a.bmp", "b.bmp", "c.bmp"};
    const RunRecord record{"vistrel-calibrate", "1.2", options, {640, 480}, {"1", "2", "3"}};
    std::ostringstream plain, recorded, alone;
    WriteJson(plain, calibration.Geometry, *calibration.Run);
    WriteJson(recorded, calibration.Geometry, *calibration.Run, nullptr,
              [&](JsonWriter& json) { WriteRunRecord(json, record); });
    JsonWriter json(alone);
    WriteRunRecord(json.Object(JsonWriter::Layout::Lines), record);
    json.End();
    // The record's members follow the calibration's in the same object, as they are alone.
    const std::string end = "\n}\n";
    ASSERT_EQ(plain.str().substr(plain.str().size() - end.size()), end);
    ASSERT_EQ(alone.str().substr(0, 2), "{\n");
    EXPECT_EQ(recorded.str(),
              plain.str().substr(0, plain.str().size() - end.size()) + "," + alone.str().substr(1));
    QJsonParseError error;
    const auto document =
        QJsonDocument::fromJson(QByteArray::fromStdString(recorded.str()), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(document.object()["inputs"].toArray()[2].toObject()["name"].toString(), "c.bmp");
    EXPECT_TRUE(document.object()["options"].toObject()["focal"].isNull());
}

TEST(SummaryLine, GivesTheRefinedOrTheLinearResult)
{
    const cv::Mat k = (cv::Mat_<float>(3, 3) << 720, 0, 240, 0, 960, 320, 0, 0, 1);
    CalibrationRun run(cv::Mat::ones(9, 365, CV_32F), k, k.inv());
    run.FocalX = 2.125f, run.FocalY = 1.5f;
    run.ErrorHistory = {100, 0.58f, 0.5601f};
    MetricReconstruction refined;
    refined.Focal = 1511.06;
    refined.Tracks = {0, 3, 7};
    refined.TrackCount = 557;
    refined.MeanReprojectionError = 0.14249;
    refined.FocalSigma = 281.04;
    MetricReconstruction undetermined = refined, given = refined;
    undetermined.FocalSigma = std::numeric_limits<double>::quiet_NaN();
    given.FocalGiven = true;
    CalibrationRun unrefined = run;
    unrefined.ErrorHistory = {100};
    const struct
    {
        const CalibrationRun& Run;
        const MetricReconstruction* Refined;
        std::string Line;
    } cases[] = {
        {run, &refined,
         "refined: focal 1511.1 px (sigma 281.0), 3 of 557 tracks, mean error 0.142 px"},
        {run, &undetermined,
         "refined: focal 1511.1 px (sigma unknown), 3 of 557 tracks, mean error 0.142 px"},
        {run, &given, "refined: focal 1511.1 px (given), 3 of 557 tracks, mean error 0.142 px"},
        {run, nullptr, "linear: focal 1530.0 x 1440.0 px, 365 points, mean error 0.560 px"},
        {unrefined, nullptr, "linear: focal 1530.0 x 1440.0 px, 365 points, mean error nan px"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SummaryLine(c.Run, c.Refined), c.Line);
}

TEST(LinearMisfit, RefusesAMeanErrorPastTheTrackersWindow)
{
    const cv::Mat k = cv::Mat::eye(3, 3, CV_32F);
    CalibrationRun run(cv::Mat::ones(9, 8, CV_32F), k, k);
    const struct
    {
        std::vector<float> History;
        bool Refused;
    } cases[] = {
        {{100}, false}, // no refinement step: nothing to judge
        {{100, 0.56f}, false}, {{100, 21}, false}, {{100, 21.06f}, true}, {{100, 304.3f}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.History));
        run.ErrorHistory = c.History;
        const auto why = LinearMisfit(run);
        ASSERT_EQ(why.has_value(), c.Refused);
        if (why)
        {
            EXPECT_EQ(*why, "the calibration does not fit the pictures: its mean error is " +
                                std::string(c.History.back() > 300 ? "304.3" : "21.1") +
                                " px, more than the tracker's 21-pixel window, so the matched "
                                "corners are not of one scene seen from three places (is one "
                                "picture of another scene, or noise?)");
        }
    }
}

TEST(CorrespondenceFailure, SaysWhatKeptTheMatchesFromTheCalibration)
{
    CalibrateOptions options;
    options.Images = {"a.png", "b.png", "c.png"};
    options.MinDistance = "799";
    cv::Mat one(40, 40, CV_8U), other(40, 40, CV_8U);
    cv::randu(one, 0, 256);
    cv::randu(other, 0, 256);
    const struct
    {
        int Corners, Correspondences;
        std::array<cv::Mat, 3> Pictures;
        std::string Why; // empty: not the correspondence step's failure
    } cases[] = {
        {500, 8, {one, one, one}, ""},
        {0,
         0,
         {one, other, one},
         "IMAGE1 a.png shows no corner to follow (it is of one grey "
         "level, or nearly)"},
        {1,
         0,
         {one, other, one},
         "only 1 corner found in IMAGE1 a.png, and the calibration needs 8: give a smaller "
         "--min-distance (now 799) or --quality (now 1e-3)"},
        {7,
         0,
         {one, other, one},
         "only 7 corners found in IMAGE1 a.png, and the calibration needs 8: give a smaller "
         "--min-distance (now 799) or --quality (now 1e-3)"},
        {8,
         7,
         {one, other, other},
         "IMAGE2 b.png and IMAGE3 c.png are the same picture: the three views must be taken "
         "from different places"},
        {8,
         0,
         {one, other, one.clone()},
         "IMAGE1 a.png and IMAGE3 c.png are the same picture: the three views must be taken "
         "from different places"},
        {8,
         0,
         {one, other, 255 - one},
         "no corner of IMAGE1 could be followed through IMAGE2 into IMAGE3: the pictures do not "
         "show one scene from nearby places"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Why);
        WorkbenchState workbench(1000);
        workbench.CornerCount = {c.Corners, 500, 500};
        workbench.CorrespondenceCount = c.Correspondences;
        EXPECT_EQ(CorrespondenceFailure(workbench, c.Pictures, options).value_or(""), c.Why);
    }
}

} // namespace
} // namespace vistrel
