// SPDX-License-Identifier: BSD-3-Clause
#include "ColmapFeatures.h"

#include "vistrel/refinement/TrackMerge.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace vistrel
{

namespace
{

// The extractor's factor from a unit vector to bytes.
constexpr float DescriptorScale = 512;

void AddRow(ColmapImageKeypoints& image, const cv::Point2d& at, double scale, double angle,
            const std::array<std::uint8_t, DescriptorBytes>& descriptor)
{
    const auto c = static_cast<float>(scale * std::cos(angle));
    const auto s = static_cast<float>(scale * std::sin(angle));
    image.Rows.insert(image.Rows.end(),
                      {static_cast<float>(at.x), static_cast<float>(at.y), c, -s, s, c});
    image.Positions.push_back(at);
    image.Descriptors.insert(image.Descriptors.end(), descriptor.begin(), descriptor.end());
    image.Point.push_back(-1);
}

// For every kept track, the feature track it came from, or -1: the nearest one (by its largest
// distance over the views) within DuplicateRadius in every view, each feature track taken once.
std::vector<int> FeatureTrackOfEach(const MetricReconstruction& model, const SiftFeatures& f)
{
    std::vector<std::tuple<double, std::size_t, std::size_t>> near; // distance, kept, feature
    for (std::size_t i = 0; i < model.Observations.size(); ++i)
        for (std::size_t t = 0; t < f.Tracks.size(); ++t)
        {
            double farthest = 0;
            for (std::size_t v = 0; v < 3 && farthest < DuplicateRadius; ++v)
            {
                const cv::Point2f key = f.Keys[v][static_cast<std::size_t>(f.Tracks[t][v])].pt;
                farthest =
                    std::max(farthest, cv::norm(cv::Point2d(key) - model.Observations[i][v]));
            }
            if (farthest < DuplicateRadius)
                near.emplace_back(farthest, i, t);
        }
    std::sort(near.begin(), near.end());
    std::vector<int> trackOf(model.Observations.size(), -1);
    std::vector<bool> taken(f.Tracks.size(), false);
    for (const auto& [distance, i, t] : near)
        if (trackOf[i] < 0 && !taken[t])
        {
            trackOf[i] = static_cast<int>(t);
            taken[t] = true;
        }
    return trackOf;
}

} // namespace

std::array<std::uint8_t, DescriptorBytes> RootSiftBytes(const float* descriptor)
{
    double sum = 0;
    for (int k = 0; k < DescriptorBytes; ++k)
        sum += descriptor[k];
    std::array<std::uint8_t, DescriptorBytes> bytes{};
    if (sum <= 0)
        return bytes;
    for (int k = 0; k < DescriptorBytes; ++k)
        bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::min(
            255.0, std::round(DescriptorScale * std::sqrt(std::max(0.0, descriptor[k] / sum)))));
    return bytes;
}

ColmapFeatures ColmapFeaturesOf(const ExportScene& scene)
{
    const MetricReconstruction& m = scene.Model;
    static const SiftFeatures none;
    const SiftFeatures& f = scene.Features ? *scene.Features : none;
    ColmapFeatures result;
    result.TrackKeypoints.resize(m.Observations.size());
    const std::vector<int> trackOf = FeatureTrackOfEach(m, f);
    for (std::size_t v = 0; v < 3; ++v)
    {
        ColmapImageKeypoints& image = result.Images[v];
        const auto& keys = f.Keys[v];
        for (std::size_t k = 0; k < keys.size(); ++k)
            AddRow(image, ColmapPixel(keys[k].pt), keys[k].size / 2.0, keys[k].angle * CV_PI / 180,
                   RootSiftBytes(f.Descriptors[v].ptr<float>(static_cast<int>(k))));
        for (std::size_t i = 0; i < m.Observations.size(); ++i)
        {
            const cv::Point2d seen = ColmapPixel(m.Observations[i][v]);
            std::size_t k = image.Count();
            if (trackOf[i] >= 0)
            {
                k = static_cast<std::size_t>(f.Tracks[static_cast<std::size_t>(trackOf[i])][v]);
                image.Rows[KeypointColumns * k] = static_cast<float>(seen.x);
                image.Rows[KeypointColumns * k + 1] = static_cast<float>(seen.y);
                image.Positions[k] = seen;
            }
            else
                AddRow(image, seen, 1, 0, {});
            image.Point[k] = static_cast<std::int64_t>(i);
            result.TrackKeypoints[i][v] = static_cast<std::uint32_t>(k);
        }
    }
    return result;
}

} // namespace vistrel
