// SPDX-License-Identifier: BSD-3-Clause
#include "GeometryState.h"

namespace vistrel
{

GeometryState::GeometryState()
    : InitialKInverse(cv::Mat::zeros(3, 3, CV_32F)), Epipole(cv::Mat::zeros(3, 1, CV_32F)),
      EpipolarHomography(cv::Mat::zeros(3, 3, CV_32F)),
      FundamentalMatrix(cv::Mat::zeros(3, 3, CV_32F)), HpInverse(cv::Mat::zeros(4, 4, CV_32F)),
      FirstEuclideanCamera(cv::Mat::zeros(3, 4, CV_32F)),
      LastEuclideanCamera(cv::Mat::zeros(3, 4, CV_32F)),
      TwoViewPoints(cv::Mat::zeros(4, PointSetCapacity, CV_32F)),
      ThreeViewPoints(cv::Mat::zeros(4, PointSetCapacity, CV_32F)),
      EuclideanPoints(cv::Mat::zeros(4, PointSetCapacity, CV_32F))
{
}

} // namespace vistrel
