// SPDX-License-Identifier: BSD-3-Clause
// The whole calibration of the shipped sample triplet, as the "Calibrate" button runs it (the
// middle picture handed over instead of asked for), and the share of its time spent outside
// OpenCV's calls.

#include "CalibrationPipeline.h"

#include "vistrel/geometry/MatrixToolkit.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <string>

namespace
{

using Clock = std::chrono::steady_clock;

// Notes when the correspondence step logs its result, which is its last act.
struct CorrespondenceClock : platform::LogLines
{
    Clock::time_point Found;
    void Add(const std::string& line) override
    {
        if (line.rfind("Found correspondences: ", 0) == 0)
            Found = Clock::now();
    }
};

struct NoSeries : vistrel::PointSeries
{
    void Clear() override {}
    void Add(float, float, float, const std::string&, platform::TColor) override {}
    void SetTitle(const std::string&) override {}
};

cv::Mat Sample(const char* name)
{
    return cv::imread(std::string(PROJECT_SAMPLES_DIR) + "/triplet-temple/" + name,
                      cv::IMREAD_GRAYSCALE);
}

void CalibrateSampleTriplet(benchmark::State& state)
{
    const cv::Mat left = Sample("view1.bmp");
    const cv::Mat middle = Sample("view2.bmp");
    const cv::Mat right = Sample("view3.bmp");
    const vistrel::FeatureParameters parameters{[] { return std::string("1e-3"); },
                                                [] { return std::string("10"); },
                                                [] { return std::string("1000"); }};
    Clock::duration total{}, correspondence{};
    // The views exist before a click; the lines are drawn over each other.
    platform::Canvas leftView(platform::Picture(left.cols, left.rows));
    platform::Canvas rightView(platform::Picture(right.cols, right.rows));
    vistrel::ResetOpenCvCallTime();
    for (auto _ : state)
    {
        const auto start = Clock::now();
        vistrel::WorkbenchState workbench(1000);
        workbench.LeftImage = left;
        workbench.RightImage = right;
        vistrel::GeometryState geometry;
        CorrespondenceClock log;
        NoSeries series;
        // Image 2 is asked for first thing in the correspondence step.
        Clock::time_point asked;
        const auto result = vistrel::CalibrateThreeViews(geometry, workbench, {parameters, false},
                                                         {log, series, leftView, rightView},
                                                         [&]
                                                         {
                                                             asked = Clock::now();
                                                             workbench.MiddleImage = middle;
                                                         });
        benchmark::DoNotOptimize(result);
        total += Clock::now() - start;
        correspondence += log.Found - asked;
    }
    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    const double all = seconds(total);
    const double tracking = seconds(correspondence);
    const double geometryCv = seconds(vistrel::OpenCvCallTime());
    const double geometry = all - tracking;
    // The correspondence step is OpenCV's corner detector and tracker but for two linear walks
    // over the tracks, so it counts as inside OpenCV.
    state.counters["outside_opencv_%"] = 100 * (all - tracking - geometryCv) / all;
    state.counters["geometry_outside_opencv_%"] = 100 * (geometry - geometryCv) / geometry;
    state.counters["correspondence_ms"] = 1000 * tracking / state.iterations();
    state.counters["geometry_ms"] = 1000 * geometry / state.iterations();
}

BENCHMARK(CalibrateSampleTriplet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
