// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// For the tests: a small model whose reprojection errors are known, and features near it.

#include "ColmapFeatures.h"
#include "ModelExport.h"

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <vector>

namespace vistrel::exporttest
{

// Three views of a few points: view 0 at the origin, the others turned and moved; every
// observation is the exact projection in this program's convention plus a known offset, so each
// reprojection error is the length of that offset.
struct Scene
{
    MetricReconstruction Model;
    std::vector<double> Offsets; // per track and view, track-major
};

inline Scene MakeScene(double radial, const cv::Vec3d& lastRotation)
{
    Scene s;
    MetricReconstruction& m = s.Model;
    m.Focal = 800;
    m.Radial = radial;
    m.PrincipalPoint = {320, 240};
    const std::array<cv::Vec3d, 3> rotations = {cv::Vec3d(0, 0, 0), cv::Vec3d(0.1, -0.2, 0.05),
                                                lastRotation};
    m.Translations = {cv::Vec3d(0, 0, 0), cv::Vec3d(-0.5, 0.1, 0.05), cv::Vec3d(-0.9, 0, 0.4)};
    for (std::size_t v = 0; v < 3; ++v)
        cv::Rodrigues(rotations[v], m.Rotations[v]);
    // Track 1 is left out: the model's observations are its own, whatever the numbers.
    m.Tracks = {0, 2, 3, 4, 5, 6};
    m.Observations.resize(m.Tracks.size());
    for (std::size_t i = 0; i < m.Tracks.size(); ++i)
    {
        const cv::Vec3d X(0.3 * double(i) - 0.8, 0.2 * std::sin(double(i)), 4 + 0.1 * double(i));
        m.Points.push_back(X);
        for (int v = 0; v < 3; ++v)
        {
            const cv::Vec3d p = m.Rotations[std::size_t(v)] * X + m.Translations[std::size_t(v)];
            const double x = p[0] / p[2], y = p[1] / p[2];
            const double d = 1 + radial * (x * x + y * y);
            // Offsets a float holds exactly, so the observations are exact too.
            const double dx = 0.25 * double((int(i) + v) % 3), dy = -0.125 * double(v);
            m.Observations[i][std::size_t(v)] = {std::round((m.Focal * d * x + 320 - dx) * 64) / 64,
                                                 std::round((m.Focal * d * y + 240 - dy) * 64) /
                                                     64};
            s.Offsets.push_back(0);
        }
    }
    // The offsets as they are after rounding the observations.
    for (std::size_t i = 0; i < m.Tracks.size(); ++i)
        for (int v = 0; v < 3; ++v)
            s.Offsets[3 * i + std::size_t(v)] = ReprojectionError(m, i, v);
    return s;
}

// Features of the test scene: a feature track at each of its first tracks, one of them off by
// less than the merging radius in a view, one off by more, two near one track, and a feature
// in no track; the features of each view in an order of their own.
struct SceneWithFeatures
{
    exporttest::Scene Scene = MakeScene(0, {0.05, 0.3, -0.1});
    SiftFeatures Features;
    // Feature tracks A..E: the model track each is near, and its offset in each view.
    const std::vector<std::pair<std::size_t, std::array<cv::Point2d, 3>>> Near = {
        {0, {}},                                // A: exactly on track 0
        {1, {{{}, {}, {0.3, 0}}}},              // B: within the radius
        {2, {{{}, {0, 0.6}, {}}}},              // C: beyond it
        {3, {{{0.2, 0}, {0.2, 0}, {0.2, 0}}}},  // D: near track 3
        {3, {{{0.1, 0}, {-0.1, 0}, {0, 0.1}}}}, // E: nearer track 3
    };
    // Where each feature track's key is in each view; the feature in no track fills the rest.
    const std::array<std::array<int, 5>, 3> Order = {
        {{1, 2, 3, 4, 5}, {4, 3, 2, 1, 0}, {0, 4, 2, 5, 1}}};
    SceneWithFeatures()
    {
        for (std::size_t v = 0; v < 3; ++v)
        {
            Features.Keys[v].resize(6);
            Features.Descriptors[v] = cv::Mat::ones(6, DescriptorBytes, CV_32F);
            for (int k = 0; k < 6; ++k)
            {
                Features.Keys[v][std::size_t(k)] = cv::KeyPoint(cv::Point2f(5, 7), 4, 90);
                Features.Descriptors[v].at<float>(k, int(3 * v) + k) = 50; // each its own
            }
        }
        for (std::size_t t = 0; t < Near.size(); ++t)
        {
            std::array<int, 3> keys{};
            for (std::size_t v = 0; v < 3; ++v)
            {
                keys[v] = Order[v][t];
                Features.Keys[v][std::size_t(keys[v])].pt =
                    cv::Point2f(Scene.Model.Observations[Near[t].first][v] + Near[t].second[v]);
            }
            Features.Tracks.push_back(keys);
        }
    }
};

} // namespace vistrel::exporttest
