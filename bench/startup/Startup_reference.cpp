// SPDX-License-Identifier: BSD-3-Clause
// The yardstick of vistrel-calibrate's run: a plain program making the run's OpenCV calls on the
// three pictures (the grey reads, corners and sub-pixel refinement of each, the two tracking
// passes), linked the plain way with every module those calls live in.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: startup-reference IMAGE1 IMAGE2 IMAGE3\n");
        return 1;
    }
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);
    std::vector<cv::Mat> images;
    std::vector<std::vector<cv::Point2f>> corners(3);
    for (int k = 0; k < 3; ++k)
    {
        images.push_back(cv::imread(argv[k + 1], cv::IMREAD_GRAYSCALE));
        cv::goodFeaturesToTrack(images[k], corners[k], 1000, 1e-3, 10, cv::noArray(), 3, false,
                                0.04);
        cv::cornerSubPix(images[k], corners[k], cv::Size(10, 10), cv::Size(-1, -1), criteria);
    }
    std::vector<cv::Point2f> middle, right;
    std::vector<unsigned char> status;
    cv::calcOpticalFlowPyrLK(images[0], images[1], corners[0], middle, status, cv::noArray(),
                             cv::Size(21, 21), 3, criteria, 0);
    cv::calcOpticalFlowPyrLK(images[1], images[2], middle, right, status, cv::noArray(),
                             cv::Size(21, 21), 3, criteria, 0);
    std::printf("%zu %zu\n", corners[0].size(), right.size());
    return 0;
}
