// SPDX-License-Identifier: BSD-3-Clause
#include "EpilineDrawing.h"

#include <algorithm>
#include <cmath>

namespace vistrel
{

namespace
{

// Whether a coordinate converts to a 32-bit int without overflow.
bool FitsInt(double value)
{
    return std::isfinite(value) && std::fabs(value) < 2147483647.0;
}

// The part of the segment (x0, y0)-(x1, y1) inside [0, width] x [-1, height], or false.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double width, double height)
{
    double enter = 0;
    double leave = 1;
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0, width - x0, y0 + 1, height - y0};
    for (int i = 0; i < 4; ++i)
    {
        if (p[i] == 0)
        {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
    }
    if (enter > leave)
        return false;
    const double startX = x0 + enter * dx;
    const double startY = y0 + enter * dy;
    x1 = x0 + leave * dx;
    y1 = y0 + leave * dy;
    x0 = startX;
    y0 = startY;
    return true;
}

} // namespace

void DrawEpiline(const cv::Vec3f& line, int width, platform::Canvas& canvas)
{
    const float a = line[0];
    const float b = line[1];
    const float c = line[2];
    const int height = canvas.Image.Height;
    canvas.PenWidth = 1;
    if (b == 0)
    {
        if (a == 0)
            return;
        const float x = -c / a;
        if (FitsInt(x))
            canvas.Line(static_cast<int>(x), 0, static_cast<int>(x), height);
        return;
    }
    const float y0 = -c / b;
    const float y1 = -(c + a * static_cast<float>(width)) / b;
    if (FitsInt(y0) && FitsInt(y1))
    {
        canvas.Line(0, static_cast<int>(y0), width, static_cast<int>(y1));
        return;
    }
    if (!std::isfinite(y0) || !std::isfinite(y1) || a == 0)
        return;
    // A steep line: its heights at the left and right edges are too far away to clip in floating
    // point (the rounding of such values is larger than the view), so it is placed where it meets
    // the top and bottom borders instead.
    const double fa = a, fb = b, fc = c;
    double x0 = -(fc - fb) / fa; // at y = -1
    double clippedY0 = -1;
    double x1 = -(fc + fb * height) / fa;
    double clippedY1 = height;
    if (!FitsInt(x0) || !FitsInt(x1))
        return;
    if (ClipSegment(x0, clippedY0, x1, clippedY1, width, height))
    {
        // Clipping can round a hair beyond the box it clipped to.
        const auto x = [width](double v)
        { return static_cast<int>(std::clamp(v, 0.0, 1.0 * width)); };
        const auto y = [height](double v)
        { return static_cast<int>(std::clamp(v, -1.0, 1.0 * height)); };
        canvas.Line(x(x0), y(clippedY0), x(x1), y(clippedY1));
    }
}

} // namespace vistrel
