// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrateCommand.h"
#include "CalibrateTesting.h"

#include <gtest/gtest.h>

namespace vistrel
{
namespace
{

using namespace calibratetest;

// The same pixels give the same grey in every format: lossless PNG and TIFF copies of both shared
// triplets give their BMPs' log, byte for byte, and their summary line.
TEST(VistrelCalibrateProgram, GivesPngAndTiffCopiesOfATripletTheBmpsLog)
{
    const Folder folder("vistrel-calibrate-formats");
    for (const std::string triplet : {"triplet-temple", "triplet-fountain"})
    {
        std::map<std::string, std::vector<std::string>> pictures;
        for (const std::string view : {"view1", "view2", "view3"})
        {
            const std::string bmp = testdata::Samples(triplet + "/" + view + ".bmp");
            pictures["bmp"].push_back(bmp);
            const cv::Mat colour = cv::imread(bmp, cv::IMREAD_COLOR);
            for (const std::string format : {"png", "tif"})
            {
                const std::string copy = folder / (triplet + "-" + view + "." + format);
                ASSERT_TRUE(cv::imwrite(copy, colour));
                pictures[format].push_back(copy);
            }
        }
        std::map<std::string, ProgramRun> runs;
        for (const auto& [format, views] : pictures)
        {
            runs[format] = RunProgram(views, OutputTo(Quoted(folder / (format + ".log"))));
            ASSERT_EQ(runs[format].Status, 0) << triplet << " " << format;
        }
        const std::string log = testfolder::Read(folder / "bmp.log");
        ASSERT_GT(log.size(), 1000u);
        for (const std::string format : {"png", "tif"})
        {
            EXPECT_EQ(testfolder::Read(folder / (format + ".log")), log)
                << triplet << " " << format;
            EXPECT_EQ(runs[format].Errors, runs["bmp"].Errors) << triplet << " " << format;
        }
    }
}

TEST(VistrelCalibrateProgram, WritesTheRequestedFilesAfterACalibration)
{
    const Folder folder("vistrel-calibrate-files");
    const auto run = RunProgram(
        Concat(Temple(), {"--ply", folder / "points.ply", "--json", folder / "run.json"}));
    ASSERT_EQ(run.Status, 0);
    ExpectSummary(run, "linear: focal ");
    const auto ply = ReadLines(folder / "points.ply");
    ASSERT_GT(ply.size(), 8u);
    EXPECT_EQ(ply[0], "ply");
    EXPECT_EQ(ReadLines(folder / "run.json").at(0), "{");
    EXPECT_EQ(Snapshot(folder.Dir).size(), 2u);
}

TEST(VistrelCalibrateProgram, RecordsItsPicturesOptionsAndVersionInTheJsonTheSameEachRun)
{
    const Folder folder("vistrel-calibrate-record");
    const std::string json = folder / "run.json";
    const cv::Size size = cv::imread(Temple()[0], cv::IMREAD_GRAYSCALE).size();
    const struct
    {
        std::vector<std::string> Arguments;
        std::string Options; // the JSON's "options", compact
    } cases[] = {
        {{"--json", json},
         "{\"colmap\":null,\"focal\":null,\"json\":\"" + json +
             "\",\"maxPoints\":1000,\"minDistance\":10,\"ply\":null,\"plyLinear\":null,"
             "\"quality\":0.001,\"quiet\":false,\"refine\":false}"},
        {{"--quality", "2e-3", "--min-distance", "7.5", "--max-points", "800", "--refine",
          "--quiet", "--focal", "1500", "--json", json, "--ply", folder / "p.ply"},
         "{\"colmap\":null,\"focal\":1500,\"json\":\"" + json +
             "\",\"maxPoints\":800,\"minDistance\":7.5,\"ply\":\"" + (folder / "p.ply") +
             "\",\"plyLinear\":null,\"quality\":0.002,\"quiet\":true,\"refine\":true}"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        ASSERT_EQ(RunProgram(Concat(Temple(), c.Arguments)).Status, 0);
        const std::string first = Read(json);
        ASSERT_EQ(RunProgram(Concat(Temple(), c.Arguments)).Status, 0);
        EXPECT_EQ(Read(json), first);

        QJsonParseError error;
        const QJsonObject root =
            QJsonDocument::fromJson(QByteArray::fromStdString(first), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        const QJsonObject program = root["program"].toObject();
        EXPECT_EQ(program["name"].toString().toStdString(), "vistrel-calibrate");
        EXPECT_EQ(program["version"].toString().toStdString(), VISTREL_VERSION);
        const QJsonArray inputs = root["inputs"].toArray();
        ASSERT_EQ(inputs.size(), 3);
        for (int k = 0; k < 3; ++k)
        {
            const QJsonObject input = inputs[k].toObject();
            const std::string name = Temple()[std::size_t(k)];
            EXPECT_EQ(input["name"].toString().toStdString(), name);
            EXPECT_EQ(input["width"].toInt(), size.width);
            EXPECT_EQ(input["height"].toInt(), size.height);
            EXPECT_EQ(input["sha256"].toString().toStdString(), Sha256Sum(name));
        }
        EXPECT_EQ(QJsonDocument(root["options"].toObject()).toJson(QJsonDocument::Compact),
                  QByteArray::fromStdString(c.Options));
        EXPECT_EQ(root.contains("metricRefinement"),
                  c.Options.find("\"refine\":true") != std::string::npos);
    }
}

TEST(VistrelCalibrateProgram, ExportsTheRefinedModelAndAColouredPly)
{
    const Folder folder("vistrel-calibrate-colmap");
    const std::string dir = folder / "model";
    const auto run =
        RunProgram(Concat(Temple(), {"--refine", "--colmap", dir, "--ply", folder / "points.ply"}),
                   OutputTo(folder / "log.txt"));
    ASSERT_EQ(run.Status, 0);
    ExpectSummary(run, "refined: focal ");
    const auto log = ReadLines(folder / "log.txt");
    const auto model = colmaptext::Read(Read(dir + "/cameras.txt"), Read(dir + "/images.txt"),
                                        Read(dir + "/points3D.txt"));
    ASSERT_EQ(model.Images.size(), 3u);
    for (std::size_t v = 0; v < 3; ++v)
        EXPECT_EQ(model.Images[v].Name, "view" + std::to_string(v + 1) + ".bmp");
    EXPECT_EQ(model.Cameras.size(), 1u);
    EXPECT_EQ(double(model.Points.size()), LoggedNumber(log, "inliers: "));
    // The mean error recomputed from the files in their own conventions is the refinement's.
    const double logged = LoggedNumber(log, "mean reprojection error: ");
    EXPECT_NEAR(colmaptext::Mean(colmaptext::ObservationErrors(model)), logged,
                0.0001 + 0.001 * logged);

    // Every point's colour is the mean of the pictures' colours at its rounded observations, the
    // same in the model and in the PLY.
    std::array<cv::Mat, 3> pictures;
    for (std::size_t v = 0; v < 3; ++v)
        pictures[v] = cv::imread(Temple()[v], cv::IMREAD_COLOR);
    const auto ply = ReadLines(folder / "points.ply");
    const auto body = std::find(ply.begin(), ply.end(), "end_header");
    ASSERT_NE(body, ply.end());
    EXPECT_NE(std::find(ply.begin(), body, "property uchar red"), body);
    ASSERT_EQ(std::size_t(ply.end() - body - 1), model.Points.size());
    int coloured = 0;
    for (std::size_t i = 0; i < model.Points.size(); ++i)
    {
        cv::Vec3d sum;
        for (const auto& [imageId, index] : model.Points[i].Track)
        {
            const cv::Point2d seen =
                model.Images[std::size_t(imageId - 1)].Points2D[std::size_t(index)];
            const cv::Vec3b bgr = pictures[std::size_t(imageId - 1)].at<cv::Vec3b>(
                int(std::lround(seen.y - 0.5)), int(std::lround(seen.x - 0.5)));
            sum += cv::Vec3d(bgr[2], bgr[1], bgr[0]);
        }
        const cv::Vec3i rgb(int(std::lround(sum[0] / 3)), int(std::lround(sum[1] / 3)),
                            int(std::lround(sum[2] / 3)));
        EXPECT_EQ(model.Points[i].Rgb, rgb) << i;
        std::istringstream line(body[std::ptrdiff_t(i) + 1]);
        float x, y, z;
        cv::Vec3i plyRgb;
        line >> x >> y >> z >> plyRgb[0] >> plyRgb[1] >> plyRgb[2];
        EXPECT_EQ(plyRgb, rgb) << i;
        coloured += rgb[0] != rgb[1] || rgb[1] != rgb[2];
    }
    EXPECT_GT(coloured, 0); // the temple's pictures are in colour
}

// Names that are not UTF-8 are the bytes they are: read, named in the model and in messages.
TEST(VistrelCalibrateProgram, CalibratesPicturesWhoseNamesAreNotUtf8)
{
    const Folder folder("vistrel-calibrate-names");
    for (const auto& name : testdata::NamesNotInUtf8())
    {
        std::vector<std::string> views;
        for (const auto& view : Temple())
        {
            views.push_back(folder /
                            (name + "-" + std::filesystem::path(view).filename().string()));
            std::filesystem::copy_file(view, views.back());
        }
        const std::string dir = folder / (name + "-model");
        const std::string json = folder / (name + ".json");
        const auto run =
            RunProgram(Concat({"--refine", "--colmap", dir, "--json", json, "--"}, views));
        ASSERT_EQ(run.Status, 0) << name;
        ExpectSummary(run, "refined: focal ");
        const auto model = colmaptext::Read(Read(dir + "/cameras.txt"), Read(dir + "/images.txt"),
                                            Read(dir + "/points3D.txt"));
        ASSERT_EQ(model.Images.size(), 3u);
        for (std::size_t v = 0; v < 3; ++v)
            EXPECT_EQ(model.Images[v].Name, name + "-view" + std::to_string(v + 1) + ".bmp");
        EXPECT_EQ(ReadLines(json).at(0), "{");

        const std::string missing = folder / (name + "-missing.bmp");
        EXPECT_EQ(RunProgram({views[0], missing, views[2]}).Errors,
                  std::vector<std::string>{"vistrel-calibrate: cannot read the picture " + missing +
                                           ": no such file"});
    }
}

// No scene point is written twice: no two points of the exported model are seen closer than
// half a pixel to each other in every view, on either sample triplet.
TEST(VistrelCalibrateProgram, ExportsEveryScenePointOnce)
{
    for (const char* triplet : {"triplet-temple", "triplet-fountain"})
    {
        SCOPED_TRACE(triplet);
        const Folder folder("vistrel-calibrate-once");
        const std::string dir = folder / "model";
        std::vector<std::string> arguments;
        for (int v = 1; v <= 3; ++v)
            arguments.push_back(
                testdata::Samples(std::string(triplet) + "/view" + std::to_string(v) + ".bmp"));
        const auto run =
            RunProgram(Concat(arguments, {"--refine", "--colmap", dir}), OutputTo(folder / "log"));
        ASSERT_EQ(run.Status, 0);
        const auto model = colmaptext::Read(Read(dir + "/cameras.txt"), Read(dir + "/images.txt"),
                                            Read(dir + "/points3D.txt"));
        EXPECT_GT(model.Points.size(), 100u);
        EXPECT_EQ(colmaptext::CloseObservationPairs(model, 0.5), 0);
    }
}

// --focal holds the refinement's focal length: in the log, in the JSON and in every camera.
TEST(VistrelCalibrateProgram, HoldsAGivenFocalLength)
{
    const Folder folder("vistrel-calibrate-focal");
    const auto run = RunProgram(
        Concat(Temple(), {"--refine", "--focal", "1525.9", "--json", folder / "run.json"}),
        OutputTo(folder / "log.txt"));
    ASSERT_EQ(run.Status, 0);
    ExpectSummary(run, "refined: focal 1525.9 px (given), ");
    const auto log = ReadLines(folder / "log.txt");
    EXPECT_NE(std::find(log.begin(), log.end(), "focal length: 1525.9 (given)"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), std::string(PoorFocalWarning)), log.end());
    std::ifstream file(folder / "run.json");
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    const QJsonObject metric = document.object()["metricRefinement"].toObject();
    EXPECT_FLOAT_EQ(metric["focalLength"].toDouble(), 1525.9f);
    EXPECT_TRUE(metric["focalLengthGiven"].toBool());
    EXPECT_EQ(metric["focalLengthSigma"].toDouble(-1), 0);
    for (const auto& view : metric["views"].toArray())
        EXPECT_FLOAT_EQ(view.toObject()["K"].toArray()[0].toArray()[0].toDouble(), 1525.9f);
}

} // namespace
} // namespace vistrel
