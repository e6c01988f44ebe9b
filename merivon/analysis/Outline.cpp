#include "Outline.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>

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

std::vector<cv::Point> TraceOutline(const cv::Mat& labels, int label, cv::Point first,
                                    Connectivity connectivity)
{
    const auto inside = [&](cv::Point p)
    {
        return p.x >= 0 && p.y >= 0 && p.x < labels.cols && p.y < labels.rows &&
               labels.at<int>(p) == label;
    };
    // Nothing of the label lies above first's row or left of it on that row: the outline enters
    // first's top-left corner going up and leaves it going east.
    std::vector<cv::Point> outline{first};
    int direction = 0;
    cv::Point vertex = first + Steps[0];
    while (vertex != first)
    {
        const bool left = inside(vertex + AheadLeft[direction]);
        const bool right = inside(vertex + AheadRight[direction]);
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
    return outline;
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

double FeretDiameter(const std::vector<cv::Point>& outline)
{
    std::vector<cv::Point> hull;
    cv::convexHull(outline, hull);
    double longest = 0;
    for (std::size_t i = 0; i < hull.size(); ++i)
        for (std::size_t j = i + 1; j < hull.size(); ++j)
        {
            const cv::Point d = hull[i] - hull[j];
            longest = std::max(longest, double(d.x) * d.x + double(d.y) * d.y);
        }
    return std::sqrt(longest);
}

} // namespace merivon
