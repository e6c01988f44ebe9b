// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace vistrel
{

// The matrices of one calibration, created for it and dropped when it ends. n views are stacked
// view by view (view v in rows 3v to 3v+2); N is the number of correspondences.
struct CalibrationRun
{
    // Every matrix zero-filled in its size; NormalizedPoints = initialKInverse * MeasuredPoints,
    // view by view.
    CalibrationRun(const cv::Mat& measuredPoints, const cv::Mat& initialK,
                   const cv::Mat& initialKInverse);

    int ViewCount = 0;        // n
    int PointCount = 0;       // N
    cv::Mat InitialK;         // 3x3
    cv::Mat MeasuredPoints;   // 3n x N, pixels (x, y, 1)
    cv::Mat NormalizedPoints; // 3n x N
    cv::Mat RotationStack;    // 3n x 3, block v = M_v
    cv::Mat TranslationStack; // 3 x n, column v = t_v
    cv::Mat CameraStack;      // 3n x 4
    cv::Mat ProjectivePoints; // 4 x N
    cv::Mat Depths;           // 1 x N
    cv::Mat InverseDepths;    // 1 x N

    // The refinement: entry 0 is 100, entry m the mean error in pixels of iteration m.
    std::vector<float> ErrorHistory;
    // The Euclidean upgrade: focal lengths relative to InitialK, the Euclidean cameras (3n x 4)
    // and the pose [R | t; 0 0 0 1] of every view.
    float FocalX = 0;
    float FocalY = 0;
    cv::Mat EuclideanCameras;
    std::vector<cv::Mat> Poses;
};

} // namespace vistrel
