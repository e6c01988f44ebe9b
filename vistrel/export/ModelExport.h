// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/OutputFiles.h"
#include "vistrel/refinement/MetricRefinement.h"
#include "vistrel/refinement/SiftTracks.h"

#include "platform/Picture.h"

#include <opencv2/core.hpp>

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

namespace vistrel
{

// A metric reconstruction as the files other tools read: a sparse model in the text and binary
// formats of the common structure-from-motion tools (cameras, images, points3D .txt and .bin),
// their feature database (database.db) and a PLY point cloud with a colour per point.
//
// Observations are the model's own (the pixels its adjustment fitted), in this program's pixel
// convention: the centre of the top-left pixel at (0, 0). The model files put it at (0.5, 0.5), so
// every pixel position written there (the principal point and the observations) is shifted by half
// a pixel; the reprojection errors stay the same.
struct ExportScene
{
    const MetricReconstruction& Model;
    cv::Size ImageSize;
    std::array<std::string, 3> ImageNames; // as images.txt names them: the files' base names
    // The refinement's scale-invariant features, every one of them in the images' keypoints
    // (ColmapFeatures.h); without them only the model's observations are.
    const SiftFeatures* Features = nullptr;
};

// The base name of a picture file, as the model's images.txt names it.
std::string ImageNameOf(const std::string& path);

// The colour (red, green, blue) of every kept track: the mean over its three views of the pixel
// nearest to the observation (rounded, held inside the picture). pictures: 8-bit BGR, one per
// view, or 8-bit grey, which gives grey.
std::vector<cv::Vec3b> PointColours(const MetricReconstruction& model,
                                    const std::array<cv::Mat, 3>& pictures);

// A 32-bit picture (0xFFRRGGBB) as an 8-bit BGR image.
cv::Mat BgrImageOf(const platform::Picture& picture);

// A pixel position of ours in the model files' convention (half a pixel further).
cv::Point2d ColmapPixel(const cv::Point2d& ours);

// The model's one camera as the model files describe it: SIMPLE_PINHOLE (f, cx, cy), or
// SIMPLE_RADIAL (f, cx, cy, k) when the model has a radial coefficient, with the principal point
// in their convention; ModelId is the camera model's number in their database.
struct ColmapCamera
{
    int ModelId = 0;
    const char* ModelName = "";
    std::vector<double> Params;
};
ColmapCamera ColmapCameraOf(const MetricReconstruction& model);

// The unit quaternion (w, x, y, z), w >= 0, of a rotation matrix.
cv::Vec4d RotationQuaternion(const cv::Matx33d& R);

// How far kept track i of the model projects from where view v saw it, in pixels.
double ReprojectionError(const MetricReconstruction& model, std::size_t i, int v);

// The three files of the text model. One camera shared by the views (ColmapCameraOf). Image
// i + 1 is view i, with its world-to-camera rotation as a unit quaternion (w >= 0) and
// translation; each image lists its keypoints (ColmapFeaturesOf) in order, with point i + 1 for
// the keypoint of kept track i and -1 for the others, and point i + 1's track names those
// keypoints. A point's error is its mean reprojection error over the three views.
std::string ColmapCameras(const ExportScene& scene);
std::string ColmapImages(const ExportScene& scene);
std::string ColmapPoints(const ExportScene& scene, const std::vector<cv::Vec3b>& colours);

// The same model in the binary format (little-endian; counts and point ids 64-bit, camera and
// image ids and keypoint indices 32-bit, a keypoint of no point with the largest 64-bit id).
std::string ColmapCamerasBinary(const ExportScene& scene);
std::string ColmapImagesBinary(const ExportScene& scene);
std::string ColmapPointsBinary(const ExportScene& scene, const std::vector<cv::Vec3b>& colours);

// The model's points with their colours as an ASCII PLY point cloud (float x y z, uchar red
// green blue).
std::string ColouredPly(const MetricReconstruction& model, const std::vector<cv::Vec3b>& colours);

// The Euclidean points of the linear calibration (the first count columns of a 4 x n set) as an
// ASCII PLY point cloud (float x y z).
void WritePly(std::ostream& out, const cv::Mat& points, int count);

// The model's files: the model in both formats and its feature database (ColmapDatabase.h). The
// tools read the binary files first when both are there, so both are always written together:
// no older model in either format can stand beside the new one.
inline constexpr std::array<const char*, 7> ColmapFileNames = {
    "cameras.txt", "images.txt", "points3D.txt", "database.db",
    "cameras.bin", "images.bin", "points3D.bin"};
// The paths of the model's files in folder.
std::vector<std::string> ColmapFiles(const std::string& folder);

// Raises PlatformError "cannot write ROLE FOLDER: why", in one line (a name's control characters
// escaped, platform::OneLineText), when a picture name holds a blank or a line break or two
// pictures share one name: the model's readers could not find their images.
void CheckModelImageNames(const std::string& role, const std::string& folder,
                          const std::array<std::string, 3>& names);

// Adds the model's files (ColmapFileNames) in folder (created if missing, see
// AtomicOutputs::AddFolder) to outputs, all under role, after CheckModelImageNames and
// CheckDatabaseReplaceable (DatabaseGuard.h), before anything is made. Hold a DatabaseGuard of
// the folder around the outputs' Commit.
void StageColmapModel(platform::AtomicOutputs& outputs, const std::string& role,
                      const std::string& folder, const ExportScene& scene,
                      const std::vector<cv::Vec3b>& colours);

inline constexpr const char* ExportPlyName = "points.ply";
inline constexpr const char* ExportJsonName = "calibration.json";

// What the window's export writes into folder (made if missing), all or nothing: the model's
// files, the coloured PLY (ExportPlyName) and the given JSON text (ExportJsonName). None of
// them may be one of inputs (CheckOutputs), nor may the folder's old database be in use
// (DatabaseGuard.h); raises PlatformError "cannot write ..." and leaves the folder as it was.
void ExportModelFolder(const std::string& folder, const ExportScene& scene,
                       const std::vector<cv::Vec3b>& colours, const std::string& json,
                       const std::vector<platform::NamedFile>& inputs);

} // namespace vistrel
