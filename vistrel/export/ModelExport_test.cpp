// SPDX-License-Identifier: BSD-3-Clause
#include "ModelExport.h"

#include "ColmapDatabase.h"
#include "ColmapModelBinary.h"
#include "ColmapModelText.h"
#include "ExportTestScene.h"
#include "testing/TestFolder.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <filesystem>
#include <sstream>

namespace vistrel
{
namespace
{

using exporttest::MakeScene;
using exporttest::Scene;

TEST(ColmapModel, ReadsBackInItsOwnConventionsWithTheModelsErrors)
{
    const struct
    {
        double Radial;
        cv::Vec3d LastRotation; // each branch of the quaternion: w, x, y or z largest
        const char* CameraModel;
    } cases[] = {
        {0, {0.05, 0.3, -0.1}, "SIMPLE_PINHOLE"},
        {-0.08, {0.05, 0.3, -0.1}, "SIMPLE_RADIAL"},
        {0, {CV_PI, 0, 0}, "SIMPLE_PINHOLE"},
        {0, {0, 0.9 * CV_PI, 0.2}, "SIMPLE_PINHOLE"},
        {0, {0.1, -0.3, -0.95 * CV_PI}, "SIMPLE_PINHOLE"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.CameraModel + std::string(" ") + std::to_string(c.LastRotation[0]));
        // s has to outlive scene, which holds only a reference to its model.
        const Scene s = MakeScene(c.Radial, c.LastRotation);
        const ExportScene scene{s.Model, {640, 480}, {"a.png", "b.png", "c.png"}};
        // Three different values, so that swapped colour channels would show.
        const std::vector<cv::Vec3b> colours(s.Model.Points.size(), cv::Vec3b(10, 20, 30));
        const auto model = colmaptext::Read(ColmapCameras(scene), ColmapImages(scene),
                                            ColmapPoints(scene, colours));
        ASSERT_EQ(model.Cameras.size(), 1u);
        EXPECT_EQ(model.Cameras[0].Model, c.CameraModel);
        EXPECT_EQ(model.Cameras[0].Width, 640);
        EXPECT_EQ(model.Cameras[0].Height, 480);
        ASSERT_EQ(model.Images.size(), 3u);
        ASSERT_EQ(model.Points.size(), s.Model.Points.size());

        for (int v = 0; v < 3; ++v)
        {
            const auto& image = model.Images[std::size_t(v)];
            EXPECT_EQ(image.Name, scene.ImageNames[std::size_t(v)]);
            // Compares matrices and not quaternions, since q and -q give the same matrix; the sign
            // of w is checked on its own below.
            EXPECT_LT(cv::norm(colmaptext::RotationOf(image.Q) - s.Model.Rotations[std::size_t(v)]),
                      1e-12);
            EXPECT_GE(image.Q[0], 0);
            // The observations, half a pixel further than ours.
            ASSERT_EQ(image.Points2D.size(), s.Model.Observations.size());
            // The comparison is exact: neither the shift by half a pixel nor the way through text
            // may change a coordinate of the scene.
            for (std::size_t i = 0; i < s.Model.Observations.size(); ++i)
                EXPECT_EQ(image.Points2D[i] - cv::Point2d(0.5, 0.5),
                          s.Model.Observations[i][std::size_t(v)]);
        }
        // Each track names its observations, which name the point back.
        for (const auto& point : model.Points)
        {
            ASSERT_EQ(point.Track.size(), 3u);
            // Image ids start at 1 and are reduced by one for the vector, while the index into the
            // observations starts at 0 and is used as it is.
            for (const auto& [imageId, index] : point.Track)
                EXPECT_EQ(model.Images[std::size_t(imageId - 1)].PointIds[std::size_t(index)],
                          point.Id);
            EXPECT_EQ(point.Rgb, cv::Vec3i(10, 20, 30));
        }
        // Recomputed in the model's conventions, every error is the offset put in.
        const auto errors = colmaptext::ObservationErrors(model);
        // The errors and Offsets run point by point with three views each, so view v of point i is
        // at 3 * i + v. The size is asserted first because the loops index both.
        ASSERT_EQ(errors.size(), s.Offsets.size());
        for (std::size_t k = 0; k < errors.size(); ++k)
            EXPECT_NEAR(errors[k], s.Offsets[k], 1e-9) << k;
        for (std::size_t i = 0; i < model.Points.size(); ++i)
            EXPECT_NEAR(model.Points[i].Error,
                        (s.Offsets[3 * i] + s.Offsets[3 * i + 1] + s.Offsets[3 * i + 2]) / 3, 1e-9);
    }
}

// The binary files hold the text files' model number for number (the text's numbers read back
// exactly), for a model with features, whose keypoints name no point or another index in each
// view, and colours that differ from point to point and channel to channel.
TEST(ColmapModel, TheBinaryFilesHoldTheTextFilesModelExactly)
{
    const exporttest::SceneWithFeatures f;
    const Scene radial = MakeScene(-0.08, {0, 0.9 * CV_PI, 0.2});
    const struct
    {
        const MetricReconstruction& Model;
        const SiftFeatures* Features;
        int NoPoint; // keypoints of each image that name no point
    } cases[] = {{f.Scene.Model, &f.Features, 3}, {radial.Model, nullptr, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Model.Radial);
        const ExportScene scene{c.Model, {640, 480}, {"a.png", "bb.png", "c.png"}, c.Features};
        std::vector<cv::Vec3b> colours;
        for (std::size_t i = 0; i < c.Model.Points.size(); ++i)
            colours.emplace_back(std::uint8_t(10 + i), std::uint8_t(100 + i),
                                 std::uint8_t(200 + i));
        const auto text = colmaptext::Read(ColmapCameras(scene), ColmapImages(scene),
                                           ColmapPoints(scene, colours));
        colmaptext::Model binary;
        ASSERT_NO_THROW(binary = colmapbinary::Read(ColmapCamerasBinary(scene),
                                                    ColmapImagesBinary(scene),
                                                    ColmapPointsBinary(scene, colours)));
        ASSERT_EQ(binary.Cameras.size(), 1u);
        EXPECT_EQ(binary.Cameras[0].Id, text.Cameras.at(0).Id);
        EXPECT_EQ(binary.Cameras[0].Model, text.Cameras[0].Model);
        EXPECT_EQ(binary.Cameras[0].Width, 640);
        EXPECT_EQ(binary.Cameras[0].Height, 480);
        EXPECT_EQ(binary.Cameras[0].Params, text.Cameras[0].Params);
        ASSERT_EQ(binary.Images.size(), 3u);
        ASSERT_EQ(text.Images.size(), 3u);
        for (std::size_t v = 0; v < 3; ++v)
        {
            SCOPED_TRACE(v);
            const auto &b = binary.Images[v], &t = text.Images[v];
            EXPECT_EQ(b.Id, int(v + 1));
            EXPECT_EQ(t.Id, int(v + 1));
            EXPECT_EQ(b.Q, t.Q);
            EXPECT_EQ(b.T, t.T);
            EXPECT_EQ(b.Camera, 1);
            EXPECT_EQ(t.Camera, 1);
            EXPECT_EQ(b.Name, t.Name);
            EXPECT_EQ(b.Points2D, t.Points2D);
            EXPECT_EQ(b.PointIds, t.PointIds);
            EXPECT_EQ(std::count(t.PointIds.begin(), t.PointIds.end(), -1), c.NoPoint);
        }
        ASSERT_EQ(binary.Points.size(), text.Points.size());
        ASSERT_EQ(text.Points.size(), c.Model.Points.size());
        for (std::size_t i = 0; i < text.Points.size(); ++i)
        {
            SCOPED_TRACE(i);
            const auto &b = binary.Points[i], &t = text.Points[i];
            EXPECT_EQ(b.Id, long(i + 1));
            EXPECT_EQ(t.Id, long(i + 1));
            EXPECT_EQ(b.X, t.X);
            EXPECT_EQ(b.X, c.Model.Points[i]);
            EXPECT_EQ(b.Rgb, cv::Vec3i(10 + int(i), 100 + int(i), 200 + int(i)));
            EXPECT_EQ(t.Rgb, b.Rgb);
            EXPECT_EQ(b.Error, t.Error);
            EXPECT_EQ(b.Track, t.Track);
            // Each track's keypoints name the point back, in every view.
            ASSERT_EQ(t.Track.size(), 3u);
            for (int v = 0; v < 3; ++v)
            {
                const auto& [imageId, index] = t.Track[std::size_t(v)];
                EXPECT_EQ(imageId, v + 1);
                ASSERT_LT(std::size_t(index), text.Images[std::size_t(v)].PointIds.size());
                EXPECT_EQ(text.Images[std::size_t(v)].PointIds[std::size_t(index)], t.Id);
            }
        }
    }
}

TEST(PointColours, TheMeanOfTheRoundedObservedPixelsInRedGreenBlue)
{
    MetricReconstruction model;
    model.Tracks = {0, 1, 2, 3};
    // Track 0 at (1.4, 0.6) -> pixel (1, 1); track 1 off the picture -> the nearest border pixel;
    // track 2 at (2.5, 1.5) -> rounded away from zero, pixel (3, 2); track 3 off the right and
    // top -> pixel (3, 0), the last column.
    const double xs[] = {1.4, -3.0, 2.5, 7.0}, ys[] = {0.6, 99.0, 1.5, -2.0};
    for (std::size_t k = 0; k < 4; ++k)
        model.Observations.push_back({{{xs[k], ys[k]}, {xs[k], ys[k]}, {xs[k], ys[k]}}});
    cv::Mat bgr(3, 4, CV_8UC3, cv::Scalar(0, 0, 0));
    bgr.at<cv::Vec3b>(1, 1) = {30, 60, 90}; // blue, green, red
    bgr.at<cv::Vec3b>(2, 0) = {3, 6, 9};
    bgr.at<cv::Vec3b>(2, 3) = {200, 100, 50};
    bgr.at<cv::Vec3b>(0, 3) = {7, 8, 9};
    cv::Mat dark = bgr.clone();
    dark.at<cv::Vec3b>(1, 1) = {0, 0, 0};
    cv::Mat grey(3, 4, CV_8UC1, cv::Scalar(0));
    grey.at<std::uint8_t>(1, 1) = 120;

    const auto same = PointColours(model, {bgr, bgr, bgr});
    EXPECT_EQ(same[0], cv::Vec3b(90, 60, 30));
    EXPECT_EQ(same[1], cv::Vec3b(9, 6, 3));
    EXPECT_EQ(same[2], cv::Vec3b(50, 100, 200));
    EXPECT_EQ(same[3], cv::Vec3b(9, 8, 7));
    // The mean over the views: 90 + 90 + 0 over three, and so on.
    EXPECT_EQ(PointColours(model, {bgr, bgr, dark})[0], cv::Vec3b(60, 40, 20));
    // A mean rounded to the nearest, not truncated: 272 / 3 = 90.67 -> 91, 181 / 3 -> 60.
    cv::Mat brighter = bgr.clone();
    brighter.at<cv::Vec3b>(1, 1) = {31, 61, 92};
    EXPECT_EQ(PointColours(model, {bgr, bgr, brighter})[0], cv::Vec3b(91, 60, 30));
    EXPECT_EQ(PointColours(model, {grey, grey, grey})[0], cv::Vec3b(120, 120, 120));
}

TEST(BgrImageOf, TakesThePicturesRedGreenAndBlue)
{
    platform::Picture picture(2, 1);
    // Four different bytes, so that a wrong shift or a swapped channel gives another colour.
    picture.At(1, 0) = 0xFF102030;
    const cv::Mat image = BgrImageOf(picture);
    EXPECT_EQ(image.at<cv::Vec3b>(0, 1), cv::Vec3b(0x30, 0x20, 0x10));
    // This pixel was never set: the expectation rests on a new Picture being white.
    EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
}

TEST(ColouredPly, DeclaresAndWritesAColourPerPoint)
{
    MetricReconstruction model;
    // A coordinate a float rounds: written as the float the header declares, not the double.
    model.Points = {{0.5, -1.25, 3}, {1, 2, 1.0 / 3}};
    const std::string ply = ColouredPly(model, {cv::Vec3b(1, 2, 3), cv::Vec3b(255, 0, 128)});
    std::istringstream in(ply);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::vector<std::string> header = {"ply",
                                             "format ascii 1.0",
                                             "element vertex 2",
                                             "property float x",
                                             "property float y",
                                             "property float z",
                                             "property uchar red",
                                             "property uchar green",
                                             "property uchar blue",
                                             "end_header"};
    std::vector<std::string> declared;
    for (const auto& line : lines)
        if (line.rfind("comment", 0) != 0)
            declared.push_back(line);
    ASSERT_EQ(declared.size(), header.size() + 2);
    EXPECT_EQ(std::vector<std::string>(declared.begin(), declared.begin() + 10), header);
    EXPECT_EQ(declared[10], "0.5 -1.25 3 1 2 3");
    EXPECT_EQ(declared[11], "1 2 0.33333334 255 0 128");
}

TEST(WritePly, WritesAPointCloudAPlyReaderParses)
{
    // Five columns of which three are to be written, so surplus points in the output would be
    // noticed.
    cv::Mat points = cv::Mat::ones(4, 5, CV_32F);
    points.at<float>(0, 1) = -2.5f;
    // A small value whose text may need an exponent; it has to read back as the same float.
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
    // Picks out the vertex count and counts the properties, passing over other lines, and leaves
    // the stream at the first point.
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
    // The declared count drives the loop below, so a wrong one must stop the test here.
    ASSERT_EQ(vertices, 3);
    EXPECT_EQ(properties, 3);
    for (int k = 0; k < vertices; ++k)
        for (int i = 0; i < 3; ++i)
        {
            float value = 0;
            ASSERT_TRUE(in >> value);
            EXPECT_EQ(value, points.at<float>(i, k));
        }
    // Nothing may follow the declared points; a further row would leave a word to read.
    EXPECT_FALSE(in >> line);
}

TEST(StageColmapModel, WritesTheModelsFilesIntoAFolderItMakes)
{
    const testfolder::Folder folder("stage-colmap");
    const Scene s = MakeScene(0, {0.05, 0.3, -0.1});
    const ExportScene scene{s.Model, {640, 480}, {"a.png", "b.png", "c.png"}};
    const std::vector<cv::Vec3b> colours(s.Model.Points.size());
    const std::string dir = folder / "model";
    {
        platform::AtomicOutputs outputs;
        StageColmapModel(outputs, "--colmap", dir, scene, colours);
    }
    EXPECT_FALSE(std::filesystem::exists(dir)); // not committed
    platform::AtomicOutputs outputs;
    StageColmapModel(outputs, "--colmap", dir, scene, colours);
    outputs.Commit();
    EXPECT_EQ(testfolder::Read(dir + "/cameras.txt"), ColmapCameras(scene));
    EXPECT_EQ(testfolder::Read(dir + "/images.txt"), ColmapImages(scene));
    EXPECT_EQ(testfolder::Read(dir + "/points3D.txt"), ColmapPoints(scene, colours));
    EXPECT_EQ(testfolder::Read(dir + "/database.db"), ColmapDatabase(scene));
    EXPECT_EQ(testfolder::Read(dir + "/cameras.bin"), ColmapCamerasBinary(scene));
    EXPECT_EQ(testfolder::Read(dir + "/images.bin"), ColmapImagesBinary(scene));
    EXPECT_EQ(testfolder::Read(dir + "/points3D.bin"), ColmapPointsBinary(scene, colours));
    EXPECT_EQ(testfolder::Snapshot(dir).size(), 7u);
}

TEST(StageColmapModel, RefusesNamesTheModelCannotHoldBeforeMakingTheFolder)
{
    const testfolder::Folder folder("stage-colmap-names");
    const Scene s = MakeScene(0, {0.05, 0.3, -0.1});
    const std::string dir = folder / "model";
    const struct
    {
        std::array<std::string, 3> Names;
        std::string Why;
    } cases[] = {
        {{"a.png", "b.png", "a.png"},
         "two pictures have the name a.png, which the model cannot tell apart: copy one of them to "
         "another name"},
        {{"a.png", "my view.png", "c.png"},
         "the picture name \"my view.png\" holds a blank, which the model's files cannot hold "
         "(they end a name at its first blank): copy the picture to a name without one"},
        {{"a.png", "b.png", "two\nlines.png"},
         "the picture name \"two\\nlines.png\" holds a line break, which the model's files cannot "
         "hold (they keep a name on one line): copy the picture to a name without one"},
    };
    for (const auto& c : cases)
    {
        platform::AtomicOutputs outputs;
        try
        {
            StageColmapModel(outputs, "--colmap", dir, {s.Model, {640, 480}, c.Names},
                             std::vector<cv::Vec3b>(s.Model.Points.size()));
            ADD_FAILURE() << c.Why;
        }
        catch (const platform::PlatformError& error)
        {
            EXPECT_EQ(std::string(error.what()), "cannot write --colmap " + dir + ": " + c.Why);
        }
        EXPECT_FALSE(std::filesystem::exists(dir));
    }
}

TEST(ImageNameOf, IsTheFilesBaseName)
{
    // The blank is in the folder's name only, so it does not reach the image name, where it would
    // be refused.
    EXPECT_EQ(ImageNameOf("/data/run 1/view1.bmp"), "view1.bmp");
    EXPECT_EQ(ImageNameOf("view2.png"), "view2.png");
}

} // namespace
} // namespace vistrel
