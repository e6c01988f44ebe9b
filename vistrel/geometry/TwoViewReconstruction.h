// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "CalibrationRun.h"
#include "GeometryState.h"

#include "platform/LogLines.h"

#include <opencv2/core.hpp>

namespace vistrel
{

// Linear triangulation of every correspondence: first and second are 3xN pixel points (rows 0
// and 1 read, N = the column count of second), P1 and P2 3x4 cameras. points (4xN, W = 1) and
// depths (1xN, the Z of each point) receive the result. A point at infinity raises the division
// error.
void TriangulatePoints(const cv::Mat& first, const cv::Mat& second, const cv::Mat& P1,
                       const cv::Mat& P2, cv::Mat& points, cv::Mat& depths);

// The canonical projective cameras [I | 0] and [-[e]x F | e] of the first and the last view from
// the unit-norm F, the triangulated two-view points (also kept in TwoViewPoints) and the inverse
// depths the refinement starts from. Stores Epipole and EpipolarHomography; logs the camera
// stacks and both cameras. A zero depth raises the division error.
void ReconstructTwoView(const cv::Mat& F, GeometryState& geometry, CalibrationRun& run,
                        platform::LogLines& log);

} // namespace vistrel
