// Corner detection and the automatic correspondence on the sample triplet, each timed against
// the bare OpenCV calls it makes on the same data: "outside_opencv" is the share of the time
// spent in our own code (parameter reading, copies, the two filter passes).
#include "Corners.h"
#include "Correspondence.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <chrono>

namespace
{

using Clock = std::chrono::steady_clock;

const vistrel::FeatureParameters Defaults{[] { return std::string("1e-3"); },
                                          [] { return std::string("10"); },
                                          [] { return std::string("1000"); }};

cv::Mat View(int k)
{
    return cv::imread(std::string(PROJECT_SAMPLES_DIR) + "/triplet-temple/view" +
                          std::to_string(k) + ".bmp",
                      cv::IMREAD_GRAYSCALE);
}

class NoLog : public platform::LogLines
{
public:
    void Add(const std::string&) override {}
};

const cv::TermCriteria Criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);

std::vector<cv::Point2f> BareCorners(const cv::Mat& image)
{
    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(image, corners, 1000, 1e-3, 10, cv::noArray(), 3, false, 0.04);
    cv::cornerSubPix(image, corners, cv::Size(10, 10), cv::Size(-1, -1), Criteria);
    return corners;
}

std::vector<cv::Point2f> BareTrack(const cv::Mat& from, const cv::Mat& to,
                                   const std::vector<cv::Point2f>& points)
{
    std::vector<cv::Point2f> tracked;
    std::vector<unsigned char> status;
    cv::calcOpticalFlowPyrLK(from, to, points, tracked, status, cv::noArray(), cv::Size(21, 21), 3,
                             Criteria, 0);
    return tracked;
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void ReportShare(benchmark::State& state, double ours, double bare)
{
    state.counters["outside_opencv"] = ours > 0 ? (ours - bare) / ours : 0;
}

void BM_DetectCorners(benchmark::State& state)
{
    const cv::Mat image = View(1);
    std::vector<cv::Point2f> table(1000);
    double ours = 0, bare = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(vistrel::DetectCorners(image, table, Defaults));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(BareCorners(image));
        const auto t2 = Clock::now();
        ours += Seconds(t0, t1);
        bare += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    ReportShare(state, ours, bare);
}
BENCHMARK(BM_DetectCorners)->UseManualTime()->Unit(benchmark::kMillisecond);

// A whole run as "Matching" makes it: the corners of all three images, then both passes.
void BM_FindCorrespondences(benchmark::State& state)
{
    const cv::Mat left = View(1), middle = View(2), right = View(3);
    NoLog log;
    double ours = 0, bare = 0;
    for (auto _ : state)
    {
        vistrel::WorkbenchState workbench(1000);
        workbench.LeftImage = left;
        workbench.RightImage = right;
        const auto t0 = Clock::now();
        vistrel::FindCorrespondences(workbench, left, right, 3, Defaults, log,
                                     [&] { workbench.MiddleImage = middle; });
        const auto t1 = Clock::now();
        const auto corners = BareCorners(left);
        benchmark::DoNotOptimize(BareCorners(middle));
        benchmark::DoNotOptimize(BareCorners(right));
        const auto inMiddle = BareTrack(left, middle, corners);
        const auto t2 = Clock::now();
        // The second pass tracks the survivors of the first (found outside the timing).
        std::array<std::vector<cv::Point2f>, 8> tables;
        tables[0] = corners;
        tables[1] = inMiddle;
        const int kept = vistrel::FilterTracks(tables, 0, 1, static_cast<int>(corners.size()));
        const std::vector<cv::Point2f> survivors(tables[1].begin(), tables[1].begin() + kept);
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(BareTrack(middle, right, survivors));
        const auto t4 = Clock::now();
        ours += Seconds(t0, t1);
        bare += Seconds(t1, t2) + Seconds(t3, t4);
        state.SetIterationTime(Seconds(t0, t1));
        state.counters["correspondences"] = workbench.CorrespondenceCount;
    }
    ReportShare(state, ours, bare);
}
BENCHMARK(BM_FindCorrespondences)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
