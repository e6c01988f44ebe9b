// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "CalibrationRun.h"
#include "GeometryState.h"
#include "PointSeries.h"

#include "platform/LogLines.h"

#include <opencv2/core.hpp>

namespace vistrel
{

// The absolute dual quadric (4x4, rank 3) of a 3n x 4 camera stack by linear self-calibration,
// for cameras with zero skew, unit aspect ratio and the principal point at the origin. Logs the
// system of the second view ("matrix D") and the quadric before its rank is enforced.
void EstimateOmega(const cv::Mat& cameras, cv::Mat& omega, platform::LogLines& log);

// M (3x3) = K R with K upper triangular, K00 > 0, K11 > 0, and R a rotation, by three Givens
// rotations. R may be M itself. A zero pivot raises the division error.
void DecomposeKR(const cv::Mat& M, cv::Mat& K, cv::Mat& R);

// Self-calibrates the refined projective reconstruction, maps points and cameras through the
// rectifying homography, splits every camera into calibration and pose, plots the points in the
// frame of view 0 (those inside the +-100 box) and keeps them in EuclideanPoints. Fills FocalX,
// FocalY, EuclideanCameras and Poses of the run. Without a series nothing is plotted, but the
// points are checked as the plot checks them.
void UpgradeEuclidean(GeometryState& geometry, CalibrationRun& run, PointSeries* series,
                      platform::LogLines& log);

} // namespace vistrel
