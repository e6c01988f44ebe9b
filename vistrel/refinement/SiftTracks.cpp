// SPDX-License-Identifier: BSD-3-Clause
#include "SiftTracks.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <future>
#include <utility>
#include <vector>

namespace vistrel
{

namespace
{

// For every feature of a, the feature of b it matches both ways with the ratio test, or -1.
std::vector<int> MutualMatches(const cv::Mat& a, const cv::Mat& b, double ratio)
{
    std::vector<int> result(static_cast<std::size_t>(a.rows), -1);
    if (a.rows < 2 || b.rows < 2)
        return result;
    cv::BFMatcher matcher(cv::NORM_L2);
    const auto best = [&](const cv::Mat& from, const cv::Mat& to)
    {
        std::vector<std::vector<cv::DMatch>> knn;
        matcher.knnMatch(from, to, knn, 2);
        std::vector<int> match(static_cast<std::size_t>(from.rows), -1);
        for (const auto& m : knn)
            if (m.size() == 2 && m[0].distance < ratio * m[1].distance)
                match[static_cast<std::size_t>(m[0].queryIdx)] = m[0].trainIdx;
        return match;
    };
    const auto forward = best(a, b), backward = best(b, a);
    for (std::size_t i = 0; i < forward.size(); ++i)
        if (forward[i] >= 0 &&
            backward[static_cast<std::size_t>(forward[i])] == static_cast<int>(i))
            result[i] = forward[i];
    return result;
}

// The detector's features of a picture, placed in its pixels. The detector doubles the picture
// with a bilinear resize, whose pixel k samples the picture at k / 2 - 1/4, and reports a feature
// found at u in the doubled picture at u / 2: every feature of every octave (each halves the
// doubled one by taking every other pixel) comes out a quarter pixel right of and below where it
// is (measured on blobs at known places: +0.24 / +0.25 px; FindSiftTracks.PlacesFeatures-
// WhereTheBlobsAre holds them within 0.05 px).
void DetectInPlace(const cv::Mat& grey, int maxFeatures, std::vector<cv::KeyPoint>& keys,
                   cv::Mat& descriptors)
{
    cv::SIFT::create(maxFeatures)->detectAndCompute(grey, cv::noArray(), keys, descriptors);
    constexpr float doublingShift = 0.25f;
    for (auto& key : keys)
        key.pt -= cv::Point2f(doublingShift, doublingShift);
}

// The features of one picture, detected on a copy reduced to at most maxSide pixels across when
// it is larger, their positions in the picture's own pixels.
void Detect(const cv::Mat& grey, int maxFeatures, int maxSide, std::vector<cv::KeyPoint>& keys,
            cv::Mat& descriptors)
{
    const int side = std::max(grey.cols, grey.rows);
    if (side <= maxSide)
    {
        DetectInPlace(grey, maxFeatures, keys, descriptors);
        return;
    }
    cv::Mat reduced;
    const double scale = static_cast<double>(maxSide) / side;
    cv::resize(grey, reduced, cv::Size(), scale, scale, cv::INTER_AREA);
    DetectInPlace(reduced, maxFeatures, keys, descriptors);
    // Pixel centres map as the reduction does: x + 0.5 scales.
    const double sx = static_cast<double>(grey.cols) / reduced.cols;
    const double sy = static_cast<double>(grey.rows) / reduced.rows;
    for (auto& key : keys)
    {
        key.pt = cv::Point2f(static_cast<float>((key.pt.x + 0.5) * sx - 0.5),
                             static_cast<float>((key.pt.y + 0.5) * sy - 0.5));
        key.size = static_cast<float>(key.size / scale);
    }
}

} // namespace

std::size_t SiftDetectionBytes(cv::Size picture, int maxSide)
{
    const int side = std::max(picture.width, picture.height);
    const double scale = side > maxSide ? static_cast<double>(maxSide) / side : 1.0;
    const double pixels = picture.width * scale * picture.height * scale;
    constexpr double bytesPerPixel = 192;
    return static_cast<std::size_t>(pixels * bytesPerPixel);
}

cv::Mat FindSiftTracks(const std::array<cv::Mat, 3>& grey, int maxFeatures, double ratio,
                       int maxSide)
{
    SiftFeatures unused;
    return FindSiftTracks(grey, unused, maxFeatures, ratio, maxSide);
}

cv::Mat FindSiftTracks(const std::array<cv::Mat, 3>& grey, SiftFeatures& features, int maxFeatures,
                       double ratio, int maxSide)
{
    // The views each on a thread of its own: they share nothing, and each result goes to its own
    // slot, so the tracks are the same as one after the other. The pairs are matched one after
    // the other on this thread: the brute-force matcher spreads each pair over OpenCV's parallel
    // loop, which serves one calling thread at a time, and three pairs at once took three to
    // four times as long as in a row.
    // Views whose detection would together exceed SiftDetectionBudget are detected one after the
    // other instead, with the same features.
    std::array<std::vector<cv::KeyPoint>, 3> keys;
    std::array<cv::Mat, 3> descriptors;
    const auto detect = [&](std::size_t v)
    { Detect(grey[v], maxFeatures, maxSide, keys[v], descriptors[v]); };
    std::size_t together = 0;
    for (const auto& view : grey)
        together += SiftDetectionBytes(view.size(), maxSide);
    if (together > SiftDetectionBudget)
        for (std::size_t v = 0; v < 3; ++v)
            detect(v);
    else
    {
        std::array<std::future<void>, 3> detections;
        for (std::size_t v = 0; v < 3; ++v)
            detections[v] = std::async(std::launch::async, detect, v);
        for (auto& detection : detections)
            detection.get();
    }
    const auto m01 = MutualMatches(descriptors[0], descriptors[1], ratio);
    const auto m12 = MutualMatches(descriptors[1], descriptors[2], ratio);
    const auto m02 = MutualMatches(descriptors[0], descriptors[2], ratio);
    std::vector<std::array<int, 3>> tracks;
    for (std::size_t i = 0; i < m01.size(); ++i)
    {
        const int j = m01[i];
        if (j < 0)
            continue;
        const int k = m12[static_cast<std::size_t>(j)];
        if (k >= 0 && m02[i] == k)
            tracks.push_back({static_cast<int>(i), j, k});
    }
    cv::Mat measured(9, static_cast<int>(tracks.size()), CV_32F);
    for (int t = 0; t < measured.cols; ++t)
        for (int v = 0; v < 3; ++v)
        {
            const cv::Point2f p =
                keys[static_cast<std::size_t>(v)]
                    [static_cast<std::size_t>(
                         tracks[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)])]
                        .pt;
            measured.at<float>(3 * v, t) = p.x;
            measured.at<float>(3 * v + 1, t) = p.y;
            measured.at<float>(3 * v + 2, t) = 1;
        }
    features.Keys = std::move(keys);
    features.Descriptors = std::move(descriptors);
    features.Tracks = std::move(tracks);
    return measured;
}

} // namespace vistrel
