// SPDX-License-Identifier: BSD-3-Clause
#include "ReconstructionPlots.h"

#include "MatrixToolkit.h"

#include "platform/FloatChecks.h"

#include <algorithm>
#include <cmath>

namespace vistrel
{

namespace
{

constexpr float PlotBox = 100;

} // namespace

void PlotPointSet(PointSeries* series, const cv::Mat& points, int count, const std::string& title,
                  bool insideBox)
{
    GeometryAssert(points.rows >= 3 && points.type() == CV_32F, "a point set of rows X, Y, Z");
    if (series)
    {
        series->Clear();
        series->SetTitle(title);
    }
    const int shown = std::clamp(count, 0, points.cols);
    for (int k = 0; k < shown; ++k)
    {
        const float x = points.at<float>(0, k);
        const float y = points.at<float>(1, k);
        const float z = points.at<float>(2, k);
        for (const float value : {x, y, z})
            platform::CheckFinite(value);
        if (insideBox &&
            !(std::fabs(x) < PlotBox && std::fabs(y) < PlotBox && std::fabs(z) < PlotBox))
            continue;
        if (series)
            series->Add(x, y, z, std::to_string(k), platform::clRed);
    }
}

void PlotTwoViewPoints(const GeometryState& geometry, int count, PointSeries& series)
{
    PlotPointSet(&series, geometry.TwoViewPoints, count, "Two view Projective Reconstruction",
                 true);
}

void PlotThreeViewPoints(const GeometryState& geometry, int count, PointSeries& series)
{
    PlotPointSet(&series, geometry.ThreeViewPoints, count, "Three view Projective Reconstruction",
                 false);
}

void PlotEuclideanPoints(const GeometryState& geometry, int count, PointSeries& series)
{
    PlotPointSet(&series, geometry.EuclideanPoints, count, "Euclidean Reconstruction", true);
}

} // namespace vistrel
