// SPDX-License-Identifier: BSD-3-Clause
// The metric refinement: the stage as "Calibrate" runs it on both sample triplets (its own tracks
// found and merged with the corner tracks, then refined), its parts, and the refinement of a
// synthetic narrow field of view.

#include "MetricRefinement.h"
#include "SiftTracks.h"
#include "SolverTestStart.h"
#include "TrackMerge.h"

#include "testing/CornerTracks.h"
#include "vistrel/calibration/CalibrationPipeline.h"
#include "vistrel/features/Correspondence.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

#include <random>
#include <string>

namespace
{

// Indexed by the benchmarks' Arg value, so a new entry is run only once an Arg with its index is
// registered too.
const char* const Triplets[] = {"triplet-temple", "triplet-fountain"};

std::array<cv::Mat, 3> Triplet(const char* triplet)
{
    std::array<cv::Mat, 3> grey;
    // The files count from 1 and the views from 0: v = 0 reads view1.bmp.
    for (std::size_t v = 0; v < 3; ++v)
        grey[v] = cv::imread(std::string(PROJECT_SAMPLES_DIR) + "/" + triplet + "/view" +
                                 std::to_string(v + 1) + ".bmp",
                             cv::IMREAD_GRAYSCALE);
    return grey;
}

void CorrespondenceSearch(benchmark::State& state)
{
    const auto grey = Triplet(Triplets[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(vistrel::test::FindCornerTracks(grey).cols);
}
BENCHMARK(CorrespondenceSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole stage after the linear calibration: its own tracks, merged with the corner tracks,
// and their refinement.
void RefinementStage(benchmark::State& state)
{
    const auto grey = Triplet(Triplets[state.range(0)]);
    const cv::Mat corners = vistrel::test::FindCornerTracks(grey);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            vistrel::RefineMetric(vistrel::RefinementTracks(corners, grey), grey[0].size()));
    const auto outcome =
        vistrel::RefineMetric(vistrel::RefinementTracks(corners, grey), grey[0].size());
    state.counters["focal"] = outcome.Result ? outcome.Result->Focal : 0;
    state.counters["inliers"] = outcome.Result ? double(outcome.Result->Tracks.size()) : 0;
}
BENCHMARK(RefinementStage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Its parts: the scale-invariant tracks, the merge, the refinement of the merged tracks.
void SiftTrackSearch(benchmark::State& state)
{
    const auto grey = Triplet(Triplets[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(vistrel::FindSiftTracks(grey).cols);
}
BENCHMARK(SiftTrackSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void MergeSampleTracks(benchmark::State& state)
{
    const auto grey = Triplet(Triplets[state.range(0)]);
    const std::vector<cv::Mat> sets = {vistrel::test::FindCornerTracks(grey),
                                       vistrel::FindSiftTracks(grey)};
    for (auto _ : state)
        benchmark::DoNotOptimize(vistrel::MergeTracks(sets).cols);
    state.counters["given"] = sets[0].cols + sets[1].cols;
    state.counters["merged"] = vistrel::MergeTracks(sets).cols;
}
BENCHMARK(MergeSampleTracks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void RefineMergedTracks(benchmark::State& state)
{
    const auto grey = Triplet(Triplets[state.range(0)]);
    const cv::Mat tracks = vistrel::RefinementTracks(vistrel::test::FindCornerTracks(grey), grey);
    for (auto _ : state)
        benchmark::DoNotOptimize(vistrel::RefineMetric(tracks, grey[0].size()));
}
BENCHMARK(RefineMergedTracks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A narrow field of view: 11 degrees across 640 pixels (focal length 3325 px), three views 4
// degrees apart turning about a cloud 2 units deep at distance 10, 500 tracks with 0.2 px of
// noise and 5 % outliers.
cv::Mat NarrowFieldTracks()
{
    const double focal = 320 / std::tan(5.5 * CV_PI / 180);
    // The fixed seed gives every run of one build the same tracks, which keeps times and counters
    // comparable.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> cloud(-1, 1), anywhere(0, 1);
    std::normal_distribution<double> noise(0, 0.2);
    const cv::Vec3d centre(0, 0, 10);
    std::array<cv::Matx33d, 3> rotations;
    std::array<cv::Vec3d, 3> translations;
    for (std::size_t v = 0; v < 3; ++v)
    {
        // The angles are -4, 0 and 4 degrees, so the middle view's frame is the world frame.
        const double a = (static_cast<double>(v) - 1) * 4 * CV_PI / 180;
        rotations[v] =
            cv::Matx33d(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
        // Chosen so that R * centre + t = centre: the cloud's centre stays at depth 10 on every
        // view's axis and projects to (320, 240).
        translations[v] = centre - rotations[v] * centre;
    }
    const int count = 500;
    cv::Mat measured(9, count, CV_32F);
    for (int k = 0; k < count; ++k)
    {
        const cv::Vec3d X = centre + cv::Vec3d(cloud(random), 0.7 * cloud(random), cloud(random));
        // Every twentieth track, 25 of the 500. Its position is drawn anew in each view, so no two
        // of its views agree except by chance.
        const bool outlier = k % 20 == 0;
        for (int v = 0; v < 3; ++v)
        {
            const cv::Vec3d p = rotations[std::size_t(v)] * X + translations[std::size_t(v)];
            // A point 0.5 to the right of the axis at depth 10 lands about 166 pixels right of the
            // centre, near x = 486.
            const double x = outlier ? 640 * anywhere(random) : focal * p[0] / p[2] + 320;
            const double y = outlier ? 480 * anywhere(random) : focal * p[1] / p[2] + 240;
            measured.at<float>(3 * v, k) = static_cast<float>(x + noise(random));
            measured.at<float>(3 * v + 1, k) = static_cast<float>(y + noise(random));
            measured.at<float>(3 * v + 2, k) = 1;
        }
    }
    return measured;
}

void RefineNarrowField(benchmark::State& state)
{
    const cv::Mat measured = NarrowFieldTracks();
    for (auto _ : state)
        benchmark::DoNotOptimize(vistrel::RefineMetric(measured, cv::Size(640, 480)));
    // An untimed run for the counters. Sigma may show NaN, which means the views do not determine
    // the focal length, while 0 for all three means a refusal.
    const auto outcome = vistrel::RefineMetric(measured, cv::Size(640, 480));
    state.counters["focal"] = outcome.Result ? outcome.Result->Focal : 0;
    state.counters["sigma"] = outcome.Result ? outcome.Result->FocalSigma : 0;
    state.counters["inliers"] = outcome.Result ? double(outcome.Result->Tracks.size()) : 0;
}
BENCHMARK(RefineNarrowField)->Unit(benchmark::kMillisecond);

// One fit of everything from a start 5 % off the focal length on a sample triplet's kept tracks
// (its first argument), by our three-camera solver (second argument 0) or Ceres' general one (1);
// both end at the same minimum.
void ThreeCameraFit(benchmark::State& state)
{
    using namespace vistrel::metric;
    const SolverStart start = MovedSolution(Triplet(Triplets[state.range(0)]));
    const FitSettings settings{.Steps = state.range(1) == 0 ? Stepper::Own : Stepper::Ceres};
    for (auto _ : state)
    {
        Adjustment a = start.Cameras;
        benchmark::DoNotOptimize(
            Adjust(a, start.Pixels, start.Centre, start.LossScale, false, Fit::Full, settings));
    }
    state.counters["tracks"] = static_cast<double>(start.Cameras.Tracks.size());
}
BENCHMARK(ThreeCameraFit)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
