// SPDX-License-Identifier: BSD-3-Clause
#include "Outline.h"

#include <algorithm>
#include <bit>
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

// Along a row the outline goes straight on while the pixel ahead on its right is held and the
// one ahead on its left is not, whichever the neighbours. Heading east from vertex x of row y's
// top side, the vertex where that ends: the first x' > x where pixel x' of row y is not held or
// pixel x' of row y - 1 is.
int EastEnd(const BitPicture& inside, int x, int y)
{
    const std::uint64_t* here = inside.Row(y);
    const std::uint64_t* above = y > 0 ? inside.Row(y - 1) : nullptr;
    const auto straight = [&](std::size_t w) { return here[w] & ~(above ? above[w] : 0); };
    const int from = x + 1;
    std::size_t w = static_cast<std::size_t>(from) >> 6;
    if (w >= inside.Stride)
        return from;
    // The bits past the width are 0: the search ends within the row.
    std::uint64_t ends = ~straight(w) & (~std::uint64_t{0} << (from & 63));
    while (ends == 0)
        ends = ~straight(++w);
    return static_cast<int>(w * 64) + std::countr_zero(ends);
}

// Heading west from vertex x along row y - 1's bottom side, the vertex where it ends: the
// largest x' < x where pixel x' - 1 of row y - 1 is not held or pixel x' - 1 of row y is
// (pixel -1 is never held).
int WestEnd(const BitPicture& inside, int x, int y)
{
    const std::uint64_t* above = inside.Row(y - 1);
    const std::uint64_t* here = y < inside.Height ? inside.Row(y) : nullptr;
    const auto straight = [&](std::size_t w) { return above[w] & ~(here ? here[w] : 0); };
    const int from = x - 2; // the pixel left of vertex x - 1
    if (from < 0)
        return 0;
    std::size_t w = static_cast<std::size_t>(from) >> 6;
    std::uint64_t ends = ~straight(w) & (~std::uint64_t{0} >> (63 - (from & 63)));
    while (ends == 0)
    {
        if (w == 0)
            return 0;
        ends = ~straight(--w);
    }
    return static_cast<int>(w * 64) + (63 - std::countl_zero(ends)) + 1;
}

} // namespace

std::vector<cv::Point> TraceOutline(const cv::Mat& inside, cv::Point first,
                                    Connectivity connectivity)
{
    BitPicture bits;
    bits.Reset(inside.cols, inside.rows);
    for (int y = 0; y < inside.rows; ++y)
        for (int x = 0; x < inside.cols; ++x)
            if (inside.at<std::uint8_t>(y, x) != 0)
                bits.Row(y)[x >> 6] |= std::uint64_t{1} << (x & 63);
    std::vector<cv::Point> outline;
    TraceOutline(bits, first, connectivity, outline);
    return outline;
}

void TraceOutline(const BitPicture& inside, cv::Point first, Connectivity connectivity,
                  std::vector<cv::Point>& outline)
{
    // Both pixels ahead touch the pixel behind on the right, which is the particle's: with
    // eight neighbours either joins it; with four the left one is taken only beside the right.
    const auto held = [&](cv::Point p) { return inside.At(p.x, p.y); };
    // Nothing of the label lies above first's row or left of it on that row: the outline enters
    // first's top-left corner going up and leaves it going east. That corner lies on no straight
    // side, so no jump along a row passes it.
    outline.assign(1, first);
    int direction = 0;
    cv::Point vertex = {EastEnd(inside, first.x, first.y), first.y};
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
        if (direction == 0)
            vertex.x = EastEnd(inside, vertex.x, vertex.y);
        else if (direction == 2)
            vertex.x = WestEnd(inside, vertex.x, vertex.y);
        else
            vertex += Steps[direction];
    }
}

double TracedPerimeter(const std::vector<cv::Point>& outline)
{
    const std::size_t n = outline.size();
    long long sides = 0;
    int corners = 0;
    bool cutBefore = false;
    cv::Point previous = n > 0 ? outline[n - 1] : cv::Point();
    for (std::size_t i = 0; i < n; ++i)
    {
        const cv::Point arriving = outline[i] - previous;
        previous = outline[i];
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
    std::vector<cv::Point> hull;
    const auto& points = outline.size() >= HullFrom ? (hull = Hull(outline)) : outline;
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
