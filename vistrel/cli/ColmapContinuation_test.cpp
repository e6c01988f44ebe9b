// SPDX-License-Identifier: BSD-3-Clause
// The exported model continued in the real COLMAP, as its users would: a fourth picture made from
// one view (turned about the principal point) extracted, matched against the model's features,
// registered, its new points triangulated and everything adjusted; the old model's poses must
// stay where ours are, and the fourth picture must take the pose it was made with.

#include "testing/TestData.h"
#include "testing/TestFolder.h"
#include "vistrel/export/ColmapModelText.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vistrel
{
namespace
{

namespace fs = std::filesystem;
using testfolder::Read;

// The first program of this name on PATH, or nothing.
std::string OnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    return {};
}

// Runs a program to its end, its output and errors in one text; the exit status, or -1.
int RunProgram(const std::vector<std::string>& command, const std::string& log, std::string& output)
{
    std::vector<std::string> texts = command;
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    // COLMAP's commands need no display, but its Qt start-up looks for one.
    std::vector<std::string> settings = {"QT_QPA_PLATFORM=offscreen"};
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0)
            settings.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    int status = 0;
    const int spawned =
        ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    output = spawned == 0 && ::waitpid(child, &status, 0) == child ? Read(log) : "";
    return spawned == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One value of the database, through SQLite itself.
std::string DatabaseValue(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value.assign(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                     std::size_t(sqlite3_column_bytes(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

template <typename T> std::vector<T> Blob(const std::string& bytes)
{
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

double AngleDegrees(const cv::Matx33d& a, const cv::Matx33d& b)
{
    const cv::Matx33d d = a.t() * b;
    const double c = std::clamp((d(0, 0) + d(1, 1) + d(2, 2) - 1) / 2, -1.0, 1.0);
    return std::acos(c) * 180 / CV_PI;
}

const colmaptext::Image& ImageNamed(const colmaptext::Model& model, const std::string& name)
{
    for (const auto& image : model.Images)
        if (image.Name == name)
            return image;
    static const colmaptext::Image none;
    ADD_FAILURE() << "no image " << name;
    return none;
}

cv::Vec3d Centre(const colmaptext::Image& image)
{
    return -(colmaptext::RotationOf(image.Q).t() * image.T);
}

// How far the three views of ours moved in another model, in degrees: each rotation itself
// (in the frames of both models), and the worst rotation between two of them (whatever frame
// the other model chose).
struct PoseChanges
{
    double Absolute = 0, Relative = 0;
};
PoseChanges PoseChange(const colmaptext::Model& ours, const colmaptext::Model& other)
{
    PoseChanges changes;
    for (const auto& a : ours.Images)
    {
        const cv::Matx33d ra = colmaptext::RotationOf(a.Q);
        const cv::Matx33d oa = colmaptext::RotationOf(ImageNamed(other, a.Name).Q);
        changes.Absolute = std::max(changes.Absolute, AngleDegrees(ra, oa));
        for (const auto& b : ours.Images)
            changes.Relative = std::max(
                changes.Relative,
                AngleDegrees(colmaptext::RotationOf(b.Q) * ra.t(),
                             colmaptext::RotationOf(ImageNamed(other, b.Name).Q) * oa.t()));
    }
    return changes;
}

// The model as COLMAP read it against ours as written in text: the same numbers to their last
// digits (COLMAP writes 17 significant digits), the quaternions to their last ulps, in whatever
// order it lists them.
void ExpectSameModel(const colmaptext::Model& read, const colmaptext::Model& ours)
{
    ASSERT_EQ(read.Cameras.size(), 1u);
    EXPECT_EQ(read.Cameras[0].Model, ours.Cameras.at(0).Model);
    EXPECT_EQ(read.Cameras[0].Params, ours.Cameras.at(0).Params);
    ASSERT_EQ(read.Images.size(), ours.Images.size());
    for (const auto& image : ours.Images)
    {
        SCOPED_TRACE(image.Name);
        const auto& other = ImageNamed(read, image.Name);
        EXPECT_EQ(other.Id, image.Id);
        // COLMAP normalises the quaternion it reads: where the written one's norm is an ulp off 1
        // (the sum of squares rounds either way), each component moves by about an ulp.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(other.Q[k], image.Q[k], 4 * std::numeric_limits<double>::epsilon()) << k;
        EXPECT_EQ(other.T, image.T);
        EXPECT_EQ(other.Points2D, image.Points2D);
        EXPECT_EQ(other.PointIds, image.PointIds);
    }
    ASSERT_EQ(read.Points.size(), ours.Points.size());
    std::map<long, const colmaptext::Point*> byId;
    for (const auto& point : read.Points)
        byId[point.Id] = &point;
    for (const auto& point : ours.Points)
    {
        ASSERT_TRUE(byId.count(point.Id)) << point.Id;
        EXPECT_EQ(byId[point.Id]->X, point.X);
        EXPECT_EQ(byId[point.Id]->Track, point.Track);
    }
}

class Colmap
{
public:
    explicit Colmap(const fs::path& dir) : Dir(dir) {}
    // A COLMAP command with its options; its output kept for the failure's message.
    int operator()(const std::string& command, const std::vector<std::string>& options)
    {
        std::vector<std::string> line = {"colmap", command};
        line.insert(line.end(), options.begin(), options.end());
        const int status = RunProgram(line, (Dir / "colmap.log").string(), Output);
        return status;
    }
    // The model in a folder, as COLMAP itself reads it (the binary files first), converted to
    // text by COLMAP and read back.
    colmaptext::Model Model(const fs::path& folder)
    {
        const fs::path text = Dir / ("text-" + folder.filename().string());
        fs::create_directories(text);
        EXPECT_EQ((*this)("model_converter", {"--input_path", folder.string(), "--output_path",
                                              text.string(), "--output_type", "TXT"}),
                  0)
            << Output;
        return colmaptext::Read(Read(text / "cameras.txt"), Read(text / "images.txt"),
                                Read(text / "points3D.txt"));
    }
    std::string Output;

private:
    fs::path Dir;
};

// One triplet's export, continued step by step in its own folder.
struct Continuation
{
    explicit Continuation(const std::string& triplet) : Folder("colmap-" + triplet)
    {
        fs::create_directories(Images);
        Calibrate = {VISTREL_CALIBRATE_PROGRAM};
        for (const char* view : {"view1.bmp", "view2.bmp", "view3.bmp"})
        {
            Views.push_back(testdata::Samples(triplet + "/" + view));
            fs::copy_file(Views.back(), Images / view);
            Calibrate.push_back(Views.back());
        }
        Calibrate.insert(Calibrate.end(), {"--refine", "--colmap", ModelDir.string(), "--quiet"});
    }

    testfolder::Folder Folder;
    fs::path Images = Folder.Dir / "images", ModelDir = Folder.Dir / "model";
    std::string Database = (ModelDir / "database.db").string();
    std::vector<std::string> Views, Calibrate;
    colmaptext::Model Ours;
    Colmap Tool{Folder.Dir};
    static constexpr double Turn = 5; // degrees, the fourth picture's turn

    void Export(const fs::path& folder)
    {
        std::string output;
        Calibrate[Calibrate.size() - 2] = folder.string();
        ASSERT_EQ(RunProgram(Calibrate, Folder / "calibrate.log", output), 0) << output;
    }
    void Step(const std::string& command, const std::vector<std::string>& options)
    {
        ASSERT_EQ(Tool(command, options), 0) << Tool.Output;
    }
    std::string Blob(const std::string& table, std::int64_t id) const
    {
        return DatabaseValue(Database, "SELECT data FROM " + table + " WHERE " +
                                           (table == "matches" ? "pair_id" : "image_id") + " = " +
                                           std::to_string(id));
    }

    // The model, and the fourth picture: view 2 turned about the principal point, as the same
    // camera sees the scene when turned about its axis at view 2's centre. (The model files put
    // a pixel's centre at 0.5, the picture library at 0.)
    void ExportWithAFourthPicture()
    {
        ASSERT_NO_FATAL_FAILURE(Export(ModelDir));
        Ours = colmaptext::Read(Read(ModelDir / "cameras.txt"), Read(ModelDir / "images.txt"),
                                Read(ModelDir / "points3D.txt"));
        const auto& camera = Ours.Cameras.at(0);
        const cv::Point2f principal(float(camera.Params[1] - 0.5), float(camera.Params[2] - 0.5));
        const cv::Mat middle = cv::imread(Views[1], cv::IMREAD_COLOR);
        cv::Mat fourth;
        cv::warpAffine(middle, fourth, cv::getRotationMatrix2D(principal, Turn, 1), middle.size(),
                       cv::INTER_CUBIC);
        ASSERT_TRUE(cv::imwrite((Images / "view4.png").string(), fourth));
        // COLMAP reads the model as we wrote it (the binary files first).
        ExpectSameModel(Tool.Model(ModelDir), Ours);
    }

    // Our descriptors are in the normalisation of COLMAP's own extractor: on view 1, the
    // features both detect at one place, scale and angle have descriptors at a mean cosine of
    // 0.995 (measured; 0.94 for the detector's own normalisation, so 0.98 tells them apart).
    void DescriptorsAgreeWithColmapsOwn()
    {
        const fs::path own = Folder.Dir / "own";
        fs::create_directories(own / "images");
        fs::copy_file(Views[0], own / "images/view1.bmp");
        const std::string ownDatabase = (own / "database.db").string();
        ASSERT_NO_FATAL_FAILURE(Step("feature_extractor",
                                     {"--database_path", ownDatabase, "--image_path",
                                      (own / "images").string(), "--SiftExtraction.use_gpu", "0"}));
        const auto rows = [](const std::string& db, const char* table) {
            return DatabaseValue(db,
                                 std::string("SELECT data FROM ") + table + " WHERE image_id = 1");
        };
        const auto theirKeys = vistrel::Blob<float>(rows(ownDatabase, "keypoints"));
        const std::string theirs = rows(ownDatabase, "descriptors");
        const auto ourKeys = vistrel::Blob<float>(rows(Database, "keypoints"));
        const std::string ours = rows(Database, "descriptors");
        double cosines = 0;
        int pairs = 0;
        for (std::size_t a = 0; a < theirKeys.size() / 6; ++a)
            for (std::size_t b = 0; b < ourKeys.size() / 6; ++b)
            {
                const float* p = &theirKeys[6 * a];
                const float* q = &ourKeys[6 * b];
                // One place (a third of a pixel), scale (10 %) and angle (0.1 radian).
                if (std::hypot(p[0] - q[0], p[1] - q[1]) > 0.3 ||
                    std::abs(std::hypot(p[2], p[4]) / std::hypot(q[2], q[4]) - 1) > 0.1 ||
                    std::abs(std::remainder(std::atan2(p[4], p[2]) - std::atan2(q[4], q[2]),
                                            2 * CV_PI)) > 0.1)
                    continue;
                double dot = 0, pp = 0, qq = 0;
                for (std::size_t k = 0; k < 128; ++k)
                {
                    const double x = std::uint8_t(theirs[128 * a + k]);
                    const double y = std::uint8_t(ours[128 * b + k]);
                    dot += x * y;
                    pp += x * x;
                    qq += y * y;
                }
                if (qq > 0)
                {
                    cosines += dot / std::sqrt(pp * qq);
                    ++pairs;
                }
            }
        EXPECT_GT(pairs, 20);
        EXPECT_GT(cosines / pairs, 0.98);
    }

    void ExtractAndMatch()
    {
        const std::string firstKeypoints = Blob("keypoints", 1);
        // Taken by the same camera: the fourth picture is given the model's.
        ASSERT_NO_FATAL_FAILURE(
            Step("feature_extractor",
                 {"--database_path", Database, "--image_path", Images.string(),
                  "--SiftExtraction.use_gpu", "0", "--ImageReader.existing_camera_id", "1"}));
        // The three pictures keep their features; the fourth has its own.
        EXPECT_EQ(Blob("keypoints", 1), firstKeypoints);
        EXPECT_GT(Blob("keypoints", 4).size(), 0u);
        ASSERT_NO_FATAL_FAILURE(Step("exhaustive_matcher",
                                     {"--database_path", Database, "--SiftMatching.use_gpu", "0"}));
        // The fourth matches each of the three, and never a corner's keypoint (its descriptor
        // all zeros).
        for (int image = 1; image <= 3; ++image)
        {
            SCOPED_TRACE(image);
            const auto matches =
                vistrel::Blob<std::uint32_t>(Blob("matches", std::int64_t(image) * 2147483647 + 4));
            EXPECT_GT(matches.size() / 2, 100u);
            const auto descriptors = Blob("descriptors", image);
            int cornerMatches = 0;
            for (std::size_t k = 0; k < matches.size(); k += 2)
                cornerMatches +=
                    descriptors.substr(128 * matches[k], 128) == std::string(128, '\0');
            EXPECT_EQ(cornerMatches, 0);
        }
    }

    // COLMAP's adjustment of our model alone leaves our poses within 0.046 degree (temple; 0.010
    // fountain): the conventions agree, and that is the difference of its plain squares from the
    // refinement's Cauchy loss on the same observations (a solver of our own gives both optima,
    // bench/colmap/Continuation_steps.py). Registering the fourth and triangulating its points
    // keeps them as they are.
    void RegisterAndTriangulate()
    {
        const fs::path alone = Folder.Dir / "alone", registered = Folder.Dir / "registered",
                       triangulated = Folder.Dir / "triangulated";
        for (const auto& dir : {alone, registered, triangulated})
            fs::create_directories(dir);
        ASSERT_NO_FATAL_FAILURE(Step("bundle_adjuster", {"--input_path", ModelDir.string(),
                                                         "--output_path", alone.string()}));
        EXPECT_LT(PoseChange(Ours, Tool.Model(alone)).Absolute, 0.06);
        ASSERT_NO_FATAL_FAILURE(
            Step("image_registrator", {"--database_path", Database, "--input_path",
                                       ModelDir.string(), "--output_path", registered.string()}));
        const auto withFourth = Tool.Model(registered);
        EXPECT_EQ(withFourth.Images.size(), 4u);
        EXPECT_LT(PoseChange(Ours, withFourth).Absolute, 1e-3);
        ASSERT_NO_FATAL_FAILURE(
            Step("point_triangulator",
                 {"--database_path", Database, "--image_path", Images.string(), "--input_path",
                  registered.string(), "--output_path", triangulated.string()}));
        const auto withPoints = Tool.Model(triangulated);
        EXPECT_GT(withPoints.Points.size(), Ours.Points.size() * 5 / 4);
        EXPECT_LT(PoseChange(Ours, withPoints).Absolute, 1e-3);
    }

    // The fourth picture took the pose it was made with: it sees the scene turned by -Turn about
    // view 2's axis, from view 2's centre (the third camera is at distance 1 from the first).
    void ExpectTheFourthWhereItWasMade(const colmaptext::Model& model, double degrees)
    {
        const auto& second = ImageNamed(model, "view2.bmp");
        const auto& added = ImageNamed(model, "view4.png");
        const double a = -Turn * CV_PI / 180;
        const cv::Matx33d axisTurn(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0,
                                   1);
        EXPECT_LT(AngleDegrees(axisTurn * colmaptext::RotationOf(second.Q),
                               colmaptext::RotationOf(added.Q)),
                  degrees);
        EXPECT_LT(cv::norm(Centre(added) - Centre(second)), 0.01);
    }

    // COLMAP's triangulator keeps a new point whose observations are up to 4 px off (its default
    // limits), and its adjuster weighs each by plain squares: some of the new points'
    // observations in our three views are 0.5 to 3.5 px off, where ours are within 0.2 (the
    // refinement's robust fit left such features out). They move the three views by up to 0.44
    // degree between two views on the temple (its focal length 1524 -> 1619, sigma 16) and 0.11
    // on the fountain, away from the true cameras (bench/colmap/Continuation_steps.py has each
    // step). The README's workflow first drops the points over four times our mean error (5
    // sigma of Gaussian noise, whose mean error is 1.25 sigma: 0.18 px on the temple, 0.11 on the
    // fountain) and holds the focal length: then they move by 0.07 degree (temple) and 0.006
    // (fountain); a fixed limit of 0.25 px left the temple's at 0.15. The narrow field's poses
    // follow its weakly determined focal length, so the focal length stays held.
    void Adjust()
    {
        const fs::path triangulated = Folder.Dir / "triangulated",
                       adjusted = Folder.Dir / "adjusted", filtered = Folder.Dir / "filtered",
                       refitted = Folder.Dir / "refitted";
        for (const auto& dir : {adjusted, filtered, refitted})
            fs::create_directories(dir);
        ASSERT_NO_FATAL_FAILURE(Step("bundle_adjuster", {"--input_path", triangulated.string(),
                                                         "--output_path", adjusted.string()}));
        const auto after = Tool.Model(adjusted);
        ASSERT_EQ(after.Images.size(), 4u);
        EXPECT_LT(PoseChange(Ours, after).Relative, 0.7);
        ExpectTheFourthWhereItWasMade(after, 0.1);
        const auto errors = colmaptext::ObservationErrors(Ours);
        const double meanError =
            std::accumulate(errors.begin(), errors.end(), 0.0) / static_cast<double>(errors.size());
        ASSERT_NO_FATAL_FAILURE(
            Step("point_filtering",
                 {"--input_path", triangulated.string(), "--output_path", filtered.string(),
                  "--max_reproj_error", std::to_string(4 * meanError)}));
        ASSERT_NO_FATAL_FAILURE(Step(
            "bundle_adjuster", {"--input_path", filtered.string(), "--output_path",
                                refitted.string(), "--BundleAdjustment.refine_focal_length", "0"}));
        const auto kept = Tool.Model(refitted);
        ASSERT_EQ(kept.Images.size(), 4u);
        EXPECT_GT(kept.Points.size(), Ours.Points.size() * 5 / 4);
        EXPECT_LT(PoseChange(Ours, kept).Relative, 0.1);
        ExpectTheFourthWhereItWasMade(kept, 0.1);
    }

    // The mapper continues from the model and keeps the fourth picture; exported again into the
    // folder of the mapper's binary model, the model there is ours.
    void MapAndExportOverTheMappersModel()
    {
        const fs::path mapped = Folder.Dir / "mapped";
        fs::create_directories(mapped);
        ASSERT_NO_FATAL_FAILURE(
            Step("mapper", {"--database_path", Database, "--image_path", Images.string(),
                            "--input_path", ModelDir.string(), "--output_path", mapped.string()}));
        EXPECT_EQ(Tool.Model(mapped).Images.size(), 4u);
        ASSERT_NO_FATAL_FAILURE(Export(mapped));
        const auto replaced = Tool.Model(mapped);
        EXPECT_EQ(replaced.Images.size(), 3u);
        EXPECT_EQ(replaced.Points.size(), Ours.Points.size());
    }
};

TEST(ColmapContinuation, AFourthPictureRegistersAndAddsPointsAndTheModelStays)
{
    if (OnPath("colmap").empty())
        GTEST_SKIP() << "colmap is not installed (scripts/install-deps installs Debian's): the "
                        "export is not tried in COLMAP";
    for (const std::string triplet : {"triplet-temple", "triplet-fountain"})
    {
        SCOPED_TRACE(triplet);
        Continuation run(triplet);
        ASSERT_NO_FATAL_FAILURE(run.ExportWithAFourthPicture());
        ASSERT_NO_FATAL_FAILURE(run.DescriptorsAgreeWithColmapsOwn());
        ASSERT_NO_FATAL_FAILURE(run.ExtractAndMatch());
        ASSERT_NO_FATAL_FAILURE(run.RegisterAndTriangulate());
        ASSERT_NO_FATAL_FAILURE(run.Adjust());
        ASSERT_NO_FATAL_FAILURE(run.MapAndExportOverTheMappersModel());
    }
}

} // namespace
} // namespace vistrel
