// SPDX-License-Identifier: BSD-3-Clause
// The whole calibration of the shipped sample triplet, as the "Calibrate" button runs it (the
// middle picture handed over instead of asked for), and the share of its time spent outside
// OpenCV's calls; and the calibration with the metric refinement on both sample triplets, as the
// window and the command line run it.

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

cv::Mat Sample(const char* name, const char* triplet = "triplet-temple")
{
    return cv::imread(std::string(PROJECT_SAMPLES_DIR) + "/" + triplet + "/" + name,
                      cv::IMREAD_GRAYSCALE);
}

// One calibration's state, fresh for each run: the workbench holding Images 1 and 3, the
// geometry and the log.
struct Run
{
    Run(const cv::Mat& left, const cv::Mat& right)
    {
        Workbench.LeftImage = left;
        Workbench.RightImage = right;
    }
    vistrel::WorkbenchState Workbench{1000};
    vistrel::GeometryState Geometry;
    CorrespondenceClock Log;
};

// The window's default corner parameters.
const vistrel::FeatureParameters Defaults{{"1e-3", "10", "1000"}};

void CalibrateSampleTriplet(benchmark::State& state)
{
    const cv::Mat left = Sample("view1.bmp");
    const cv::Mat middle = Sample("view2.bmp");
    const cv::Mat right = Sample("view3.bmp");
    const vistrel::FeatureParameters& parameters = Defaults;
    Clock::duration total{}, correspondence{};
    // The views exist before a click; the lines are drawn over each other.
    platform::Canvas leftView(platform::Picture(left.cols, left.rows));
    platform::Canvas rightView(platform::Picture(right.cols, right.rows));
    vistrel::ResetOpenCvCallTime();
    for (auto _ : state)
    {
        const auto start = Clock::now();
        Run run(left, right);
        auto& workbench = run.Workbench; // a reference, not a binding: lambdas capture it
        // Image 2 is asked for first thing in the correspondence step.
        Clock::time_point asked;
        const auto result = vistrel::CalibrateThreeViews(
            run.Geometry, workbench, {parameters, false}, {run.Log, nullptr, &leftView, &rightView},
            [&]
            {
                asked = Clock::now();
                workbench.MiddleImage = middle;
            });
        benchmark::DoNotOptimize(result);
        total += Clock::now() - start;
        correspondence += run.Log.Found - asked;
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

// "Calibrate" with the refinement on the temple (first argument 0) or the fountain (1), the
// corners of every view as the window finds them (second argument 0) or only Image 1's, the
// tracked ones, as the command line does (1). The scale-invariant tracks run beside the rest.
void CalibrateAndRefine(benchmark::State& state)
{
    const char* triplet = state.range(0) == 0 ? "triplet-temple" : "triplet-fountain";
    const cv::Mat left = Sample("view1.bmp", triplet);
    const cv::Mat middle = Sample("view2.bmp", triplet);
    const cv::Mat right = Sample("view3.bmp", triplet);
    const vistrel::CalibrationSettings settings{
        Defaults, true, 0,
        state.range(1) == 0 ? vistrel::CornerImages::All : vistrel::CornerImages::Tracked};
    double focal = 0;
    for (auto _ : state)
    {
        Run run(left, right);
        auto& workbench = run.Workbench; // a reference, not a binding: lambdas capture it
        const auto result =
            vistrel::CalibrateThreeViews(run.Geometry, workbench, settings, {.Log = run.Log},
                                         [&] { workbench.MiddleImage = middle; });
        focal =
            result.Refinement && result.Refinement->Result ? result.Refinement->Result->Focal : 0;
    }
    state.counters["focal"] = focal;
}
BENCHMARK(CalibrateAndRefine)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
