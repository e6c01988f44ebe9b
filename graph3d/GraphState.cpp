// SPDX-License-Identifier: BSD-3-Clause
#include "GraphState.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace graph3d
{

bool SetData(GraphState& state, const float* const* z, const float* x, int nX, const float* y,
             int nY, int xFrom, int xTo, int xStep, int yFrom, int yTo, int yStep)
{
    if (z == nullptr || z[0] == nullptr || x == nullptr || y == nullptr)
        return false;
    nX = std::max(nX, 0);
    nY = std::max(nY, 0);
    xFrom = std::max(xFrom, 0);
    yFrom = std::max(yFrom, 0);
    xTo = std::max(xTo, 0);
    yTo = std::max(yTo, 0);
    xStep = std::max(xStep, 1);
    yStep = std::max(yStep, 1);
    if (xTo >= nX)
        xTo = nX - 1;
    if (yTo >= nY)
        yTo = nY - 1;
    if (xFrom >= nX)
        xFrom = nX - 1;
    if (yFrom >= nY)
        yFrom = nY - 1;
    state.ZData = z;
    state.XData = x;
    state.YData = y;
    state.XCount = nX;
    state.YCount = nY;
    state.XFrom = xFrom;
    state.XTo = xTo;
    state.XStep = xStep;
    state.YFrom = yFrom;
    state.YTo = yTo;
    state.YStep = yStep;
    return true;
}

bool SetData(GraphState& state, const float* const* z, const float* x, int nX, const float* y,
             int nY)
{
    return SetData(state, z, x, nX, y, nY, 0, nX - 1, 1, 0, nY - 1, 1);
}

namespace
{

struct Range
{
    float Min, Max;
    void Add(float v)
    {
        if (v > Max)
            Max = v;
        if (v < Min)
            Min = v;
    }
};

// The axis value and the limit value of one end: the fixed limit, or both the computed extreme.
void SetLimit(bool fixed, float& axisValue, float& limitValue, float computed)
{
    if (fixed)
        axisValue = limitValue;
    else
        axisValue = limitValue = computed;
}

void WidenDegenerate(float start, float& end)
{
    const double s = start, e = end;
    if (std::fabs(e - s) < std::fabs(e) * 0.00001 + 0.0000001)
        end = static_cast<float>(s + 0.0000001 + std::fabs(e) * 0.00001);
}

} // namespace

void GetMinMax(GraphState& s)
{
    if (s.ZData == nullptr || s.XData == nullptr || s.YData == nullptr)
        return;
    s.XStep = std::max(s.XStep, 1);
    s.YStep = std::max(s.YStep, 1);
    if (s.XFrom >= s.XTo || s.YFrom >= s.YTo)
        return;

    // 64-bit indices: a stride near the integer range must not overflow the loop counter.
    Range x{s.XData[s.XFrom], s.XData[s.XFrom]};
    Range y{s.YData[s.YFrom], s.YData[s.YFrom]};
    Range z{s.ZData[s.XFrom][s.YFrom], s.ZData[s.XFrom][s.YFrom]};
    for (long long i = s.XFrom; i <= s.XTo; i += s.XStep)
        x.Add(s.XData[i]);
    for (long long j = s.YFrom; j <= s.YTo; j += s.YStep)
        y.Add(s.YData[j]);
    for (long long i = s.XFrom; i <= s.XTo; i += s.XStep)
        for (long long j = s.YFrom; j <= s.YTo; j += s.YStep)
            z.Add(s.ZData[i][j]);

    SetLimit(s.FixXMin, s.XAxisStart, s.XMinValue, x.Min);
    SetLimit(s.FixXMax, s.XAxisEnd, s.XMaxValue, x.Max);
    SetLimit(s.FixYMin, s.YAxisStart, s.YMinValue, y.Min);
    SetLimit(s.FixYMax, s.YAxisEnd, s.YMaxValue, y.Max);
    SetLimit(s.FixZMin, s.ZAxisStart, s.ZMinValue, z.Min);
    SetLimit(s.FixZMax, s.ZAxisEnd, s.ZMaxValue, z.Max);

    WidenDegenerate(s.XAxisStart, s.XAxisEnd);
    WidenDegenerate(s.YAxisStart, s.YAxisEnd);
    WidenDegenerate(s.ZAxisStart, s.ZAxisEnd);

    if (s.InvertX)
        std::swap(s.XAxisStart, s.XAxisEnd);
    if (s.InvertY)
        std::swap(s.YAxisStart, s.YAxisEnd);
    if (s.InvertZ)
        std::swap(s.ZAxisStart, s.ZAxisEnd);

    s.ClipToLimits = (s.FixXMin || s.FixXMax || s.FixYMin || s.FixYMax || s.FixZMin || s.FixZMax) &&
                     s.CutPeriphery;
}

namespace
{

bool InsideLimits(double v, double min, double max)
{
    return 0.01 * (max - min) * (max - min) > (v - min) * (v - max);
}

double Normalised(double v, float start, float end)
{
    return (v - start) / (static_cast<double>(end) - start);
}

} // namespace

bool InsideCube(const GraphState& s, float x, float y, float z)
{
    return InsideLimits(x, s.XMinValue, s.XMaxValue) && InsideLimits(y, s.YMinValue, s.YMaxValue) &&
           InsideLimits(z, s.ZMinValue, s.ZMaxValue);
}

float CubeSize(const GraphState& s)
{
    return std::fabs(GraphState::BaseSize * s.Zoom);
}

Rgb ColorOf(TColor c)
{
    return {platform::RedOf(c) / 256.0f, platform::GreenOf(c) / 256.0f,
            platform::BlueOf(c) / 256.0f};
}

namespace
{

Rgb RampColor(const GraphState& s, double n)
{
    double t = s.ColorRepeats * n * 0.5;
    t = (t - std::floor(t)) * 2;
    if (t > 1)
        t = 2 - t;
    const auto channel = [t](std::uint8_t c1, std::uint8_t c2)
    { return static_cast<float>((c1 * (1 - t) + c2 * t) / 256); };
    using namespace platform;
    return {channel(RedOf(s.DataColor1), RedOf(s.DataColor2)),
            channel(GreenOf(s.DataColor1), GreenOf(s.DataColor2)),
            channel(BlueOf(s.DataColor1), BlueOf(s.DataColor2))};
}

double ColorCoordinate(const GraphState& s, double nx, double ny, double nz)
{
    switch (s.ColorAxis)
    {
    case GXAxis:
        return nx;
    case GYAxis:
        return ny;
    default:
        return nz;
    }
}

} // namespace

Rgb VertexColor(const GraphState& s, double x, double y, double z)
{
    return RampColor(s, ColorCoordinate(s, Normalised(x, s.XAxisStart, s.XAxisEnd),
                                        Normalised(y, s.YAxisStart, s.YAxisEnd),
                                        Normalised(z, s.ZAxisStart, s.ZAxisEnd)));
}

std::optional<SurfaceVertex> VertexOf(const GraphState& s, float x, float y, float z)
{
    const auto tooShort = [](float start, float end)
    { return std::fabs(static_cast<double>(end) - start) < 0.0000001; };
    if (tooShort(s.XAxisStart, s.XAxisEnd) || tooShort(s.YAxisStart, s.YAxisEnd) ||
        tooShort(s.ZAxisStart, s.ZAxisEnd))
        return std::nullopt;
    const double nx = Normalised(x, s.XAxisStart, s.XAxisEnd);
    const double ny = Normalised(y, s.YAxisStart, s.YAxisEnd);
    const double nz = Normalised(z, s.ZAxisStart, s.ZAxisEnd);
    const double size = CubeSize(s);
    return SurfaceVertex{static_cast<float>(ny * size), static_cast<float>(nz * size),
                         static_cast<float>(nx * size),
                         RampColor(s, ColorCoordinate(s, nx, ny, nz))};
}

} // namespace graph3d
