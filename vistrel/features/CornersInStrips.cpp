// SPDX-License-Identifier: BSD-3-Clause
#include "CornersInStrips.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vistrel
{

namespace
{

constexpr int Block = 3, Gradient = 3;
// The rows beyond a strip that its gradients (one row) and their block sums (one row) read.
constexpr int Reach = Block / 2 + Gradient / 2;

// Calls visit(strength, top) for each strip of rows [top, bottom): strength holds the
// minimal-eigenvalue strength of rows top - extra to bottom + extra (those in the image), the
// image's own for each of them: the gradients read the image's rows beyond the part computed,
// and the block sums, which would mirror the part's edge, are taken only inside it.
template <typename Visit>
void ForEachStrip(const cv::Mat& image, int stripRows, int extra, const Visit& visit)
{
    cv::Mat part;
    for (int top = 0; top < image.rows; top += stripRows)
    {
        const int bottom = std::min(top + stripRows, image.rows);
        const int first = std::max(top - extra, 0), last = std::min(bottom + extra, image.rows);
        const int from = std::max(first - Reach, 0), to = std::min(last + Reach, image.rows);
        cv::cornerMinEigenVal(image.rowRange(from, to), part, Block, Gradient);
        visit(part.rowRange(first - from, last - from), first, top, bottom);
    }
}

// A candidate: its strength and its place in the picture, row by row.
struct Candidate
{
    float Strength;
    std::uint32_t Place;
};

// As the detector orders its candidates: the stronger first, and of equal strength the later in
// the picture.
bool Stronger(const Candidate& a, const Candidate& b)
{
    return a.Strength > b.Strength || (a.Strength == b.Strength && a.Place > b.Place);
}

// The pixels whose strength, kept when above threshold and else 0, is above 0 and the largest of
// its 3 x 3 neighbours', but for the picture's outer rows and columns.
std::vector<Candidate> LocalMaxima(const cv::Mat& image, int stripRows, float threshold)
{
    std::vector<Candidate> candidates;
    ForEachStrip(image, stripRows, 1,
                 [&](const cv::Mat& strength, int first, int top, int bottom)
                 {
                     const auto kept = [&](int x, int y)
                     {
                         const float v = strength.at<float>(y - first, x);
                         return v > threshold ? v : 0.0f;
                     };
                     for (int y = std::max(top, 1); y < std::min(bottom, image.rows - 1); ++y)
                         for (int x = 1; x < image.cols - 1; ++x)
                         {
                             const float v = kept(x, y);
                             bool largest = v != 0;
                             for (int dy = -1; dy <= 1 && largest; ++dy)
                                 for (int dx = -1; dx <= 1 && largest; ++dx)
                                     largest = kept(x + dx, y + dy) <= v;
                             if (largest)
                                 candidates.push_back({v, static_cast<std::uint32_t>(
                                                              std::size_t(y) * image.cols + x)});
                         }
                 });
    return candidates;
}

} // namespace

std::vector<cv::Point2f> CornersInStrips(const cv::Mat& image, int maxCorners, double quality,
                                         double minDistance, int stripRows)
{
    stripRows = std::max(stripRows, 1);
    // The strength is computed twice, strip by strip: for its largest value, then for the local
    // maxima above the threshold that value sets.
    float strongest = std::numeric_limits<float>::lowest();
    ForEachStrip(image, stripRows, 0,
                 [&](const cv::Mat& strength, int, int, int)
                 {
                     double most = 0;
                     cv::minMaxLoc(strength, nullptr, &most);
                     strongest = std::max(strongest, static_cast<float>(most));
                 });
    const auto threshold = static_cast<float>(double(strongest) * quality);
    std::vector<Candidate> candidates = LocalMaxima(image, stripRows, threshold);
    std::sort(candidates.begin(), candidates.end(), Stronger);
    const auto positionOf = [&](const Candidate& c)
    {
        return cv::Point2f(static_cast<float>(c.Place % std::uint32_t(image.cols)),
                           static_cast<float>(c.Place / std::uint32_t(image.cols)));
    };
    std::vector<cv::Point2f> corners;
    const auto full = [&] { return maxCorners > 0 && int(corners.size()) == maxCorners; };
    if (minDistance < 1)
    {
        for (std::size_t i = 0; i < candidates.size() && !full(); ++i)
            corners.push_back(positionOf(candidates[i]));
        return corners;
    }
    // Cells of the distance's size, so that a corner's near neighbours are in the 3 x 3 cells
    // around its own.
    const int cell = cvRound(minDistance);
    const int columns = (image.cols + cell - 1) / cell, rows = (image.rows + cell - 1) / cell;
    std::vector<std::vector<cv::Point2f>> grid(static_cast<std::size_t>(columns) * rows);
    const double squared = minDistance * minDistance;
    for (std::size_t i = 0; i < candidates.size() && !full(); ++i)
    {
        const cv::Point2f p = positionOf(candidates[i]);
        const int cx = int(p.x) / cell, cy = int(p.y) / cell;
        bool clear = true;
        for (int yy = std::max(cy - 1, 0); yy <= std::min(cy + 1, rows - 1) && clear; ++yy)
            for (int xx = std::max(cx - 1, 0); xx <= std::min(cx + 1, columns - 1) && clear; ++xx)
                for (const cv::Point2f& q : grid[static_cast<std::size_t>(yy) * columns + xx])
                {
                    const float dx = p.x - q.x, dy = p.y - q.y;
                    if (dx * dx + dy * dy < squared)
                    {
                        clear = false;
                        break;
                    }
                }
        if (!clear)
            continue;
        grid[static_cast<std::size_t>(cy) * columns + cx].push_back(p);
        corners.push_back(p);
    }
    return corners;
}

} // namespace vistrel
