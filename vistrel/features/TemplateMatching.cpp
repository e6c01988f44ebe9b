// SPDX-License-Identifier: BSD-3-Clause
#include "TemplateMatching.h"

#include "platform/PlatformError.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace vistrel
{

std::optional<cv::Rect> TemplateWindow(cv::Size image, int x, int y, int n)
{
    if (n < 0 || x < 0 || y < 0 || x >= image.width || y >= image.height)
        return std::nullopt;
    // In int, x + n + 1 would overflow for an n near the largest int.
    const long long reach = n;
    const int left = static_cast<int>(std::max(0LL, x - reach));
    const int top = static_cast<int>(std::max(0LL, y - reach));
    const int right = static_cast<int>(std::min<long long>(image.width, x + reach + 1));
    const int bottom = static_cast<int>(std::min<long long>(image.height, y + reach + 1));
    return cv::Rect(left, top, right - left, bottom - top);
}

std::string MatchRefusal(const cv::Mat& source, const cv::Mat& target, int n)
{
    if (source.empty() || target.empty())
        return "Point matching needs Image 1 and Image 3: load both first";
    // The types must agree too, since matchTemplate takes only images of one type.
    if (source.size() != target.size() || source.type() != target.type())
        return "Point matching needs Image 1 and Image 3 of the same size";
    if (n < 0)
        return "The matching window must not be negative";
    return {};
}

MatchResult LocateWindow(int x, int y, int n, const cv::Mat& source, const cv::Mat& target,
                         MatchMethod method)
{
    const auto window = TemplateWindow(source.size(), x, y, n);
    if (!window)
        throw platform::PlatformError("The clicked point lies outside the image");
    cv::Mat scores(target.rows - window->height + 1, target.cols - window->width + 1, CV_32FC1);
    cv::matchTemplate(target, source(*window), scores, static_cast<int>(method));
    MatchResult result;
    cv::minMaxLoc(scores, &result.ScoreMin, &result.ScoreMax, &result.MinLoc, &result.MaxLoc);
    const cv::Point best =
        method == MatchMethod::NormedCorrelationCoefficient ? result.MaxLoc : result.MinLoc;
    // The best position is a window corner, so the pixel's offset in the window is added: 4 each
    // way for an unclipped n = 4, less at the left or top border.
    result.Point = best + (cv::Point(x, y) - window->tl());
    return result;
}

} // namespace vistrel
