// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// Test doubles and an exact synthetic scene for the geometry tests.

#include "vistrel/geometry/CalibrationRun.h"
#include "vistrel/geometry/GeometryState.h"
#include "vistrel/geometry/PointSeries.h"

#include "platform/LogLines.h"

#include <opencv2/core.hpp>

#include <array>
#include <string>
#include <vector>

namespace vistrel::test
{

struct RecordingLog : platform::LogLines
{
    std::vector<std::string> Lines;
    void Add(const std::string& line) override { Lines.push_back(line); }
};

struct RecordingSeries : PointSeries
{
    struct Point
    {
        float X, Y, Z;
        std::string Label;
        platform::TColor Color;
    };
    std::vector<Point> Points;
    std::string Title = "TChart";
    int Clears = 0;

    void Clear() override
    {
        Points.clear();
        ++Clears;
    }
    void Add(float x, float y, float z, const std::string& label, platform::TColor color) override
    {
        Points.push_back({x, y, z, label, color});
    }
    void SetTitle(const std::string& title) override { Title = title; }
};

// Three calibrated cameras (zero skew, principal point at the image centre, focal lengths in the
// ratio of the image sides, so the self-calibration model holds exactly) looking at points in
// front of all of them. World frame = camera 0.
struct SyntheticScene
{
    int Width = 640;
    int Height = 480;
    cv::Matx33d K;
    std::array<cv::Matx33d, 3> Rotations;
    std::array<cv::Vec3d, 3> Translations;
    std::vector<cv::Vec3d> Points;
    std::array<std::vector<cv::Point2f>, 3> Pixels;

    int Count() const { return static_cast<int>(Points.size()); }
    // Recomputes Pixels from K, the poses and the points.
    void Project();
    // Rows x, y, 1 of one view (3 x N), or all views stacked (9 x N).
    cv::Mat PixelRows(int view) const;
    cv::Mat Measured() const;
};

SyntheticScene MakeSyntheticScene(int count = 40);

// The initial guess of a 640 x 480 picture: focal lengths 1.5 times its sides.
inline cv::Mat SceneInitialK()
{
    return cv::Mat(cv::Matx33f(960, 0, 320, 0, 720, 240, 0, 0, 1));
}

// The two-view projective start of a scene: F of views 0 and 2, then the reconstruction.
void StartTwoView(const SyntheticScene& scene, GeometryState& geometry, CalibrationRun& run,
                  RecordingLog& log);

// The largest distance in pixels of a point of view b from the epipolar line F p of its partner
// in view a.
double EpipolarResidual(const cv::Mat& F, const SyntheticScene& scene, int a, int b);

} // namespace vistrel::test
