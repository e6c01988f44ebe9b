// SPDX-License-Identifier: BSD-3-Clause
#include "Correspondence.h"

#include "Corners.h"

#include "platform/FloatChecks.h"
#include "platform/TextNumbers.h"

#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <future>

namespace vistrel
{

std::string CorrespondenceRefusal(const cv::Mat& left, const cv::Mat& middle, const cv::Mat& right)
{
    const std::array<std::pair<const cv::Mat*, const char*>, 3> images{
        {{&left, "left"}, {&middle, "middle"}, {&right, "right"}}};
    for (const auto& [image, name] : images)
        if (image->empty())
            return std::string("Matching needs three images: no ") + name + " image is loaded";
    if (left.size() != middle.size() || left.size() != right.size())
        return "Matching needs three images of the same size";
    return {};
}

std::vector<cv::Point2f> TrackPoints(const cv::Mat& from, const cv::Mat& to,
                                     const std::vector<cv::Point2f>& points, int count)
{
    const std::vector<cv::Point2f> start(points.begin(), points.begin() + count);
    std::vector<cv::Point2f> tracked;
    if (start.empty())
        return tracked;
    std::vector<unsigned char> status; // requested by the tracker, not used by the filter
    cv::calcOpticalFlowPyrLK(
        from, to, start, tracked, status, cv::noArray(), cv::Size(TrackerWindow, TrackerWindow), 3,
        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03), 0);
    return tracked;
}

int FilterTracks(std::array<std::vector<cv::Point2f>, 8>& points, int from, int to, int count)
{
    const auto& a = points[static_cast<std::size_t>(from)];
    const auto& b = points[static_cast<std::size_t>(to)];
    float sumX = 0;
    float sumY = 0;
    for (int i = 0; i < count; ++i)
    {
        sumX += std::fabs(a[i].x - b[i].x);
        sumY += std::fabs(a[i].y - b[i].y);
    }
    // No points: 0 / 0, the invalid operation.
    const float meanX = static_cast<float>(platform::Divide(sumX, count));
    const float meanY = static_cast<float>(platform::Divide(sumY, count));

    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        const float dx = std::fabs(a[i].x - b[i].x);
        const float dy = std::fabs(a[i].y - b[i].y);
        if (!(dx < 4 * meanX && dy < meanY))
            continue;
        for (int t = 0; t <= to; ++t)
            points[static_cast<std::size_t>(t)][kept] = points[static_cast<std::size_t>(t)][i];
        ++kept;
    }
    return kept;
}

namespace
{

// The corners of each image whose count is 0, the images at the same time: the parameter texts
// are read once here (the window's boxes belong to this thread), each detection writes a copy of
// its own table, and the copies are taken in image order. A failure so leaves the earlier images'
// corners in place and the later ones untouched, as detections one after the other would.
void DetectMissingCorners(WorkbenchState& state, const FeatureParameters& parameters,
                          CornerImages detected)
{
    const std::array<const cv::Mat*, 3> slots{&state.LeftImage, &state.MiddleImage,
                                              &state.RightImage};
    struct Detection
    {
        std::vector<cv::Point2f> Table;
        std::future<int> Count;
    };
    std::array<Detection, 3> detections;
    std::array<bool, 3> wanted{};
    for (int k = 0; k < 3; ++k)
        wanted[static_cast<std::size_t>(k)] =
            state.CornerCount[k] == 0 && (k == 0 || detected == CornerImages::All);
    if (std::count(wanted.begin(), wanted.end(), true) == 0)
        return;
    const FeatureParameters fixed{
        {parameters.Quality(), parameters.MinDistance(), parameters.MaxNumPoints()}};
    for (std::size_t k = 0; k < 3; ++k)
    {
        if (!wanted[k])
            continue;
        detections[k].Table = state.Points[static_cast<std::size_t>(CornerTable(int(k)))];
        detections[k].Count =
            std::async(std::launch::async,
                       [&, k] { return DetectCorners(*slots[k], detections[k].Table, fixed); });
    }
    // A failure leaves the other detections to end in their futures' destructors.
    for (std::size_t k = 0; k < 3; ++k)
    {
        if (!wanted[k])
            continue;
        const int count = detections[k].Count.get();
        state.Points[static_cast<std::size_t>(CornerTable(int(k)))] =
            std::move(detections[k].Table);
        state.CornerCount[k] = count;
    }
}

} // namespace

void FindCorrespondences(WorkbenchState& state, const cv::Mat& left, const cv::Mat& right,
                         int views, const FeatureParameters& parameters, platform::LogLines& log,
                         const std::function<void()>& loadMiddleImage, CornerImages detected)
{
    parameters.CheckMaxNumPoints();
    if (views > 2 && loadMiddleImage)
        loadMiddleImage();
    if (const std::string refusal = CorrespondenceRefusal(left, state.MiddleImage, right);
        !refusal.empty())
    {
        log.Add(refusal);
        return;
    }

    DetectMissingCorners(state, parameters, detected);
    log.Add("Found corners in left image: " + platform::IntegerText(state.CornerCount[0]) + " ");

    auto& points = state.Points;
    // Pass 1: the corners of Image 1 into Image 2.
    const int started = std::min(state.CornerCount[0], state.Capacity);
    const std::vector<cv::Point2f> inMiddle =
        TrackPoints(left, state.MiddleImage, points[CornerTable(0)], started);
    state.CorrespondenceCount = 0;
    for (int i = 0; i < started; ++i)
    {
        points[MatchedTable(0)][i] = points[CornerTable(0)][i];
        points[MatchedTable(1)][i] = inMiddle[static_cast<std::size_t>(i)];
        ++state.CorrespondenceCount;
    }
    const int afterFirst = FilterTracks(points, MatchedTable(0), MatchedTable(1), started);

    // Pass 2: the kept points of Image 2 into Image 3; all three tables move together.
    state.CorrespondenceCount = 0;
    const std::vector<cv::Point2f> inRight =
        TrackPoints(state.MiddleImage, right, points[MatchedTable(1)], afterFirst);
    for (int j = 0; j < afterFirst; ++j)
    {
        points[MatchedTable(2)][j] = inRight[static_cast<std::size_t>(j)];
        ++state.CorrespondenceCount;
    }
    state.CorrespondenceCount = FilterTracks(points, MatchedTable(1), MatchedTable(2), afterFirst);
    log.Add("Found correspondences: " + platform::IntegerText(state.CorrespondenceCount) + " ");
}

} // namespace vistrel
