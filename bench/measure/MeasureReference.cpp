// SPDX-License-Identifier: BSD-3-Clause
// The yardstick of merivon-measure's speed: a plain OpenCV program that reads each picture as
// grey, takes the pixels of the band with inRange and counts them with countNonZero, one line a
// picture on standard output.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: merivon-measure-reference LOWER UPPER FILE...\n");
        return 2;
    }
    const int lower = std::atoi(argv[1]), upper = std::atoi(argv[2]);
    int status = 0;
    for (int k = 3; k < argc; ++k)
    {
        const cv::Mat grey = cv::imread(argv[k], cv::IMREAD_GRAYSCALE);
        if (grey.empty())
        {
            std::fprintf(stderr, "merivon-measure-reference: cannot read %s\n", argv[k]);
            status = 1;
            continue;
        }
        cv::Mat band;
        cv::inRange(grey, lower, upper, band);
        std::printf("%s,%d,%d,%d\n", argv[k], grey.cols, grey.rows, cv::countNonZero(band));
    }
    return status;
}
