// SPDX-License-Identifier: BSD-3-Clause
#include "testing/GeometryTestSupport.h"

#include "vistrel/geometry/Fundamental.h"
#include "vistrel/geometry/TwoViewReconstruction.h"

#include <cmath>
#include <limits>

namespace vistrel::test
{

namespace
{

// Angles are in radians; the turn about X is applied first, then the one about Y.
cv::Matx33d Rotation(double aboutX, double aboutY)
{
    const double cx = std::cos(aboutX), sx = std::sin(aboutX);
    const double cy = std::cos(aboutY), sy = std::sin(aboutY);
    const cv::Matx33d rx(1, 0, 0, 0, cx, -sx, 0, sx, cx);
    const cv::Matx33d ry(cy, 0, sy, 0, 1, 0, -sy, 0, cy);
    return ry * rx;
}

} // namespace

cv::Mat SyntheticScene::PixelRows(int view) const
{
    cv::Mat rows(3, Count(), CV_32F);
    for (int k = 0; k < Count(); ++k)
    {
        rows.at<float>(0, k) =
            Pixels[static_cast<std::size_t>(view)][static_cast<std::size_t>(k)].x;
        rows.at<float>(1, k) =
            Pixels[static_cast<std::size_t>(view)][static_cast<std::size_t>(k)].y;
        rows.at<float>(2, k) = 1;
    }
    return rows;
}

cv::Mat SyntheticScene::Measured() const
{
    cv::Mat stacked;
    // View v fills rows 3v to 3v + 2, and column k is the same point in each view.
    cv::vconcat(std::vector<cv::Mat>{PixelRows(0), PixelRows(1), PixelRows(2)}, stacked);
    return stacked;
}

void SyntheticScene::Project()
{
    for (std::size_t v = 0; v < 3; ++v)
    {
        Pixels[v].clear();
        for (const auto& point : Points)
        {
            // World to camera, then to homogeneous pixels; p[2] is the depth, so it must not be
            // zero for the divisions below.
            const cv::Vec3d p = K * (Rotations[v] * point + Translations[v]);
            Pixels[v].emplace_back(static_cast<float>(p[0] / p[2]),
                                   static_cast<float>(p[1] / p[2]));
        }
    }
}

void StartTwoView(const SyntheticScene& scene, GeometryState& geometry, CalibrationRun& run,
                  RecordingLog& log)
{
    cv::Mat F;
    EstimateFundamental(scene.PixelRows(0), scene.PixelRows(2), F, log);
    ReconstructTwoView(F, geometry, run, log);
}

SyntheticScene MakeSyntheticScene(int count)
{
    SyntheticScene scene;
    // Focal lengths 1152 and 864 keep the 4:3 ratio of the 640 x 480 image and lie 20 % above
    // those of SceneInitialK.
    scene.K = cv::Matx33d(1.2 * 960, 0, 320, 0, 1.2 * 720, 240, 0, 0, 1);
    const double degree = CV_PI / 180;
    const std::array<cv::Vec3d, 3> centres = {cv::Vec3d(0, 0, 0), cv::Vec3d(0.6, 0.1, 0.05),
                                              cv::Vec3d(1.1, -0.15, 0.2)};
    scene.Rotations = {Rotation(0, 0), Rotation(3 * degree, -7 * degree),
                       Rotation(-4 * degree, -13 * degree)};
    // With t = -R c the camera centre c maps to the origin; view 0 gets the identity pose, which
    // makes it the world frame.
    for (std::size_t v = 0; v < 3; ++v)
        scene.Translations[v] = -(scene.Rotations[v] * centres[v]);
    // A fixed pseudo-random cloud in front of the cameras.
    unsigned state = 12345;
    const auto next = [&state]()
    {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) & 0xFFFF) / 65535.0;
    };
    for (int k = 0; k < count; ++k)
    {
        const double z = 5 + 3 * next();
        // The ranges are x from -0.66 to 1.54, y from -0.8 to 0.8 and z from 5 to 8.
        scene.Points.emplace_back((next() - 0.3) * 2.2, (next() - 0.5) * 1.6, z);
    }
    scene.Project();
    return scene;
}

double EpipolarResidual(const cv::Mat& F, const SyntheticScene& scene, int a, int b)
{
    cv::Mat converted;
    F.convertTo(converted, CV_64F);
    const cv::Matx33d f = converted;
    double worst = 0;
    for (int k = 0; k < scene.Count(); ++k)
    {
        const auto p1 = scene.Pixels[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
        const auto p2 = scene.Pixels[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)];
        const cv::Vec3d x1(p1.x, p1.y, 1);
        const cv::Vec3d x2(p2.x, p2.y, 1);
        // The distance of p2 from the epipolar line of p1, in pixels.
        const cv::Vec3d line = f * x1;
        const double distance = std::fabs(x2.dot(line)) / std::hypot(line[0], line[1]);
        // A zero line gives 0 / 0, and std::max(worst, NaN) would keep worst, so a useless F would
        // pass as a perfect one.
        if (!std::isfinite(distance))
            return std::numeric_limits<double>::infinity(); // a zero or broken F is no fit
        worst = std::max(worst, distance);
    }
    return worst;
}

} // namespace vistrel::test
