/*
 * Finds SIFT features in three pictures and keeps those that can be followed through all of them.
 * MutualMatches runs on the pairs 0-1, 1-2 and 0-2, and a chain through the middle picture becomes
 * a track when the direct pair confirms it. The surviving triples of feature indices are then
 * turned into columns of image positions.
 */
#include "SiftTracks.h"

#include <opencv2/features2d.hpp>

#include <vector>

namespace vistrel
{

namespace
{

// For every feature of a, the feature of b it matches both ways with the ratio test, or -1.
std::vector<int> MutualMatches(const cv::Mat& a, const cv::Mat& b, double ratio)
{
    std::vector<int> result(static_cast<std::size_t>(a.rows), -1);
    // The ratio test needs two neighbours in both directions; with fewer features, or none,
    // nothing matches.
    if (a.rows < 2 || b.rows < 2)
        return result;
    cv::BFMatcher matcher(cv::NORM_L2);
    const auto best = [&](const cv::Mat& from, const cv::Mat& to)
    {
        std::vector<std::vector<cv::DMatch>> knn;
        matcher.knnMatch(from, to, knn, 2);
        std::vector<int> match(static_cast<std::size_t>(from.rows), -1);
        // With a ratio of 0.8, a best distance of 70 against a second best of 100 passes, while 85
        // against 100 does not.
        for (const auto& m : knn)
            if (m.size() == 2 && m[0].distance < ratio * m[1].distance)
                match[static_cast<std::size_t>(m[0].queryIdx)] = m[0].trainIdx;
        return match;
    };
    const auto forward = best(a, b), backward = best(b, a);
    // Keeping pairs that choose each other means no feature of b is used twice, so two tracks
    // never share a feature.
    for (std::size_t i = 0; i < forward.size(); ++i)
        if (forward[i] >= 0 &&
            backward[static_cast<std::size_t>(forward[i])] == static_cast<int>(i))
            result[i] = forward[i];
    return result;
}

} // namespace

cv::Mat FindSiftTracks(const std::array<cv::Mat, 3>& grey, int maxFeatures, double ratio)
{
    auto sift = cv::SIFT::create(maxFeatures);
    std::array<std::vector<cv::KeyPoint>, 3> keys;
    std::array<cv::Mat, 3> descriptors;
    for (std::size_t v = 0; v < 3; ++v)
        sift->detectAndCompute(grey[v], cv::noArray(), keys[v], descriptors[v]);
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
    // Without tracks this is a 9 x 0 matrix and the loops below do nothing.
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
    return measured;
}

} // namespace vistrel
