// SPDX-License-Identifier: BSD-3-Clause
#include "ModelExport.h"

#include "ColmapDatabase.h"
#include "ColmapFeatures.h"
#include "DatabaseGuard.h"

#include "platform/OneLineText.h"
#include "platform/PlatformError.h"
#include "platform/ShortestText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <type_traits>

namespace vistrel
{

namespace
{

// The model files' pixel centres against ours.
constexpr double HalfPixel = 0.5;

// The header of an ASCII PLY point cloud of float x y z, with uchar red green blue when coloured.
void WritePlyHeader(std::ostream& out, const char* comment, std::size_t vertices, bool coloured)
{
    // The property lines fix the order of the columns, so the rows written by ColouredPly and
    // WritePly must follow it, and vertices must equal the number of those rows. The comment must
    // stay on one line, or its rest would be read as header.
    out << "ply\nformat ascii 1.0\ncomment " << comment << "\nelement vertex " << vertices
        << "\nproperty float x\nproperty float y\nproperty float z\n";
    if (coloured)
        out << "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    out << "end_header\n";
}

// The binary model's id of "no point".
constexpr std::uint64_t NoPoint = std::numeric_limits<std::uint64_t>::max();

// A number of the binary model, little-endian whatever the machine.
template <typename T> void Put(std::string& out, T value)
{
    static_assert(std::is_arithmetic_v<T>);
    using Bits =
        std::conditional_t<sizeof(T) == 8, std::uint64_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint8_t>>;
    static_assert(sizeof(Bits) == sizeof(T));
    const auto bits = std::bit_cast<Bits>(value);
    for (std::size_t k = 0; k < sizeof(T); ++k)
        out.push_back(static_cast<char>(static_cast<std::uint8_t>(bits >> (8 * k))));
}

// A point's error in the model files: its mean reprojection error over the three views.
double MeanReprojectionError(const MetricReconstruction& model, std::size_t i)
{
    double error = 0;
    for (int v = 0; v < 3; ++v)
        error += ReprojectionError(model, i, v) / 3;
    return error;
}

} // namespace

// The largest of the four components is found first, so that no division is by a small number.
cv::Vec4d RotationQuaternion(const cv::Matx33d& R)
{
    // For a unit quaternion the trace is 4w² - 1, and trace - R(0, 0) is 2(w² - x²), so comparing
    // the trace and the diagonal entries compares the squares of the components.
    const double trace = R(0, 0) + R(1, 1) + R(2, 2);
    cv::Vec4d q;
    if (trace > R(0, 0) && trace > R(1, 1) && trace > R(2, 2))
    {
        // Here s is 4w, and each difference of opposite entries is 4w times a component. The
        // identity has trace 3, so s = 4 and q = (1, 0, 0, 0).
        const double s = 2 * std::sqrt(1 + trace);
        q = {s / 4, (R(2, 1) - R(1, 2)) / s, (R(0, 2) - R(2, 0)) / s, (R(1, 0) - R(0, 1)) / s};
    }
    else if (R(0, 0) >= R(1, 1) && R(0, 0) >= R(2, 2))
    {
        // Here s is 4|x|. A half turn about x has the diagonal 1, -1, -1: its trace of -1 fails
        // the first test, s is 2 * sqrt(4) = 4 and q = (0, 1, 0, 0), where dividing by 4w would
        // divide by zero.
        const double s = 2 * std::sqrt(1 + R(0, 0) - R(1, 1) - R(2, 2));
        q = {(R(2, 1) - R(1, 2)) / s, s / 4, (R(0, 1) + R(1, 0)) / s, (R(0, 2) + R(2, 0)) / s};
    }
    else if (R(1, 1) >= R(2, 2))
    {
        const double s = 2 * std::sqrt(1 + R(1, 1) - R(0, 0) - R(2, 2));
        q = {(R(0, 2) - R(2, 0)) / s, (R(0, 1) + R(1, 0)) / s, s / 4, (R(1, 2) + R(2, 1)) / s};
    }
    else
    {
        const double s = 2 * std::sqrt(1 + R(2, 2) - R(0, 0) - R(1, 1));
        q = {(R(1, 0) - R(0, 1)) / s, (R(0, 2) + R(2, 0)) / s, (R(1, 2) + R(2, 1)) / s, s / 4};
    }
    // Takes out the rounding error, and that of a matrix not quite orthonormal, so that the result
    // has length 1.
    q /= cv::norm(q);
    // q and -q are the same rotation. The last three branches make their largest component
    // positive, which can leave w negative, so the sign is settled here for all four.
    return q[0] < 0 ? -q : q;
}

// Shift a position once only: ours (0, 0) becomes (0.5, 0.5), and a second pass would put it a
// whole pixel off.
cv::Point2d ColmapPixel(const cv::Point2d& ours)
{
    return {ours.x + HalfPixel, ours.y + HalfPixel};
}

ColmapCamera ColmapCameraOf(const MetricReconstruction& model)
{
    const cv::Point2d centre = ColmapPixel(model.PrincipalPoint);
    // An exact test: any coefficient other than zero, however small, is written as SIMPLE_RADIAL.
    // The order of the parameters is the one each camera model expects, since the files carry them
    // without names.
    if (model.Radial == 0)
        return {0, "SIMPLE_PINHOLE", {model.Focal, centre.x, centre.y}};
    return {2, "SIMPLE_RADIAL", {model.Focal, centre.x, centre.y, model.Radial}};
}

// The extension stays and the folder goes, so pictures of one name from two folders end up with
// equal names, which CheckModelImageNames refuses.
std::string ImageNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

std::vector<cv::Vec3b> PointColours(const MetricReconstruction& model,
                                    const std::array<cv::Mat, 3>& pictures)
{
    std::vector<cv::Vec3b> colours;
    for (const auto& observed : model.Observations)
    {
        // Starts at zero and sums in double, as three 8-bit values can exceed 255.
        cv::Vec3d sum;
        for (int v = 0; v < 3; ++v)
        {
            const cv::Mat& picture = pictures[static_cast<std::size_t>(v)];
            const cv::Point2d seen = observed[static_cast<std::size_t>(v)];
            // Pixel centres lie at whole numbers, so rounding finds the nearest pixel; halves go
            // away from zero, 2.5 to 3. The clamp brings -3 to column 0 before the access, and
            // needs a picture with at least one pixel.
            const int x = std::clamp(static_cast<int>(std::lround(seen.x)), 0, picture.cols - 1);
            const int y = std::clamp(static_cast<int>(std::lround(seen.y)), 0, picture.rows - 1);
            // Whatever is not CV_8UC1 is read as three bytes per pixel, so other pictures must be
            // CV_8UC3.
            if (picture.type() == CV_8UC1)
            {
                const double grey = picture.at<std::uint8_t>(y, x);
                sum += cv::Vec3d(grey, grey, grey);
            }
            else
            {
                const cv::Vec3b bgr = picture.at<cv::Vec3b>(y, x);
                // The order turns from blue, green, red to red, green, blue here, and the colours
                // keep it up to the files.
                sum += cv::Vec3d(bgr[2], bgr[1], bgr[0]);
            }
        }
        // The cast rounds to the nearest integer instead of cutting off: a sum of 302 over three
        // is 100.67 and gives 101.
        colours.emplace_back(cv::saturate_cast<std::uint8_t>(sum[0] / 3),
                             cv::saturate_cast<std::uint8_t>(sum[1] / 3),
                             cv::saturate_cast<std::uint8_t>(sum[2] / 3));
    }
    return colours;
}

cv::Mat BgrImageOf(const platform::Picture& picture)
{
    cv::Mat image(picture.Height, picture.Width, CV_8UC3);
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
        {
            // Each cast keeps the low eight bits: 0xFF102030 gives 0x30 (blue), then 0x20 (green)
            // and 0x10 (red) after the shifts. The top byte is dropped.
            const std::uint32_t pixel = picture.At(x, y);
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
                          static_cast<std::uint8_t>(pixel >> 16));
        }
    return image;
}

double ReprojectionError(const MetricReconstruction& model, std::size_t i, int v)
{
    const auto view = static_cast<std::size_t>(v);
    // The point in the frame of camera v. Its depth p[2] is the divisor below and must not be
    // zero.
    const cv::Vec3d p = model.Rotations[view] * model.Points[i] + model.Translations[view];
    const double x = p[0] / p[2], y = p[1] / p[2];
    // The radial factor applies to normalised coordinates, before the focal length: with Radial
    // -0.08 at (0.5, 0) it is 1 - 0.08 * 0.25 = 0.98.
    const double distortion = 1 + model.Radial * (x * x + y * y);
    const cv::Point2d projected(model.Focal * distortion * x + model.PrincipalPoint.x,
                                model.Focal * distortion * y + model.PrincipalPoint.y);
    return cv::norm(projected - model.Observations[i][view]);
}

std::string ColmapCameras(const ExportScene& scene)
{
    const ColmapCamera camera = ColmapCameraOf(scene.Model);
    std::ostringstream out;
    out << "# Camera list with one line of data per camera:\n"
        << "#   CAMERA_ID, MODEL, WIDTH, HEIGHT, PARAMS[]\n"
        << "# Number of cameras: 1\n"
        << "1 " << camera.ModelName << " " << scene.ImageSize.width << " "
        << scene.ImageSize.height;
    // Shortest texts read back as the same doubles, so the camera loses nothing in the file. The
    // leading 1 of the line is the camera number that ColmapImages gives for each image.
    for (const double param : camera.Params)
        out << " " << platform::ShortestText(param);
    out << "\n";
    return out.str();
}

std::string ColmapImages(const ExportScene& scene)
{
    const MetricReconstruction& m = scene.Model;
    const ColmapFeatures features = ColmapFeaturesOf(scene);
    std::ostringstream out;
    out << "# Image list with two lines of data per image:\n"
        << "#   IMAGE_ID, QW, QX, QY, QZ, TX, TY, TZ, CAMERA_ID, NAME\n"
        << "#   POINTS2D[] as (X, Y, POINT3D_ID)\n"
        << "# Number of images: 3, mean observations per image: " << m.Observations.size() << "\n";
    for (int v = 0; v < 3; ++v)
    {
        const auto view = static_cast<std::size_t>(v);
        const cv::Vec4d q = RotationQuaternion(m.Rotations[view]);
        const cv::Vec3d& t = m.Translations[view];
        out << v + 1;
        for (int k = 0; k < 4; ++k)
            out << " " << platform::ShortestText(q[k]);
        for (int k = 0; k < 3; ++k)
            out << " " << platform::ShortestText(t[k]);
        out << " 1 " << scene.ImageNames[view] << "\n";
        const ColmapImageKeypoints& image = features.Images[view];
        for (std::size_t k = 0; k < image.Count(); ++k)
        {
            const std::int64_t point = image.Point[k];
            out << (k ? " " : "") << platform::ShortestText(image.Positions[k].x) << " "
                << platform::ShortestText(image.Positions[k].y) << " "
                << (point < 0 ? -1 : point + 1);
        }
        out << "\n";
    }
    return out.str();
}

std::string ColmapPoints(const ExportScene& scene, const std::vector<cv::Vec3b>& colours)
{
    const MetricReconstruction& m = scene.Model;
    const ColmapFeatures features = ColmapFeaturesOf(scene);
    std::ostringstream out;
    out << "# 3D point list with one line of data per point:\n"
        << "#   POINT3D_ID, X, Y, Z, R, G, B, ERROR, TRACK[] as (IMAGE_ID, POINT2D_IDX)\n"
        << "# Number of points: " << m.Points.size() << ", mean track length: 3\n";
    for (std::size_t i = 0; i < m.Points.size(); ++i)
    {
        out << i + 1 << " " << platform::ShortestText(m.Points[i][0]) << " "
            << platform::ShortestText(m.Points[i][1]) << " "
            << platform::ShortestText(m.Points[i][2]);
        for (int c = 0; c < 3; ++c)
            out << " " << int(colours[i][c]);
        out << " " << platform::ShortestText(MeanReprojectionError(m, i));
        for (int v = 0; v < 3; ++v)
            out << " " << v + 1 << " " << features.TrackKeypoints[i][static_cast<std::size_t>(v)];
        out << "\n";
    }
    return out.str();
}

std::string ColmapCamerasBinary(const ExportScene& scene)
{
    const ColmapCamera camera = ColmapCameraOf(scene.Model);
    std::string out;
    Put<std::uint64_t>(out, 1);
    Put<std::uint32_t>(out, 1);
    Put<std::int32_t>(out, camera.ModelId);
    Put<std::uint64_t>(out, static_cast<std::uint64_t>(scene.ImageSize.width));
    Put<std::uint64_t>(out, static_cast<std::uint64_t>(scene.ImageSize.height));
    for (const double param : camera.Params)
        Put(out, param);
    return out;
}

std::string ColmapImagesBinary(const ExportScene& scene)
{
    const MetricReconstruction& m = scene.Model;
    const ColmapFeatures features = ColmapFeaturesOf(scene);
    std::string out;
    Put<std::uint64_t>(out, 3);
    for (std::size_t v = 0; v < 3; ++v)
    {
        Put(out, static_cast<std::uint32_t>(v + 1));
        const cv::Vec4d q = RotationQuaternion(m.Rotations[v]);
        for (int k = 0; k < 4; ++k)
            Put(out, q[k]);
        for (int k = 0; k < 3; ++k)
            Put(out, m.Translations[v][k]);
        Put<std::uint32_t>(out, 1);
        out.append(scene.ImageNames[v]).push_back('\0');
        const ColmapImageKeypoints& image = features.Images[v];
        Put<std::uint64_t>(out, image.Count());
        for (std::size_t k = 0; k < image.Count(); ++k)
        {
            Put(out, image.Positions[k].x);
            Put(out, image.Positions[k].y);
            Put<std::uint64_t>(out,
                               image.Point[k] < 0 ? NoPoint : std::uint64_t(image.Point[k]) + 1);
        }
    }
    return out;
}

std::string ColmapPointsBinary(const ExportScene& scene, const std::vector<cv::Vec3b>& colours)
{
    const MetricReconstruction& m = scene.Model;
    const ColmapFeatures features = ColmapFeaturesOf(scene);
    std::string out;
    Put<std::uint64_t>(out, m.Points.size());
    for (std::size_t i = 0; i < m.Points.size(); ++i)
    {
        Put<std::uint64_t>(out, i + 1);
        for (int k = 0; k < 3; ++k)
            Put(out, m.Points[i][k]);
        for (int c = 0; c < 3; ++c)
            Put(out, colours[i][c]);
        Put(out, MeanReprojectionError(m, i));
        Put<std::uint64_t>(out, 3);
        for (std::size_t v = 0; v < 3; ++v)
        {
            Put(out, static_cast<std::uint32_t>(v + 1));
            Put(out, features.TrackKeypoints[i][v]);
        }
    }
    return out;
}

std::string ColouredPly(const MetricReconstruction& model, const std::vector<cv::Vec3b>& colours)
{
    std::ostringstream out;
    WritePlyHeader(out,
                   "metric reconstruction in the frame of the first camera, the third camera at "
                   "distance 1",
                   model.Points.size(), true);
    for (std::size_t i = 0; i < model.Points.size(); ++i)
    {
        // The header declares float, so the text is the shortest for a float: a third is written
        // as 0.33333334, without digits a reader could not keep.
        for (int k = 0; k < 3; ++k)
            out << platform::ShortestText(static_cast<float>(model.Points[i][k])) << " ";
        out << int(colours[i][0]) << " " << int(colours[i][1]) << " " << int(colours[i][2]) << "\n";
    }
    return out.str();
}

// points must be CV_32F with at least count columns, and count not negative. The fourth row is
// neither read nor divided by, so the first three must already be the coordinates.
void WritePly(std::ostream& out, const cv::Mat& points, int count)
{
    WritePlyHeader(out, "Euclidean reconstruction in the frame of the first camera",
                   static_cast<std::size_t>(count), false);
    for (int k = 0; k < count; ++k)
        out << platform::ShortestText(points.at<float>(0, k)) << " "
            << platform::ShortestText(points.at<float>(1, k)) << " "
            << platform::ShortestText(points.at<float>(2, k)) << "\n";
}

// The paths come in the order of ColmapFileNames, and StageColmapModel picks them by position; a
// change of that order must be made in both.
std::vector<std::string> ColmapFiles(const std::string& folder)
{
    std::vector<std::string> files;
    for (const char* name : ColmapFileNames)
        files.push_back((std::filesystem::path(folder) / name).string());
    return files;
}

void CheckModelImageNames(const std::string& role, const std::string& folder,
                          const std::array<std::string, 3>& names)
{
    // The model's readers take a name up to the first blank, read it from one line, and find
    // each image by its name.
    const auto refuse = [&](const std::string& why)
    { throw platform::PlatformError("cannot write " + role + " " + folder + ": " + why); };
    for (auto name = names.begin(); name != names.end(); ++name)
    {
        const std::string shown = platform::OneLineText(*name);
        if (name->find_first_of("\r\n\v\f") != std::string::npos)
            refuse("the picture name \"" + shown +
                   "\" holds a line break, which the model's files cannot hold (they keep a name "
                   "on one line): copy the picture to a name without one");
        if (name->find_first_of(" \t") != std::string::npos)
            refuse("the picture name \"" + shown +
                   "\" holds a blank, which the model's files cannot hold (they end a name at its "
                   "first blank): copy the picture to a name without one");
        if (std::find(names.begin(), name, *name) != name)
            refuse("two pictures have the name " + shown +
                   ", which the model cannot tell apart: copy one of them to another name");
    }
}

void StageColmapModel(platform::AtomicOutputs& outputs, const std::string& role,
                      const std::string& folder, const ExportScene& scene,
                      const std::vector<cv::Vec3b>& colours)
{
    CheckModelImageNames(role, folder, scene.ImageNames);
    CheckDatabaseReplaceable(role, folder);
    outputs.AddFolder(role, folder);
    const auto files = ColmapFiles(folder);
    outputs.Add(role, files[0], ColmapCameras(scene));
    outputs.Add(role, files[1], ColmapImages(scene));
    outputs.Add(role, files[2], ColmapPoints(scene, colours));
    outputs.Add(role, files[3], ColmapDatabase(scene));
    outputs.Add(role, files[4], ColmapCamerasBinary(scene));
    outputs.Add(role, files[5], ColmapImagesBinary(scene));
    outputs.Add(role, files[6], ColmapPointsBinary(scene, colours));
}

void ExportModelFolder(const std::string& folder, const ExportScene& scene,
                       const std::vector<cv::Vec3b>& colours, const std::string& json,
                       const std::vector<platform::NamedFile>& inputs)
{
    const std::string role = "the export";
    const std::string ply = (std::filesystem::path(folder) / ExportPlyName).string();
    const std::string text = (std::filesystem::path(folder) / ExportJsonName).string();
    if (platform::CheckOutputFolder(role, folder))
    {
        std::vector<platform::NamedFile> outputs;
        for (const auto& file : ColmapFiles(folder))
            outputs.push_back({role, file});
        outputs.push_back({role, ply});
        outputs.push_back({role, text});
        platform::CheckOutputs(inputs, outputs);
    }
    platform::AtomicOutputs outputs;
    StageColmapModel(outputs, role, folder, scene, colours);
    outputs.Add(role, ply, ColouredPly(scene.Model, colours));
    outputs.Add(role, text, json);
    const DatabaseGuard guard(role, folder);
    outputs.Commit();
}

} // namespace vistrel
