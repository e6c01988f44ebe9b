// SPDX-License-Identifier: BSD-3-Clause
#include "TrackReading.h"

#include "FocalSearch.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vistrel::metric
{

namespace
{

double MedianDisplacement(const std::vector<cv::Point2d>& a, const std::vector<cv::Point2d>& b)
{
    std::vector<double> d;
    for (std::size_t k = 0; k < a.size(); ++k)
        d.push_back(cv::norm(a[k] - b[k]));
    std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
    return d[d.size() / 2];
}

// The spread of a point set across its main direction relative to along it.
double Flatness(const std::vector<cv::Point2d>& points)
{
    cv::Mat data(static_cast<int>(points.size()), 2, CV_64F,
                 const_cast<cv::Point2d*>(points.data()));
    cv::Mat covariance, mean;
    cv::calcCovarMatrix(data, covariance, mean, cv::COVAR_NORMAL | cv::COVAR_ROWS);
    cv::Mat eigenvalues;
    cv::eigen(covariance, eigenvalues);
    const double largest = eigenvalues.at<double>(0);
    return largest > 0 ? std::sqrt(std::max(eigenvalues.at<double>(1), 0.0) / largest) : 0;
}

} // namespace

Refusal ReadTracks(const cv::Mat& measured, cv::Size imageSize, ViewPixels& pixels)
{
    if (measured.rows != 3 * Views || measured.type() != CV_32F)
        return "the tracks of three views are needed";
    const int count = measured.cols;
    if (count < MinimumInliers)
        return "fewer than " + std::to_string(MinimumInliers) + " correspondences (" +
               std::to_string(count) + ")";
    if (!cv::checkRange(measured))
        return "a correspondence is not a finite number";
    for (int v = 0; v < Views; ++v)
        for (int k = 0; k < count; ++k)
            pixels[static_cast<std::size_t>(v)].emplace_back(measured.at<float>(3 * v, k),
                                                             measured.at<float>(3 * v + 1, k));
    // A motion below a thousandth of the picture's side (half a pixel across 640) is the trackers'
    // noise, whatever the picture's size: such views give no depth.
    const double least = 1e-3 * std::max(imageSize.width, imageSize.height);
    for (const auto& [a, b] : Pairs)
        if (MedianDisplacement(pixels[static_cast<std::size_t>(a)],
                               pixels[static_cast<std::size_t>(b)]) < least)
            return "views " + std::to_string(a + 1) + " and " + std::to_string(b + 1) +
                   " show no motion";
    for (const auto& view : pixels)
        if (Flatness(view) < 1e-3)
            return "the points lie on a line";
    return std::nullopt;
}

std::vector<int> SortTracks(ViewPixels& pixels)
{
    std::vector<int> order(pixels[0].size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int>(k);
    const auto key = [&](int k)
    {
        const auto i = static_cast<std::size_t>(k);
        return std::array<double, 6>{pixels[0][i].x, pixels[0][i].y, pixels[1][i].x,
                                     pixels[1][i].y, pixels[2][i].x, pixels[2][i].y};
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    for (auto& view : pixels)
        view = metric::Select(view, order);
    return order;
}

} // namespace vistrel::metric
