// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "GeometryState.h"
#include "PointSeries.h"

#include <opencv2/core.hpp>

#include <string>

namespace vistrel
{

// Replots the series from the first count columns of a 4 x capacity point set: clears it, sets
// the title, then adds (X, Y, Z) of every column in order, labelled with its number and red;
// with insideBox only the points with |X|, |Y| and |Z| below 100. count is clipped to the set's
// columns. A coordinate that is not finite raises the platform's floating-point error; without a
// series (nothing shows the points) only that check is made.
void PlotPointSet(PointSeries* series, const cv::Mat& points, int count, const std::string& title,
                  bool insideBox);

// The three plots of the reconstruction page; count is the current CorrespondenceCount.
void PlotTwoViewPoints(const GeometryState& geometry, int count, PointSeries& series);
void PlotThreeViewPoints(const GeometryState& geometry, int count, PointSeries& series);
void PlotEuclideanPoints(const GeometryState& geometry, int count, PointSeries& series);

} // namespace vistrel
