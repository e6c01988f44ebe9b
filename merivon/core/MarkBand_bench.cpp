// SPDX-License-Identifier: BSD-3-Clause
// The two costs a user feels on a large picture: a band change (the marking and count of the
// whole region) and one pointer move while a region is being adjusted. Each is printed as a
// ratio to what it is measured against: OpenCV's mask, count and fill for the marking, one copy
// of the view's picture for the move.
#include "MarkBand.h"
#include "RegionRules.h"
#include "ViewDrawing.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace
{

constexpr int Side = 4000;

const cv::Mat& Levels()
{
    static const cv::Mat levels = []
    {
        cv::Mat m(Side, Side, CV_8UC1);
        cv::RNG rng(12345);
        rng.fill(m, cv::RNG::UNIFORM, 0, 256);
        return m;
    }();
    return levels;
}

merivon::GreyLevels LevelsView()
{
    const cv::Mat& m = Levels();
    return {m.data, m.cols, m.rows, m.step[0]};
}

const platform::Picture& GreyPicture()
{
    static const platform::Picture picture = []
    {
        platform::Picture p(Side, Side);
        const cv::Mat& m = Levels();
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
            {
                const std::uint8_t v = m.at<std::uint8_t>(y, x);
                p.At(x, y) = platform::PixelFromColor(platform::ColorFromRgb(v, v, v));
            }
        return p;
    }();
    return picture;
}

void BM_MarkBand(benchmark::State& state)
{
    platform::Picture view = GreyPicture();
    const merivon::Rect whole{0, 0, Side, Side};
    std::int64_t count = 0;
    for (auto _ : state)
    {
        count = merivon::MarkBand(LevelsView(), whole, 0, 150, view);
        benchmark::DoNotOptimize(view.Pixels.data());
    }
    state.counters["count"] = static_cast<double>(count);
}
BENCHMARK(BM_MarkBand)->Unit(benchmark::kMillisecond);

void BM_OpenCvBand(benchmark::State& state)
{
    cv::Mat view(Side, Side, CV_8UC4);
    std::memcpy(view.data, GreyPicture().Pixels.data(), view.total() * 4);
    cv::Mat mask;
    int count = 0;
    for (auto _ : state)
    {
        cv::inRange(Levels(), cv::Scalar(0), cv::Scalar(150), mask);
        count = cv::countNonZero(mask);
        view.setTo(cv::Scalar(0, 0, 255, 255), mask);
        benchmark::DoNotOptimize(view.data);
    }
    state.counters["count"] = count;
}
BENCHMARK(BM_OpenCvBand)->Unit(benchmark::kMillisecond);

// The mask and the count alone, without painting: a stricter yardstick than the one above.
void BM_OpenCvCountOnly(benchmark::State& state)
{
    cv::Mat mask;
    int count = 0;
    for (auto _ : state)
    {
        cv::inRange(Levels(), cv::Scalar(0), cv::Scalar(150), mask);
        count = cv::countNonZero(mask);
        benchmark::DoNotOptimize(count);
    }
    state.counters["count"] = count;
}
BENCHMARK(BM_OpenCvCountOnly)->Unit(benchmark::kMillisecond);

// RedrawView, the edge rule and the outline, with the settings a completed region leaves.
void BM_AdjustingMove(benchmark::State& state)
{
    platform::Canvas view(GreyPicture());
    view.PenColor = platform::clBlue;
    view.Brush = platform::BrushStyle::Clear;
    merivon::Rect region{100, 100, Side - 100, Side - 100};
    int x = Side - 100;
    int step = -1;
    for (auto _ : state)
    {
        merivon::RedrawView(view, GreyPicture(), region);
        region = merivon::AdjustedRegion(region, merivon::ViewCursor::SizeWE, x + step, 500, step,
                                         0, Side, Side);
        merivon::DrawOutline(view, region);
        benchmark::DoNotOptimize(merivon::CursorFor(region, x, 500));
        x += step;
        if (x < Side / 2 || x > Side - 100)
            step = -step;
    }
}
BENCHMARK(BM_AdjustingMove)->Unit(benchmark::kMillisecond);

void BM_CopyView(benchmark::State& state)
{
    platform::Picture copy(Side, Side);
    for (auto _ : state)
    {
        std::copy(GreyPicture().Pixels.begin(), GreyPicture().Pixels.end(), copy.Pixels.begin());
        benchmark::DoNotOptimize(copy.Pixels.data());
    }
}
BENCHMARK(BM_CopyView)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> Seconds; // the mean over repetitions when there are several
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration ||
                (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean"))
                Seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b)
    {
        const auto x = reporter.Seconds.find(a), y = reporter.Seconds.find(b);
        if (x != reporter.Seconds.end() && y != reporter.Seconds.end() && y->second > 0)
            std::printf("%s / %s = %.2f\n", a, b, x->second / y->second);
    };
    ratio("BM_MarkBand", "BM_OpenCvBand");    // the limit is 1.5
    ratio("BM_AdjustingMove", "BM_CopyView"); // the limit is 2
    ratio("BM_MarkBand", "BM_OpenCvCountOnly");
    benchmark::Shutdown();
    return 0;
}
