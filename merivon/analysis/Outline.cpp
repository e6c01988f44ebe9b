// SPDX-License-Identifier: BSD-3-Clause
#include "Outline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace merivon
{

namespace
{

// Directions clockwise on the screen (y down): east, south, west, north.
const cv::Point Steps[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
// Seen from a vertex, the two pixels ahead in each direction: on the right, on the left.
const cv::Point AheadRight[4] = {{0, 0}, {-1, 0}, {-1, -1}, {0, -1}};
const cv::Point AheadLeft[4] = {{0, -1}, {0, 0}, {-1, 0}, {-1, -1}};

} // namespace

std::vector<cv::Point> TraceOutline(const cv::Mat& inside, cv::Point first,
                                    Connectivity connectivity)
{
    std::vector<cv::Point> outline;
    TraceOutline(inside, first, connectivity, outline);
    return outline;
}

void TraceOutline(const cv::Mat& inside, cv::Point first, Connectivity connectivity,
                  std::vector<cv::Point>& outline)
{
    // Both pixels ahead touch the pixel behind on the right, which is the particle's: with
    // eight neighbours either joins it; with four the left one is taken only beside the right.
    const auto held = [&](cv::Point p)
    {
        return p.x >= 0 && p.y >= 0 && p.x < inside.cols && p.y < inside.rows &&
               inside.at<std::uint8_t>(p) != 0;
    };
    // Nothing of the label lies above first's row or left of it on that row: the outline enters
    // first's top-left corner going up and leaves it going east.
    outline.assign(1, first);
    int direction = 0;
    cv::Point vertex = first + Steps[0];
    while (vertex != first)
    {
        const bool left = held(vertex + AheadLeft[direction]);
        const bool right = held(vertex + AheadRight[direction]);
        int next = direction;
        if (connectivity == Connectivity::Eight)
            next = left ? direction + 3 : right ? direction : direction + 1;
        else
            next = right ? (left ? direction + 3 : direction) : direction + 1;
        next %= 4;
        if (next != direction)
            outline.push_back(vertex);
        direction = next;
        vertex += Steps[direction];
    }
}

double TracedPerimeter(const std::vector<cv::Point>& outline)
{
    const std::size_t n = outline.size();
    long long sides = 0;
    int corners = 0;
    bool cutBefore = false;
    for (std::size_t i = 0; i < n; ++i)
    {
        const cv::Point arriving = outline[i] - outline[(i + n - 1) % n];
        const int length = std::abs(arriving.x) + std::abs(arriving.y);
        sides += length;
        cutBefore = length > 1 || !cutBefore;
        corners += cutBefore;
    }
    return static_cast<double>(sides) - corners * (2.0 - std::sqrt(2.0));
}

namespace
{

long long Cross(cv::Point o, cv::Point a, cv::Point b)
{
    return static_cast<long long>(a.x - o.x) * (b.y - o.y) -
           static_cast<long long>(a.y - o.y) * (b.x - o.x);
}

// The convex hull of the outline's vertices: only each row's leftmost and rightmost vertex can
// be on it, and those come sorted by row, so the hull is one monotone-chain pass over at most
// two points a row, with no sort of the whole outline (millions of vertices for a particle as
// large as the picture).
std::vector<cv::Point> Hull(const std::vector<cv::Point>& outline)
{
    int top = outline[0].y, bottom = top;
    for (const auto& p : outline)
    {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const int rows = bottom - top + 1;
    std::vector<int> left(rows, std::numeric_limits<int>::max()),
        right(rows, std::numeric_limits<int>::min());
    for (const auto& p : outline)
    {
        left[p.y - top] = std::min(left[p.y - top], p.x);
        right[p.y - top] = std::max(right[p.y - top], p.x);
    }
    // In the order of (y, x), the chain's lexicographic order with the axes' roles swapped.
    std::vector<cv::Point> sorted;
    for (int r = 0; r < rows; ++r)
        if (left[r] <= right[r])
        {
            sorted.push_back({left[r], top + r});
            if (right[r] != left[r])
                sorted.push_back({right[r], top + r});
        }
    std::vector<cv::Point> hull(2 * sorted.size());
    std::size_t k = 0;
    for (const auto& p : sorted)
    {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    for (std::size_t i = sorted.size() - 1, lower = k + 1; i-- > 0;)
    {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], sorted[i]) <= 0)
            --k;
        hull[k++] = sorted[i];
    }
    hull.resize(k > 1 ? k - 1 : k);
    return hull;
}

} // namespace

double FeretDiameter(const std::vector<cv::Point>& outline)
{
    // Most particles are small: every pair of a short outline costs less than its hull.
    constexpr std::size_t HullFrom = 24;
    const std::vector<cv::Point> points = outline.size() >= HullFrom ? Hull(outline) : outline;
    double longest = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = i + 1; j < points.size(); ++j)
        {
            const cv::Point d = points[i] - points[j];
            longest = std::max(longest, double(d.x) * d.x + double(d.y) * d.y);
        }
    return std::sqrt(longest);
}

} // namespace merivon
