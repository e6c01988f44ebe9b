// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// A test picture for the tracker: blurred noise kept 48 pixels from the top and left borders,
// where the tracker is exact (it moves corners near those borders by about 1e-6 pixel even
// between identical images).

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vistrel::test
{

inline cv::Mat TrackerTexture()
{
    cv::Mat image(200, 220, CV_8UC1, cv::Scalar(0));
    cv::Mat noise(140, 160, CV_8UC1);
    cv::RNG random(11);
    random.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, noise, cv::Size(5, 5), 1.5);
    noise.copyTo(image(cv::Rect(48, 48, 160, 140)));
    return image;
}

} // namespace vistrel::test
