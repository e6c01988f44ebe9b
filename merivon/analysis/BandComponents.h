// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "BitPicture.h"
#include "Outline.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <limits>
#include <vector>

namespace merivon
{

// What the pixels of one connected group add up to, in the coordinates of the labelled box.
struct ComponentSums
{
    std::int64_t Count = 0, X = 0, Y = 0, Levels = 0; // X, Y: the sums of columns and rows
    std::uint16_t Min = std::numeric_limits<std::uint16_t>::max(), Max = 0;
    int Left = std::numeric_limits<int>::max(), Right = -1; // columns held, both included
    int Bottom = -1; // the last row held; the first is First's
    cv::Point First; // its first pixel in raster order
    // A particle: the hole it lies in (the one above its first pixel), -1 for none; a hole: the
    // particle above its first pixel, the one it lies in. While labelling, the other kind's
    // label there.
    int Around = -1;
    // A particle: a pixel on the box's border or beside one the region does not hold. A
    // background group: a pixel on the box's border or one the region does not hold (it is
    // outside, no hole).
    bool Edge = false;

    // Adds the pixels of a group that comes after this one in raster order (Around and Edge are
    // left as they are: whether a particle's edge counts depends on how the two are joined).
    void Add(const ComponentSums& later);
};

// The band's connected groups (particles) in a box, and with holes the background's groups
// that lie inside particles (holes), the background joined the other way; each in the raster
// order of their first pixels.
struct BandComponents
{
    BitPicture Band; // the band's pixels that the region holds
    std::vector<ComponentSums> Particles, Holes;
};

// What to label: the band lower..upper (both included) of the pixels the region holds (inside,
// CV_8UC1 of box's size, non-zero inside; empty: the whole box).
struct BandQuery
{
    int Lower = 0, Upper = 0;
    Connectivity Connected = Connectivity::Eight;
    bool Holes = false; // find the holes, with their sums
    bool Edges = false; // set the particles' Edge
};

// The groups of the band in box (CV_8UC1 or CV_16UC1), in one pass over each row's runs of band
// and background pixels: the runs are joined where they touch the row above's, and each group's
// sums gathered on the way. The box is cut into strips of rows labelled apart, at once on
// threads, then joined at the strips' borders: any number of strips gives the same groups.
BandComponents FindBandComponents(const cv::Mat& box, const cv::Mat& inside, const BandQuery& query,
                                  int strips = 1, int threads = 1);

} // namespace merivon
