// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <opencv2/core.hpp>

namespace vistrel
{

// How many scene points each of the three kept point sets can hold.
inline constexpr int PointSetCapacity = 1000;

// The matrices kept from one calibration to the next: the record of the last calibration and the
// three point sets the plots show (column k = correspondence k, rows X, Y, Z, W). All are
// zero-filled at creation, so a plot before the first calibration shows zeros, never garbage.
struct GeometryState
{
    GeometryState();

    cv::Mat InitialKInverse;      // 3x3
    cv::Mat Epipole;              // 3x1, in the last view
    cv::Mat EpipolarHomography;   // 3x3, -[e]x F
    cv::Mat FundamentalMatrix;    // 3x3, unit Frobenius norm
    cv::Mat HpInverse;            // 4x4
    cv::Mat FirstEuclideanCamera; // 3x4
    cv::Mat LastEuclideanCamera;  // 3x4
    cv::Mat TwoViewPoints;        // 4 x PointSetCapacity
    cv::Mat ThreeViewPoints;      // 4 x PointSetCapacity
    cv::Mat EuclideanPoints;      // 4 x PointSetCapacity
};

} // namespace vistrel
