// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrationRun.h"

#include "MatrixToolkit.h"

namespace vistrel
{

CalibrationRun::CalibrationRun(const cv::Mat& measuredPoints, const cv::Mat& initialK,
                               const cv::Mat& initialKInverse)
    : ViewCount(measuredPoints.rows / 3), PointCount(measuredPoints.cols),
      InitialK(initialK.clone()), MeasuredPoints(measuredPoints.clone()),
      NormalizedPoints(cv::Mat::zeros(measuredPoints.size(), CV_32F)),
      RotationStack(cv::Mat::zeros(3 * ViewCount, 3, CV_32F)),
      TranslationStack(cv::Mat::zeros(3, ViewCount, CV_32F)),
      CameraStack(cv::Mat::zeros(3 * ViewCount, 4, CV_32F)),
      ProjectivePoints(cv::Mat::zeros(4, PointCount, CV_32F)),
      Depths(cv::Mat::zeros(1, PointCount, CV_32F)),
      InverseDepths(cv::Mat::zeros(1, PointCount, CV_32F))
{
    GeometryAssert(measuredPoints.type() == CV_32F && measuredPoints.rows % 3 == 0,
                   "measured points stacked in three rows per view");
    for (int v = 0; v < ViewCount; ++v)
    {
        // A header onto three rows of NormalizedPoints, not a copy: Gemm has to write through it
        // for the result to land in the run.
        cv::Mat view = NormalizedPoints.rowRange(3 * v, 3 * v + 3);
        Gemm(initialKInverse, MeasuredPoints.rowRange(3 * v, 3 * v + 3), view);
    }
}

} // namespace vistrel
