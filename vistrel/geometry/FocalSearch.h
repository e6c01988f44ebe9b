#pragma once

#include "BundleAdjustment.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace vistrel
{

// How far K^T F K is from an essential matrix for K = (focal, 0, cx; 0, focal, cy; 0, 0, 1):
// (s1 - s2) / s1 of its two largest singular values, 0 for an exact one.
double EssentialDefect(const cv::Matx33d& F, double focal, cv::Point2d principalPoint);
// The focal length in [low, high] that makes the fundamental matrices most nearly essential
// (sum of their squared defects): a log-spaced scan, then a golden-section polish.
double FocalFromFundamentals(const std::vector<cv::Matx33d>& fundamentals,
                             cv::Point2d principalPoint, double low, double high);

namespace metric
{

cv::Matx33d Intrinsics(double focal, cv::Point2d c);
// The points of the given numbers, in their order.
std::vector<cv::Point2d> Select(const std::vector<cv::Point2d>& points,
                                const std::vector<int>& indices);

// The metric start of the adjustment from the fundamental matrix F02 of views 0 and 2, for the
// best of the focal length estimate and a range of guesses over the picture's longer side (their
// short adjustments' loss at lossScale); nothing when none of them gives a start.
std::optional<Adjustment> ProfiledStart(double estimate, double side, const cv::Matx33d& F02,
                                        const ViewPixels& pixels, const std::vector<int>& tracks,
                                        cv::Point2d c, double lossScale);

} // namespace metric

} // namespace vistrel
