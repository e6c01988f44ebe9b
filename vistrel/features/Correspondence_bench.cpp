// SPDX-License-Identifier: BSD-3-Clause
// Corner detection and the automatic correspondence on the sample triplet. Two estimates of the
// share of the time spent outside OpenCV's calls (parameter texts, table copies, the two filter
// passes, log lines):
//   outside_opencv:               our own steps replayed on the run's data, over the run's time;
//   outside_opencv_by_difference: the run against the bare OpenCV calls on the same data (noisy:
//                                 the difference of two large times).
#include "Corners.h"
#include "Correspondence.h"

#include "platform/TextNumbers.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <chrono>

namespace
{

using Clock = std::chrono::steady_clock;
using Tables = std::array<std::vector<cv::Point2f>, 8>;

const vistrel::FeatureParameters Defaults{{"1e-3", "10", "1000"}};

cv::Mat View(int k)
{
    return cv::imread(std::string(PROJECT_SAMPLES_DIR) + "/triplet-temple/view" +
                          std::to_string(k) + ".bmp",
                      cv::IMREAD_GRAYSCALE);
}

class NoLog : public platform::LogLines
{
public:
    void Add(const std::string& line) override { benchmark::DoNotOptimize(line.data()); }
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

// Our own part of one detection: the three parameter texts, the checks, the copy into the table.
void OwnDetectionSteps(const std::vector<cv::Point2f>& corners, std::vector<cv::Point2f>& table)
{
    benchmark::DoNotOptimize(platform::TextToFloat(Defaults.Quality()));
    benchmark::DoNotOptimize(platform::TextToFloat(Defaults.MinDistance()));
    const int count = vistrel::CornerRequest(platform::TextToInt(Defaults.MaxNumPoints()),
                                             static_cast<int>(table.size()));
    std::copy_n(corners.begin(), std::min<std::size_t>(corners.size(), count), table.begin());
    benchmark::ClobberMemory();
}

void BM_DetectCorners(benchmark::State& state)
{
    const cv::Mat image = View(1);
    const std::vector<cv::Point2f> corners = BareCorners(image);
    std::vector<cv::Point2f> table(1000);
    double ours = 0, bare = 0, own = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(vistrel::DetectCorners(image, table, Defaults));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(BareCorners(image));
        const auto t2 = Clock::now();
        OwnDetectionSteps(corners, table);
        const auto t3 = Clock::now();
        ours += Seconds(t0, t1);
        bare += Seconds(t1, t2);
        own += Seconds(t2, t3);
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.counters["outside_opencv"] = own / ours;
    state.counters["outside_opencv_by_difference"] = (ours - bare) / ours;
}
BENCHMARK(BM_DetectCorners)->UseManualTime()->Unit(benchmark::kMillisecond);

// A whole run as "Matching" makes it: the corners of all three images, then both passes.
void BM_FindCorrespondences(benchmark::State& state)
{
    const cv::Mat left = View(1), middle = View(2), right = View(3);
    // What OpenCV gives for this data, recorded once for the replay of our own steps.
    const std::array<std::vector<cv::Point2f>, 3> corners{BareCorners(left), BareCorners(middle),
                                                          BareCorners(right)};
    const std::vector<cv::Point2f> inMiddle = BareTrack(left, middle, corners[0]);
    Tables first;
    first[0] = corners[0];
    first[1] = inMiddle;
    first[2].resize(corners[0].size());
    const int kept = vistrel::FilterTracks(first, 0, 1, static_cast<int>(corners[0].size()));
    const std::vector<cv::Point2f> survivors(first[1].begin(), first[1].begin() + kept);
    const std::vector<cv::Point2f> inRight = BareTrack(middle, right, survivors);

    NoLog log;
    double ours = 0, bare = 0, own = 0;
    Tables replay;
    for (auto& t : replay)
        t.resize(1000);
    for (auto _ : state)
    {
        vistrel::WorkbenchState workbench(1000);
        workbench.LeftImage = left;
        workbench.RightImage = right;
        const auto t0 = Clock::now();
        vistrel::FindCorrespondences(workbench, left, right, 3, Defaults, log,
                                     [&] { workbench.MiddleImage = middle; });
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(BareCorners(left));
        benchmark::DoNotOptimize(BareCorners(middle));
        benchmark::DoNotOptimize(BareCorners(right));
        benchmark::DoNotOptimize(BareTrack(left, middle, corners[0]));
        benchmark::DoNotOptimize(BareTrack(middle, right, survivors));
        const auto t2 = Clock::now();
        // Our own steps of the same run, on the recorded results.
        benchmark::DoNotOptimize(platform::TextToInt(Defaults.MaxNumPoints()));
        for (int k = 0; k < 3; ++k)
            OwnDetectionSteps(corners[k], replay[5 + k]);
        log.Add("Found corners in left image: " +
                platform::IntegerText(static_cast<int>(corners[0].size())) + " ");
        const int p = static_cast<int>(corners[0].size());
        const std::vector<cv::Point2f> start(replay[5].begin(), replay[5].begin() + p);
        for (int i = 0; i < p; ++i)
            replay[0][i] = replay[5][i], replay[1][i] = inMiddle[i];
        const int k1 = vistrel::FilterTracks(replay, 0, 1, p);
        const std::vector<cv::Point2f> second(replay[1].begin(), replay[1].begin() + k1);
        for (int j = 0; j < k1; ++j)
            replay[2][j] = inRight[j];
        const int f = vistrel::FilterTracks(replay, 1, 2, k1);
        log.Add("Found correspondences: " + platform::IntegerText(f) + " ");
        benchmark::DoNotOptimize(start.data());
        benchmark::DoNotOptimize(second.data());
        const auto t3 = Clock::now();
        ours += Seconds(t0, t1);
        bare += Seconds(t1, t2);
        own += Seconds(t2, t3);
        state.SetIterationTime(Seconds(t0, t1));
        state.counters["correspondences"] = workbench.CorrespondenceCount;
    }
    state.counters["outside_opencv"] = own / ours;
    // The three detections run at the same time, so the bare calls one after the other take
    // longer than the run: this is how many times, and the difference above goes negative.
    state.counters["bare_calls_one_after_another"] = bare / ours;
    state.counters["outside_opencv_by_difference"] = (ours - bare) / ours;
}
BENCHMARK(BM_FindCorrespondences)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
