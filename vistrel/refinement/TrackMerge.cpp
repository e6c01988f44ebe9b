// SPDX-License-Identifier: BSD-3-Clause
#include "TrackMerge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace vistrel
{

namespace
{

using Track = std::array<double, 6>; // x, y of view 1, 2, 3

// A merged track and how many of the given tracks it stands for, its weight in a later mean.
struct Merged
{
    Track Pixels;
    int Count = 1;
    auto operator<=>(const Merged&) const = default;
};

Track TrackAt(const cv::Mat& tracks, int k)
{
    Track t{};
    for (int v = 0; v < 3; ++v)
    {
        t[static_cast<std::size_t>(2 * v)] = tracks.at<float>(3 * v, k);
        t[static_cast<std::size_t>(2 * v + 1)] = tracks.at<float>(3 * v + 1, k);
    }
    return t;
}

bool Finite(const Track& t)
{
    return std::all_of(t.begin(), t.end(), [](double c) { return std::isfinite(c); });
}

bool Close(const Track& a, const Track& b, double radius)
{
    for (std::size_t v = 0; v < 3; ++v)
        if (std::hypot(a[2 * v] - b[2 * v], a[2 * v + 1] - b[2 * v + 1]) >= radius)
            return false;
    return true;
}

// The cell of a coordinate in a grid of the given side, held where the cell number is exact.
std::int64_t Cell(double coordinate, double side)
{
    return static_cast<std::int64_t>(std::clamp(std::floor(coordinate / side), -1e15, 1e15));
}

// Every pair (i < j) of finite tracks closer than radius in all three views, found through a
// grid of view 1 whose cells are radius wide: a close pair lies in neighbouring cells.
std::vector<std::pair<int, int>> ClosePairs(const std::vector<Merged>& tracks, double radius)
{
    const auto key = [](std::int64_t cx, std::int64_t cy) {
        return static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ull ^
               static_cast<std::uint64_t>(cy);
    };
    std::unordered_map<std::uint64_t, std::vector<int>> grid;
    for (std::size_t k = 0; k < tracks.size(); ++k)
        grid[key(Cell(tracks[k].Pixels[0], radius), Cell(tracks[k].Pixels[1], radius))].push_back(
            static_cast<int>(k));
    std::vector<std::pair<int, int>> pairs;
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        const std::int64_t cx = Cell(tracks[i].Pixels[0], radius),
                           cy = Cell(tracks[i].Pixels[1], radius);
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
            {
                const auto cell = grid.find(key(cx + dx, cy + dy));
                if (cell == grid.end())
                    continue;
                for (const int j : cell->second)
                    if (j > static_cast<int>(i) &&
                        Close(tracks[i].Pixels, tracks[static_cast<std::size_t>(j)].Pixels, radius))
                        pairs.emplace_back(static_cast<int>(i), j);
            }
    }
    // Cells that share a key by the hash's collision may list a pair twice.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// One track per group of close tracks (joined through any chain of close pairs), at the mean of
// the given tracks they stand for, taken in their order.
std::vector<Merged> MergeClose(const std::vector<Merged>& tracks,
                               const std::vector<std::pair<int, int>>& pairs)
{
    std::vector<int> root(tracks.size());
    std::iota(root.begin(), root.end(), 0);
    const auto find = [&root](int k)
    {
        while (root[static_cast<std::size_t>(k)] != k)
            k = root[static_cast<std::size_t>(k)] =
                root[static_cast<std::size_t>(root[static_cast<std::size_t>(k)])];
        return k;
    };
    for (const auto& [i, j] : pairs)
    {
        const int a = find(i), b = find(j);
        root[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
    std::vector<Merged> sums;
    std::vector<int> group(tracks.size(), -1);
    for (std::size_t k = 0; k < tracks.size(); ++k)
    {
        auto& g = group[static_cast<std::size_t>(find(static_cast<int>(k)))];
        if (g < 0)
        {
            g = static_cast<int>(sums.size());
            sums.push_back({{}, 0});
        }
        Merged& sum = sums[static_cast<std::size_t>(g)];
        for (std::size_t c = 0; c < 6; ++c)
            sum.Pixels[c] += tracks[k].Count * tracks[k].Pixels[c];
        sum.Count += tracks[k].Count;
    }
    // Held in single precision, as the tracks are written, so that the closeness judged here is
    // that of the result.
    for (Merged& sum : sums)
        for (double& c : sum.Pixels)
            c = static_cast<float>(c / sum.Count);
    return sums;
}

} // namespace

cv::Mat MergeTracks(const std::vector<cv::Mat>& sets, double radius)
{
    std::vector<Merged> tracks, unreadable;
    for (const cv::Mat& set : sets)
    {
        CV_Assert(set.empty() || (set.rows == 9 && set.type() == CV_32F));
        for (int k = 0; k < set.cols; ++k)
        {
            const Track t = TrackAt(set, k);
            (Finite(t) ? tracks : unreadable).push_back({t});
        }
    }
    // Merging moves a group to its mean, which may bring it within the radius of another.
    for (;;)
    {
        std::sort(tracks.begin(), tracks.end());
        const auto pairs = ClosePairs(tracks, radius);
        if (pairs.empty())
            break;
        tracks = MergeClose(tracks, pairs);
    }
    tracks.insert(tracks.end(), unreadable.begin(), unreadable.end());
    cv::Mat merged(9, static_cast<int>(tracks.size()), CV_32F);
    for (int k = 0; k < merged.cols; ++k)
        for (int v = 0; v < 3; ++v)
        {
            const Track& t = tracks[static_cast<std::size_t>(k)].Pixels;
            merged.at<float>(3 * v, k) = static_cast<float>(t[static_cast<std::size_t>(2 * v)]);
            merged.at<float>(3 * v + 1, k) =
                static_cast<float>(t[static_cast<std::size_t>(2 * v + 1)]);
            merged.at<float>(3 * v + 2, k) = 1;
        }
    return merged;
}

int CloseTrackPairs(const cv::Mat& tracks, double radius)
{
    CV_Assert(tracks.empty() || (tracks.rows == 9 && tracks.type() == CV_32F));
    std::vector<Merged> finite;
    for (int k = 0; k < tracks.cols; ++k)
        if (const Track t = TrackAt(tracks, k); Finite(t))
            finite.push_back({t});
    return static_cast<int>(ClosePairs(finite, radius).size());
}

} // namespace vistrel
