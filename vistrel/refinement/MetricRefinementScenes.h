// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// The synthetic scenes of the metric refinement's tests: three views of a point cloud, the
// noise, outliers and biases they are spoilt with, and the refinement of a scene as given.

#include "MetricRefinement.h"
#include "testing/GeometryTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace vistrel::test
{

inline constexpr double TrueFocal = 600;

inline double AngleDegrees(const cv::Matx33d& a, const cv::Matx33d& b)
{
    const cv::Matx33d d = a * b.t();
    const double c = std::clamp((cv::trace(d) - 1) / 2, -1.0, 1.0);
    return std::acos(c) * 180 / CV_PI;
}

// The synthetic scene with square pixels (the stage's camera model) and its pixels recomputed.
inline test::SyntheticScene SquareScene(int count,
                                        const std::function<cv::Vec3d(int, cv::Vec3d)>& move = {})
{
    test::SyntheticScene scene = test::MakeSyntheticScene(count);
    scene.K = cv::Matx33d(TrueFocal, 0, 320, 0, TrueFocal, 240, 0, 0, 1);
    for (int k = 0; move && k < count; ++k)
        scene.Points[static_cast<std::size_t>(k)] =
            move(k, scene.Points[static_cast<std::size_t>(k)]);
    scene.Project();
    return scene;
}

// Three views 25 degrees apart turning about a cloud at distance 4, the world frame that of
// view 0, square pixels.
inline test::SyntheticScene ConvergingScene(int count)
{
    test::SyntheticScene scene = SquareScene(count);
    const cv::Vec3d centre(0, 0, 4);
    for (std::size_t v = 0; v < 3; ++v)
    {
        const double angle = -25.0 * static_cast<double>(v) * CV_PI / 180;
        const double tilt = (v == 1 ? 3.0 : -2.0) * static_cast<double>(v > 0) * CV_PI / 180;
        const cv::Matx33d ry(std::cos(angle), 0, std::sin(angle), 0, 1, 0, -std::sin(angle), 0,
                             std::cos(angle));
        const cv::Matx33d rx(1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt),
                             std::cos(tilt));
        scene.Rotations[v] = rx * ry;
        // The view looks at the cloud's centre from the same distance as view 0.
        scene.Translations[v] = cv::Vec3d(0, 0, 4) - scene.Rotations[v] * centre;
    }
    cv::RNG rng(5);
    for (std::size_t k = 0; k < scene.Points.size(); ++k)
        scene.Points[k] = centre + cv::Vec3d(rng.uniform(-1.0, 1.0), rng.uniform(-0.8, 0.8),
                                             rng.uniform(-1.0, 1.0));
    scene.Project();
    return scene;
}

// Gaussian noise on every pixel, and a share of tracks whose position in one view is random.
inline std::vector<bool> Spoil(test::SyntheticScene& scene, double sigma, double outlierShare,
                               std::uint64_t seed)
{
    cv::RNG rng(seed);
    std::vector<bool> outlier(static_cast<std::size_t>(scene.Count()), false);
    for (int k = 0; k < scene.Count(); ++k)
    {
        for (auto& view : scene.Pixels)
        {
            auto& p = view[static_cast<std::size_t>(k)];
            p.x += static_cast<float>(rng.gaussian(sigma));
            p.y += static_cast<float>(rng.gaussian(sigma));
        }
        if (rng.uniform(0.0, 1.0) < outlierShare)
        {
            outlier[static_cast<std::size_t>(k)] = true;
            auto& p = scene.Pixels[static_cast<std::size_t>(rng.uniform(0, 3))]
                                  [static_cast<std::size_t>(k)];
            p = {rng.uniform(0.f, 640.f), rng.uniform(0.f, 480.f)};
        }
    }
    return outlier;
}

inline MetricRefinementOutcome Refine(const test::SyntheticScene& scene)
{
    return RefineMetric(scene.Measured(), {scene.Width, scene.Height});
}

// Three views 2.5 degrees apart about a cloud at distance 20 through a long lens (a field of
// view of 15 degrees): the pictures come near those of affine cameras, which do not tell the
// focal length from the depth.
inline test::SyntheticScene NarrowFieldScene(int count, double focal)
{
    test::SyntheticScene scene = ConvergingScene(count);
    scene.K = cv::Matx33d(focal, 0, 320, 0, focal, 240, 0, 0, 1);
    const cv::Vec3d centre(0, 0, 20);
    for (std::size_t v = 0; v < 3; ++v)
    {
        const double angle = -2.5 * static_cast<double>(v) * CV_PI / 180;
        scene.Rotations[v] = cv::Matx33d(std::cos(angle), 0, std::sin(angle), 0, 1, 0,
                                         -std::sin(angle), 0, std::cos(angle));
        scene.Translations[v] = centre - scene.Rotations[v] * centre;
    }
    cv::RNG rng(11);
    for (auto& p : scene.Points)
        p = centre +
            cv::Vec3d(rng.uniform(-2.0, 2.0), rng.uniform(-1.5, 1.5), rng.uniform(-2.0, 2.0));
    scene.Project();
    return scene;
}

// Three views turning by `step` degrees about a cloud at `distance` that fills the picture:
// about `fieldDegrees` across the picture's width, a cloud as deep as it is wide, the principal
// point `offset` from the centre.
inline test::SyntheticScene TurningScene(int count, double fieldDegrees, double step,
                                         double distance, cv::Vec2d offset, std::uint64_t seed)
{
    test::SyntheticScene scene = SquareScene(count);
    const double focal = 320 / std::tan(fieldDegrees / 2 * CV_PI / 180);
    scene.K = cv::Matx33d(focal, 0, 320 + offset[0], 0, focal, 240 + offset[1], 0, 0, 1);
    const cv::Vec3d centre(0, 0, distance);
    for (std::size_t v = 0; v < 3; ++v)
    {
        const double angle = -step * static_cast<double>(v) * CV_PI / 180;
        const double tilt = (v == 1 ? 0.3 : -0.2) * step * static_cast<double>(v > 0) * CV_PI / 180;
        const cv::Matx33d ry(std::cos(angle), 0, std::sin(angle), 0, 1, 0, -std::sin(angle), 0,
                             std::cos(angle));
        const cv::Matx33d rx(1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt),
                             std::cos(tilt));
        scene.Rotations[v] = rx * ry;
        scene.Translations[v] = centre - scene.Rotations[v] * centre;
    }
    // Half the field's width at the cloud's distance, so the cloud fills the picture.
    const double half = 0.8 * distance * 320 / focal;
    cv::RNG rng(seed);
    for (auto& p : scene.Points)
        p = centre + cv::Vec3d(rng.uniform(-half, half), rng.uniform(-0.75 * half, 0.75 * half),
                               rng.uniform(-half, half));
    scene.Project();
    return scene;
}

// A systematic tracker bias: view 3's pixels pushed outwards along x by `pixels` times the square
// of their distance from the centre over the half width, a pattern no pose absorbs.
inline void Bias(test::SyntheticScene& scene, double pixels)
{
    for (auto& p : scene.Pixels[2])
    {
        const double u = (p.x - 320) / 320;
        p.x += static_cast<float>(pixels * u * std::abs(u));
    }
}

inline test::SyntheticScene Noisy(test::SyntheticScene scene, double sigma, std::uint64_t seed)
{
    Spoil(scene, sigma, 0.1, seed);
    return scene;
}

// A table row's test name: the letters and digits of its name.
inline const auto RowName = [](const auto& info)
{
    std::string name;
    for (const char* c = info.param.Name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
};

} // namespace vistrel::test
