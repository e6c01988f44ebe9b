// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "BitPicture.h"

#include <opencv2/core.hpp>

#include <vector>

namespace merivon
{

// Which neighbours join pixels into one particle: the eight around a pixel, or only the four
// that share a side with it.
enum class Connectivity
{
    Eight,
    Four
};

// The outer outline of a particle whose pixels are non-zero in inside (CV_8UC1): a closed polygon
// along the pixels' sides, its vertices at pixel corners (x, y the top-left corner of pixel x, y)
// where the outline turns. It starts at the top-left corner of first, the label's first pixel in
// raster order, and runs clockwise on the screen (the pixels on its right). With eight
// neighbours the outline crosses between pixels that touch at a corner; with four it goes round
// them. Holes are inside it. Other particles may be non-zero in inside too: the outline looks
// only at pixels that would join the particle, so a band of many particles can be traced in
// (a quarter of the memory of their labels).
std::vector<cv::Point> TraceOutline(const cv::Mat& inside, cv::Point first,
                                    Connectivity connectivity);
// The same on a picture of bits, into outline, whose memory is kept from one particle to the
// next; a side along a row is followed a word of 64 pixels at a time.
void TraceOutline(const BitPicture& inside, cv::Point first, Connectivity connectivity,
                  std::vector<cv::Point>& outline);

// The length of a traced outline with its corners cut: the sum of its sides, less 2 - sqrt(2)
// for each corner cut by a diagonal across one pixel. A corner is cut unless the side that
// leads to it is one pixel long and the corner before it was cut, so that a staircase of unit
// steps is cut at every other corner and measures sqrt(2) a step; corners are counted from the
// first vertex on. A single pixel measures 2 sqrt(2), a w x h rectangle with w, h above 1
// 2 (w + h) - 4 (2 - sqrt(2)).
double TracedPerimeter(const std::vector<cv::Point>& outline);

// The greatest distance between two vertices of the outline (the largest caliper width).
double FeretDiameter(const std::vector<cv::Point>& outline);

} // namespace merivon
