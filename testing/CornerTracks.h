// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// The corner tracks of three pictures for benchmarks and tests: the correspondence step on a
// workbench of its own, with the window's start-up parameters (quality 1e-3, minimum distance
// 10, at most 1000 corners), as 9 x N CV_32F, x, y, 1 of view v in rows 3v to 3v+2 (the
// calibration's measured points).

#include "vistrel/features/Correspondence.h"

#include <opencv2/core.hpp>

#include <array>
#include <string>

namespace vistrel::test
{

inline cv::Mat FindCornerTracks(const std::array<cv::Mat, 3>& grey)
{
    struct : platform::LogLines
    {
        void Add(const std::string&) override {}
    } log;
    WorkbenchState workbench(1000);
    workbench.LeftImage = grey[0];
    workbench.RightImage = grey[2];
    const FeatureParameters parameters{{"1e-3", "10", "1000"}};
    FindCorrespondences(workbench, grey[0], grey[2], 3, parameters, log,
                        [&] { workbench.MiddleImage = grey[1]; });
    cv::Mat tracks(9, workbench.CorrespondenceCount, CV_32F);
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < tracks.cols; ++k)
        {
            const auto p =
                workbench
                    .Points[static_cast<std::size_t>(MatchedTable(v))][static_cast<std::size_t>(k)];
            tracks.at<float>(3 * v, k) = p.x;
            tracks.at<float>(3 * v + 1, k) = p.y;
            tracks.at<float>(3 * v + 2, k) = 1;
        }
    return tracks;
}

} // namespace vistrel::test
