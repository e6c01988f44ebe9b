// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrationJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace vistrel
{
namespace
{

// A linear calibration of three views with numbers of every kind a float holds: negative, tiny,
// large.
cv::Mat InitialK()
{
    // 720 and 960 differ, so a pixel focal length scaled by the wrong axis would not match.
    return (cv::Mat_<float>(3, 3) << 720, 0, 240, 0, 960, 320, 0, 0, 1);
}

// Filled by hand, without running a calibration. The views get different numbers, so that a matrix
// taken from the wrong view shows: camera (0, 0) is 0.2, 1.2 and 2.2, pose (0, 3) is 0, 0.5 and 1.
struct Calibration
{
    GeometryState Geometry;
    CalibrationRun Run{cv::Mat::ones(9, 4, CV_32F), InitialK(), InitialK().inv()};
    Calibration()
    {
        Geometry.FundamentalMatrix =
            (cv::Mat_<float>(3, 3) << -1.8865719e-06f, 9.577279e-06f, 0.013841032f, -4.839004e-05f,
             5.583775e-06f, 0.32650965f, -0.0055118245f, -0.3200248f, -0.88924325f);
        Run.ErrorHistory = {100, 0.5780372f, 0.56004f};
        Run.FocalX = 0.20200908f, Run.FocalY = 0.21145043f;
        Run.EuclideanCameras = cv::Mat::zeros(9, 4, CV_32F);
        for (int v = 0; v < 3; ++v)
        {
            cv::Mat pose = cv::Mat::eye(4, 4, CV_32F);
            pose.at<float>(0, 3) = 0.5f * float(v);
            Run.Poses.push_back(pose);
            Run.EuclideanCameras.at<float>(3 * v, 0) = 0.2f + float(v);
            Run.EuclideanCameras.at<float>(3 * v + 2, 3) = -1e-7f * float(v);
        }
    }
};

// A JSON array of numbers, or of arrays of numbers row by row, as the floats they were written
// from.
std::vector<float> Floats(const QJsonValue& value)
{
    std::vector<float> floats;
    for (const auto& element : value.toArray())
        if (element.isArray())
            for (const auto& inner : element.toArray())
                floats.push_back(static_cast<float>(inner.toDouble()));
        else
            floats.push_back(static_cast<float>(element.toDouble()));
    return floats;
}

template <int Rows, int Cols> std::vector<float> Floats(const cv::Matx<double, Rows, Cols>& m)
{
    std::vector<float> floats;
    for (int k = 0; k < Rows * Cols; ++k)
        floats.push_back(static_cast<float>(m.val[k]));
    return floats;
}

QJsonObject Parsed(const std::string& text)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    // EXPECT lets the test go on after a parse error; the object returned is then empty.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

TEST(WriteJson, WritesTheLinearCalibration)
{
    const Calibration calibration;
    std::ostringstream out;
    WriteJson(out, calibration.Geometry, calibration.Run);
    const QJsonObject root = Parsed(out.str());
    const QJsonArray f = root["fundamentalMatrix"].toArray();
    ASSERT_EQ(f.size(), 3);
    EXPECT_EQ(static_cast<float>(f[2].toArray()[1].toDouble()),
              calibration.Geometry.FundamentalMatrix.at<float>(2, 1));
    EXPECT_EQ(static_cast<float>(f[0].toArray()[0].toDouble()), -1.8865719e-06f);
    const QJsonArray history = root["errorHistory"].toArray();
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[0].toDouble(), 100);
    EXPECT_EQ(static_cast<float>(history[2].toDouble()), 0.56004f);
    // Both entries of each pair: x and y differ, and so do their initial focal lengths.
    const QJsonObject focal = root["focalLengths"].toObject();
    EXPECT_EQ(Floats(focal["relative"]), (std::vector<float>{0.20200908f, 0.21145043f}));
    EXPECT_EQ(Floats(focal["pixels"]), (std::vector<float>{0.20200908f * 720, 0.21145043f * 960}));
    const QJsonArray views = root["views"].toArray();
    ASSERT_EQ(views.size(), 3);
    EXPECT_EQ(views[1].toObject()["camera"].toArray().size(), 3);
    // A float as the shortest text that reads back as the same float.
    EXPECT_EQ(
        static_cast<float>(views[1].toObject()["camera"].toArray()[0].toArray()[0].toDouble()),
        0.2f + 1.0f);
    EXPECT_EQ(
        static_cast<float>(views[2].toObject()["camera"].toArray()[2].toArray()[3].toDouble()),
        -2e-7f);
    EXPECT_EQ(views[2].toObject()["pose"].toArray().size(), 4);
    EXPECT_EQ(views[2].toObject()["pose"].toArray()[0].toArray()[3].toDouble(), 1);
    EXPECT_FALSE(root.contains("metricRefinement"));
    // A matrix a row a line, each view's matrices under one another.
    EXPECT_NE(out.str().find("  \"fundamentalMatrix\": [\n    [-1.8865719e-06, 9.577279e-06, "
                             "0.013841032],\n"),
              std::string::npos);
    EXPECT_NE(out.str().find("    ],\n     \"pose\": [\n      [1, 0, 0, 0.5],\n"),
              std::string::npos);
}

TEST(WriteJson, AddsTheRefinementWhenThereIsOne)
{
    const Calibration calibration;
    MetricReconstruction refined;
    // Every number of a view differs from the others, so a swapped pair or a transposed matrix
    // shows.
    refined.Focal = 1500.5;
    refined.Radial = -0.0625;
    refined.PrincipalPoint = {240, 320};
    refined.Rotations = {cv::Matx33d::eye(), cv::Matx33d(0, -1, 0, 1, 0, 0, 0, 0, 1),
                         cv::Matx33d(0.6, 0, -0.8, 0, 1, 0, 0.8, 0, 0.6)};
    refined.Translations = {cv::Vec3d(0, 0, 0), cv::Vec3d(-0.5, 0.25, 2), cv::Vec3d(-1, 0.5, 4)};
    refined.Tracks = {0, 3};
    refined.TrackCount = 4;
    refined.MeanReprojectionError = 0.25;
    refined.FocalSigma = 12.5;
    refined.FocalSigmaBelow = 10.5;
    refined.FocalSigmaAbove = 12.25;
    refined.FocalGiven = true;
    std::ostringstream out;
    WriteJson(out, calibration.Geometry, calibration.Run, &refined);
    const QJsonObject metric = Parsed(out.str())["metricRefinement"].toObject();
    EXPECT_EQ(metric["focalLength"].toDouble(), 1500.5);
    EXPECT_EQ(metric["inliers"].toInt(), 2);
    EXPECT_EQ(metric["correspondences"].toInt(), 4);
    EXPECT_EQ(metric["meanReprojectionError"].toDouble(), 0.25);
    EXPECT_EQ(metric["focalLengthSigma"].toDouble(), 12.5);
    EXPECT_EQ(metric["focalLengthSigmaBelow"].toDouble(), 10.5);
    EXPECT_EQ(metric["focalLengthSigmaAbove"].toDouble(), 12.25);
    // The two switches differ in each of the two documents, so a swap shows.
    EXPECT_TRUE(metric["focalLengthGiven"].toBool(false));
    EXPECT_FALSE(metric["focalLengthPoorlyDetermined"].toBool(true));
    EXPECT_EQ(metric["radialCoefficient"].toDouble(), -0.0625);
    EXPECT_EQ(Floats(metric["principalPoint"]), (std::vector<float>{240, 320}));
    const QJsonArray views = metric["views"].toArray();
    ASSERT_EQ(views.size(), 3);
    for (std::size_t v = 0; v < 3; ++v)
    {
        SCOPED_TRACE(v);
        const QJsonObject view = views[int(v)].toObject();
        EXPECT_EQ(Floats(view["K"]), (std::vector<float>{1500.5, 0, 240, 0, 1500.5, 320, 0, 0, 1}));
        EXPECT_EQ(Floats(view["R"]), Floats(refined.Rotations[v]));
        EXPECT_EQ(Floats(view["t"]), Floats(cv::Matx31d(refined.Translations[v])));
    }
    // A focal length the views do not determine has no number: null, still valid JSON.
    refined.FocalSigma = std::numeric_limits<double>::quiet_NaN();
    refined.FocalSigmaAbove = std::numeric_limits<double>::infinity();
    refined.FocalPoorlyDetermined = true;
    refined.FocalGiven = false;
    std::ostringstream undetermined;
    WriteJson(undetermined, calibration.Geometry, calibration.Run, &refined);
    const QJsonObject poor = Parsed(undetermined.str())["metricRefinement"].toObject();
    EXPECT_TRUE(poor["focalLengthSigma"].isNull());
    EXPECT_TRUE(poor["focalLengthSigmaAbove"].isNull());
    EXPECT_EQ(poor["focalLengthSigmaBelow"].toDouble(), 10.5);
    EXPECT_TRUE(poor["focalLengthPoorlyDetermined"].toBool());
    EXPECT_FALSE(poor["focalLengthGiven"].toBool(true));
}

TEST(WriteJson, EndsWithWhatMoreWritesInTheSameObject)
{
    const Calibration calibration;
    std::ostringstream out;
    // The callback closes only its own array; the last End in WriteJson closes the document's
    // object.
    WriteJson(out, calibration.Geometry, calibration.Run, nullptr,
              [](JsonWriter& json) { json.Key("last").Array().Number(1).End(); });
    const QJsonObject root = Parsed(out.str());
    EXPECT_EQ(root["last"].toArray()[0].toInt(), 1);
    EXPECT_EQ(root["views"].toArray().size(), 3);
    const std::string end = "  ],\n  \"last\": [1]\n}\n";
    // Guards the subtraction below: with a shorter text the unsigned position would wrap round and
    // substr would throw.
    ASSERT_GT(out.str().size(), end.size());
    EXPECT_EQ(out.str().substr(out.str().size() - end.size()), end);
}

} // namespace
} // namespace vistrel
