// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "ModelExport.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

namespace vistrel
{

// The model as the common structure-from-motion tools' SQLite feature database, so that their
// next steps (re-triangulating, registering more pictures) start from it: tables cameras,
// images, keypoints, descriptors, matches and two_view_geometries, as their documentation lays
// them out (blobs in the machine's byte order, matrices row-major).
//
// - camera 1: the model's camera, with the parameters of cameras.txt, its focal length marked as
//   known;
// - images 1, 2, 3: views 0, 1, 2 with the names of images.txt, camera 1, no pose prior;
// - keypoints and descriptors: for each image its keypoints (ColmapFeaturesOf), as float32 rows
//   of six (x, y and the affine shape) in the text model's pixel convention and uint8 rows of
//   128, so keypoint k is images.txt's point k;
// - matches of each pair of images: uint32 rows (keypoint in the first image, in the second) for
//   every kept track, which the model says all three images see;
// - two_view_geometries of each pair: the same matches as inliers, calibrated (config 2), with
//   the pair's essential matrix E, fundamental matrix F (in the text model's pixels, without the
//   radial term) and relative pose (unit quaternion w, x, y, z and translation, from the first
//   image's frame to the second's); no homography (H all zeros).
// Returns the bytes of the database file; raises platform::PlatformError when SQLite fails.
std::string ColmapDatabase(const ExportScene& scene);

// The number of a pair of images in the database: the smaller id times 2^31 - 1, plus the larger.
std::int64_t ColmapPairId(std::int64_t imageA, std::int64_t imageB);

// The essential matrix of views a and b of the model: x_b^T E x_a = 0 for normalised image points
// of one scene point, with E = [t]x R for the relative pose (R, t) from view a's frame to b's.
cv::Matx33d EssentialMatrix(const MetricReconstruction& model, int a, int b);

// The fundamental matrix K^-T E K^-1 for a camera matrix K, scaled to unit Frobenius norm.
cv::Matx33d FundamentalMatrix(const cv::Matx33d& K, const cv::Matx33d& E);

} // namespace vistrel
