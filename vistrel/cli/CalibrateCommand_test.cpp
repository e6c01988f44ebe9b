#include "CalibrateCommand.h"

#include "platform/PlatformError.h"
#include "testing/TestData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vistrel
{
namespace
{

struct RecordingLog : platform::LogLines
{
    std::vector<std::string> Lines;
    void Add(const std::string& line) override { Lines.push_back(line); }
};

std::string ErrorOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const platform::PlatformError& error)
    {
        return error.what();
    }
    return "";
}

TEST(ParseCalibrateArguments, TakesThreePicturesAndTheOptionsInAnyOrder)
{
    const auto defaults = ParseCalibrateArguments({"a.png", "b.png", "c.png"});
    EXPECT_EQ(defaults.Images, (std::array<std::string, 3>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(defaults.Quality, "1e-3");
    EXPECT_EQ(defaults.MinDistance, "10");
    EXPECT_EQ(defaults.MaxPoints, "1000");
    EXPECT_TRUE(defaults.PlyFile.empty());
    const auto given =
        ParseCalibrateArguments({"--ply", "out.ply", "a", "--quality", "0.01", "b",
                                 "--min-distance", "5", "c", "--max-points", "300", "--json", "j"});
    EXPECT_EQ(given.Images[2], "c");
    EXPECT_EQ(given.Quality, "0.01");
    EXPECT_EQ(given.MinDistance, "5");
    EXPECT_EQ(given.MaxPoints, "300");
    EXPECT_EQ(given.PlyFile, "out.ply");
    EXPECT_EQ(given.JsonFile, "j");
}

TEST(ParseCalibrateArguments, RefusesWhatItCannotUse)
{
    const std::vector<std::vector<std::string>> wrong = {{},
                                                         {"a", "b"},
                                                         {"a", "b", "c", "d"},
                                                         {"a", "b", "c", "--size", "3"},
                                                         {"a", "b", "c", "--ply"}};
    for (const auto& arguments : wrong)
        EXPECT_NE(ErrorOf([&] { ParseCalibrateArguments(arguments); }).find("usage:"),
                  std::string::npos)
            << arguments.size();
}

TEST(LoadGreyPicture, ReadsAnyFormatAsGreyAndRefusesWhatItCannotRead)
{
    const auto path = (std::filesystem::temp_directory_path() / "geometry-cli-test.png").string();
    cv::Mat colour(6, 8, CV_8UC3, cv::Scalar(10, 200, 30));
    ASSERT_TRUE(cv::imwrite(path, colour));
    const cv::Mat grey = LoadGreyPicture(path);
    EXPECT_EQ(grey.type(), CV_8U);
    EXPECT_EQ(grey.size(), cv::Size(8, 6));
    std::filesystem::remove(path);
    EXPECT_EQ(ErrorOf([&] { LoadGreyPicture(path); }), "cannot read the picture " + path);
}

TEST(WritePly, WritesAPointCloudAPlyReaderParses)
{
    cv::Mat points = cv::Mat::ones(4, 5, CV_32F);
    points.at<float>(0, 1) = -2.5f;
    points.at<float>(2, 2) = 1e-7f;
    std::ostringstream out;
    WritePly(out, points, 3);
    std::istringstream in(out.str());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "ply");
    std::getline(in, line);
    EXPECT_EQ(line, "format ascii 1.0");
    int vertices = -1;
    int properties = 0;
    while (std::getline(in, line) && line != "end_header")
    {
        std::istringstream words(line);
        std::string word, kind, name;
        words >> word;
        if (word == "element")
        {
            words >> kind >> vertices;
            EXPECT_EQ(kind, "vertex");
        }
        if (word == "property")
            ++properties;
    }
    ASSERT_EQ(vertices, 3);
    EXPECT_EQ(properties, 3);
    for (int k = 0; k < vertices; ++k)
        for (int i = 0; i < 3; ++i)
        {
            float value = 0;
            ASSERT_TRUE(in >> value);
            EXPECT_EQ(value, points.at<float>(i, k));
        }
    EXPECT_FALSE(in >> line);
}

TEST(WriteFileAtomically, LeavesNothingBehindWhenWritingFails)
{
    const auto dir = std::filesystem::temp_directory_path() / "geometry-cli-atomic";
    std::filesystem::create_directories(dir);
    const auto path = (dir / "out.txt").string();
    EXPECT_THROW(WriteFileAtomically(path,
                                     [](std::ostream& out)
                                     {
                                         out << "half";
                                         throw platform::PlatformError("Floating point overflow");
                                     }),
                 platform::PlatformError);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    WriteFileAtomically(path, [](std::ostream& out) { out << "whole\n"; });
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "whole");
    EXPECT_EQ(ErrorOf([&] { WriteFileAtomically((dir / "no/such/dir").string(), [](auto&) {}); }),
              "cannot write " + (dir / "no/such/dir").string());
    std::filesystem::remove_all(dir);
}

// One calibration of the shipped triplet through the real correspondence step, shared by the
// tests below (it takes a moment).
struct TempleCalibration
{
    GeometryState Geometry;
    RecordingLog Log;
    std::optional<CalibrationRun> Run;

    TempleCalibration()
    {
        CalibrateOptions options;
        options.Images = {testdata::Samples("triplet-temple/view1.bmp"),
                          testdata::Samples("triplet-temple/view2.bmp"),
                          testdata::Samples("triplet-temple/view3.bmp")};
        Run = CalibratePictures(options, Geometry, Log);
    }

    static const TempleCalibration& Get()
    {
        static const TempleCalibration calibration;
        return calibration;
    }
};

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The values of a matrix line (tab-terminated) or of the blank-separated F line; nothing for a
// title.
std::vector<double> Values(const std::string& line)
{
    std::vector<double> values;
    if (line.empty() || (line.back() != '\t' && line.front() != ' '))
        return values;
    std::istringstream in(line);
    for (double value; in >> value;)
        values.push_back(value);
    return values;
}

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

TEST(TempleCalibration, WritesJsonWithTheRecordOfTheRun)
{
    const auto& calibration = TempleCalibration::Get();
    ASSERT_TRUE(calibration.Run.has_value());
    std::ostringstream out;
    WriteJson(out, calibration.Geometry, *calibration.Run);
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(out.str()), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = document.object();
    const QJsonArray f = root["fundamentalMatrix"].toArray();
    ASSERT_EQ(f.size(), 3);
    EXPECT_FLOAT_EQ(static_cast<float>(f[2].toArray()[1].toDouble()),
                    calibration.Geometry.FundamentalMatrix.at<float>(2, 1));
    const QJsonArray history = root["errorHistory"].toArray();
    EXPECT_EQ(history.size(), static_cast<int>(calibration.Run->ErrorHistory.size()));
    EXPECT_EQ(history[0].toDouble(), 100);
    const QJsonObject focal = root["focalLengths"].toObject();
    EXPECT_FLOAT_EQ(static_cast<float>(focal["relative"].toArray()[0].toDouble()),
                    calibration.Run->FocalX);
    const QJsonArray views = root["views"].toArray();
    ASSERT_EQ(views.size(), 3);
    EXPECT_EQ(views[1].toObject()["camera"].toArray().size(), 3);
    EXPECT_EQ(views[2].toObject()["pose"].toArray().size(), 4);
}

int RunProgram(const std::string& arguments)
{
    const std::string command = std::string(VISTREL_CALIBRATE_PROGRAM) + " " + arguments +
                                " >/dev/null 2>" + testing::TempDir() + "/geometry-cli-stderr";
    return std::system(command.c_str());
}

TEST(VistrelCalibrateProgram, ReportsAFailureOnStandardErrorAndWritesNoFile)
{
    const std::string ply = testing::TempDir() + "/geometry-cli-failed.ply";
    std::filesystem::remove(ply);
    EXPECT_NE(RunProgram("/no/such/one.png b c --ply " + ply), 0);
    const auto errors = ReadLines(testing::TempDir() + "/geometry-cli-stderr");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "vistrel-calibrate: cannot read the picture /no/such/one.png");
    EXPECT_FALSE(std::filesystem::exists(ply));
    EXPECT_NE(RunProgram(""), 0);
    EXPECT_EQ(ReadLines(testing::TempDir() + "/geometry-cli-stderr")[0].rfind(
                  "vistrel-calibrate: usage:", 0),
              0u);
}

TEST(VistrelCalibrateProgram, WritesTheRequestedFilesAfterACalibration)
{
    const std::string dir = testing::TempDir() + "/geometry-cli-files";
    std::filesystem::create_directories(dir);
    const std::string pictures = testdata::Samples("triplet-temple/view1.bmp") + " " +
                                 testdata::Samples("triplet-temple/view2.bmp") + " " +
                                 testdata::Samples("triplet-temple/view3.bmp");
    ASSERT_EQ(RunProgram(pictures + " --ply " + dir + "/points.ply --json " + dir + "/run.json"),
              0);
    const auto ply = ReadLines(dir + "/points.ply");
    ASSERT_GT(ply.size(), 8u);
    EXPECT_EQ(ply[0], "ply");
    EXPECT_TRUE(std::filesystem::exists(dir + "/run.json"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              2);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vistrel

namespace vistrel
{
namespace
{

TEST(ParseCalibrateArguments, TakesTheRefinementAndItsLinearPly)
{
    const auto options = ParseCalibrateArguments(
        {"a", "b", "c", "--refine", "--ply-linear", "l.ply", "--ply", "r.ply"});
    EXPECT_TRUE(options.Refine);
    EXPECT_EQ(options.PlyLinearFile, "l.ply");
    EXPECT_EQ(options.PlyFile, "r.ply");
    EXPECT_FALSE(ParseCalibrateArguments({"a", "b", "c"}).Refine);
    EXPECT_THROW(ParseCalibrateArguments({"a", "b", "c", "--ply-linear", "l.ply"}),
                 platform::PlatformError);
}

TEST(WriteJson, AddsTheRefinementWhenThereIsOne)
{
    const auto& calibration = TempleCalibration::Get();
    ASSERT_TRUE(calibration.Run.has_value());
    MetricReconstruction refined;
    refined.Focal = 1500.5;
    refined.PrincipalPoint = {240, 320};
    refined.Rotations.fill(cv::Matx33d::eye());
    refined.Translations = {cv::Vec3d(0, 0, 0), cv::Vec3d(-0.5, 0, 0), cv::Vec3d(-1, 0, 0)};
    refined.Tracks = {0, 3};
    refined.TrackCount = 4;
    refined.MeanReprojectionError = 0.25;
    std::ostringstream out;
    WriteJson(out, calibration.Geometry, *calibration.Run, &refined);
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(out.str()), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject metric = document.object()["metricRefinement"].toObject();
    EXPECT_EQ(metric["focalLength"].toDouble(), 1500.5);
    EXPECT_EQ(metric["inliers"].toInt(), 2);
    EXPECT_EQ(metric["meanReprojectionError"].toDouble(), 0.25);
    const QJsonArray views = metric["views"].toArray();
    ASSERT_EQ(views.size(), 3);
    EXPECT_EQ(views[2].toObject()["t"].toArray()[0].toDouble(), -1);
    EXPECT_EQ(views[1].toObject()["K"].toArray()[0].toArray()[0].toDouble(), 1500.5);
    std::ostringstream plain;
    WriteJson(plain, calibration.Geometry, *calibration.Run);
    EXPECT_EQ(plain.str().find("metricRefinement"), std::string::npos);
}

} // namespace
} // namespace vistrel
