// The metric refinement of the sample triplet's correspondences, beside the correspondence
// search that produces them.

#include "MetricRefinement.h"
#include "SiftTracks.h"

#include "vistrel/features/Correspondence.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

#include <string>

namespace
{

// Discards each line, so the timings of the search carry no cost for storing or printing log text.
struct NoLog : platform::LogLines
{
    void Add(const std::string&) override {}
};

cv::Mat Sample(const char* name, const char* triplet = "triplet-temple")
{
    // imread returns an empty matrix instead of throwing when a picture is absent or unreadable,
    // so a wrong samples directory surfaces later, in the code that uses the picture.
    return cv::imread(std::string(PROJECT_SAMPLES_DIR) + "/" + triplet + "/" + name,
                      cv::IMREAD_GRAYSCALE);
}

std::array<cv::Mat, 3> Triplet(const char* triplet)
{
    return {Sample("view1.bmp", triplet), Sample("view2.bmp", triplet),
            Sample("view3.bmp", triplet)};
}

// The Arg values of the two track benchmarks index this array: Arg(0) runs the temple and Arg(1)
// the fountain. A further entry is measured only once each registration gets its own Arg.
const char* const Triplets[] = {"triplet-temple", "triplet-fountain"};

// The stage's own tracks through the three pictures.
void SiftTrackSearch(benchmark::State& state)
{
    const auto grey = Triplet(Triplets[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(vistrel::FindSiftTracks(grey).cols);
}
BENCHMARK(SiftTrackSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The refinement of those tracks.
void RefineSiftTracks(benchmark::State& state)
{
    const auto grey = Triplet(Triplets[state.range(0)]);
    // Runs once before the timed loop, which therefore measures RefineMetric alone, on the same
    // tracks in each iteration.
    const cv::Mat measured = vistrel::FindSiftTracks(grey);
    for (auto _ : state)
        benchmark::DoNotOptimize(vistrel::RefineMetric(measured, grey[0].size()));
}
BENCHMARK(RefineSiftTracks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One correspondence search of the triplet with the window's default parameters.
vistrel::WorkbenchState Correspond()
{
    // Static, so the files are decoded on the first call only and later searches reuse the pixels.
    static const cv::Mat left = Sample("view1.bmp"), middle = Sample("view2.bmp"),
                         right = Sample("view3.bmp");
    vistrel::WorkbenchState workbench(1000);
    workbench.LeftImage = left;
    workbench.RightImage = right;
    const vistrel::FeatureParameters parameters{[] { return std::string("1e-3"); },
                                                [] { return std::string("10"); },
                                                [] { return std::string("1000"); }};
    NoLog log;
    // The middle picture reaches the workbench only when the search invokes this callback; it
    // captures by reference, so it must not be kept beyond Correspond.
    vistrel::FindCorrespondences(workbench, left, right, 3, parameters, log,
                                 [&] { workbench.MiddleImage = middle; });
    return workbench;
}

void CorrespondenceSearch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Correspond().CorrespondenceCount);
}
BENCHMARK(CorrespondenceSearch)->Unit(benchmark::kMillisecond);

void RefineSampleTriplet(benchmark::State& state)
{
    const auto workbench = Correspond();
    const int count = workbench.CorrespondenceCount;
    // Three homogeneous rows for each view and one column for each correspondence: view 2 fills
    // rows 6, 7 and 8 of column k.
    cv::Mat measured(9, count, CV_32F);
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < count; ++k)
        {
            const auto p = workbench.Points[static_cast<std::size_t>(vistrel::MatchedTable(v))]
                                           [static_cast<std::size_t>(k)];
            measured.at<float>(3 * v, k) = p.x;
            measured.at<float>(3 * v + 1, k) = p.y;
            measured.at<float>(3 * v + 2, k) = 1;
        }
    for (auto _ : state)
        benchmark::DoNotOptimize(vistrel::RefineMetric(measured, workbench.LeftImage.size()));
}
BENCHMARK(RefineSampleTriplet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
