// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <opencv2/core.hpp>

#include <optional>
#include <string>

namespace vistrel
{

// The template-matching method codes the window offers.
enum class MatchMethod
{
    SquaredDifference = 0,           // best = smallest
    NormedSquaredDifference = 1,     // best = smallest
    NormedCorrelationCoefficient = 5 // best = largest
};

// What one match leaves behind until the next.
struct MatchResult
{
    double ScoreMin = 0;
    double ScoreMax = 0;
    cv::Point MinLoc; // top-left of the window with the smallest value, in the searched image
    cv::Point MaxLoc;
    cv::Point Point; // centre of the best window: the matched position of the clicked pixel
};

// The square window of half-size n around (x, y), clipped to an image of the given size; nothing
// when (x, y) lies outside the image or n is negative.
std::optional<cv::Rect> TemplateWindow(cv::Size image, int x, int y, int n);

// Why a click cannot be matched (a log line), or empty when it can: both images loaded, of one
// size, and a window half-size of at least 0.
std::string MatchRefusal(const cv::Mat& source, const cv::Mat& target, int n);

// Searches all of target for the window of half-size n around (x, y) of source. A window that
// reaches past the border is clipped to the image, and the matched point keeps the clicked
// pixel's place inside it. The caller has checked MatchRefusal.
MatchResult LocateWindow(int x, int y, int n, const cv::Mat& source, const cv::Mat& target,
                         MatchMethod method);

} // namespace vistrel
