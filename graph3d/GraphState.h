// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/TColor.h"

#include <cstdint>
#include <optional>

namespace graph3d
{

using platform::TColor;

// Where the tick lines run: the digits are the box side (0 = axis start, 1 = axis end) on the
// X, Y and Z axis.
enum GGraphCorner : std::int8_t
{
    GCorner000,
    GCorner001,
    GCorner010,
    GCorner011,
    GCorner100,
    GCorner101,
    GCorner110,
    GCorner111,
    GCornerNone
};

enum GGraphAxis : std::uint8_t
{
    GXAxis,
    GYAxis,
    GZAxis
};

// The display settings and the grid of a surface plot, without any window or OpenGL: what the
// control draws from and what its properties window edits. The grid arrays belong to the host;
// the state only points into them.
struct GraphState
{
    const float* const* ZData = nullptr; // XCount rows of YCount values
    const float* XData = nullptr;
    const float* YData = nullptr;
    TColor DataColor1 = 0xFF00FF;
    TColor DataColor2 = 0xFFFFFF;
    GGraphCorner TickCorner = GCorner110;
    bool InvertX = false, InvertY = false, InvertZ = false;
    TColor XAxisColor = platform::clRed;
    TColor YAxisColor = platform::clLime;
    TColor ZAxisColor = platform::clBlue;
    float Zoom = 1.0f;
    bool ShowAxes = true, ShowData = true, Fill = true;
    TColor BgColor = platform::clBlack;
    TColor TextColor = platform::clWhite;
    int ColorRepeats = 1;
    int ColorAxis = GZAxis; // an int: a value outside the three axes colours by z
    int XCount = 0, YCount = 0;
    bool ListenKeyb = true;
    int XFrom = 0, XTo = 0, YFrom = 0, YTo = 0;
    int XStep = 1, YStep = 1;
    bool ListenMouse = true;
    bool FixXMin = false, FixXMax = false, FixYMin = false, FixYMax = false, FixZMin = false,
         FixZMax = false;
    float XAxisStart = 0, XAxisEnd = 1, YAxisStart = 0, YAxisEnd = 1, ZAxisStart = 0, ZAxisEnd = 1;
    float XMinValue = 0, XMaxValue = 1, YMinValue = 0, YMaxValue = 1, ZMinValue = 0, ZMaxValue = 1;
    bool CutPeriphery = false;
    bool ClipToLimits = false;
    // Outlines only: an edge two neighbouring cells share is drawn once instead of once in each
    // cell's loop. About twice as fast on a software rasteriser, whose cost is per line; the end
    // pixels of some edges come out otherwise, so the picture is not that of the loops.
    bool OutlineEdgesOnce = false;

    static constexpr float BaseSize = 2.6f; // box edge at zoom 1, in view units
};

// Hands a grid window to the state: indices clamped into the grid, strides raised to 1. False
// (and nothing changed) when an array is missing.
bool SetData(GraphState& state, const float* const* z, const float* x, int nX, const float* y,
             int nY, int xFrom, int xTo, int xStep, int yFrom, int yTo, int yStep);
// The whole grid with stride 1.
bool SetData(GraphState& state, const float* const* z, const float* x, int nX, const float* y,
             int nY);

// Recomputes the axis ranges over the drawn window: fixed limits, widening of a degenerate range,
// inversion. Leaves the ranges alone without data or with fewer than two rows or columns.
void GetMinMax(GraphState& state);

// The limit-box test, with a margin of about one percent of each range.
bool InsideCube(const GraphState& state, float x, float y, float z);

// Current box edge length.
float CubeSize(const GraphState& state);

struct Rgb
{
    float R, G, B;
};
// A colour's three bytes divided by 256.
Rgb ColorOf(TColor c);

// The ramp colour of a data point along the colour axis (normalised coordinate not clamped).
Rgb VertexColor(const GraphState& state, double x, double y, double z);

struct SurfaceVertex
{
    float X, Y, Z; // OpenGL box frame: data Y along x, data Z along y, data X along z
    Rgb Color;
};
// The drawn vertex of a data point; nothing while an axis span is below 1e-7.
std::optional<SurfaceVertex> VertexOf(const GraphState& state, float x, float y, float z);

struct DataPoint
{
    float X, Y, Z;
};
// Calls cell(A, B, C, D) for every grid cell of the drawn window, in drawing order; a cell whose
// four corners all lie outside the limit box is skipped while clipping to the limits.
template <class F> void ForEachCell(const GraphState& s, F&& cell)
{
    const int xStep = s.XStep < 1 ? 1 : s.XStep;
    const int yStep = s.YStep < 1 ? 1 : s.YStep;
    for (long long i = s.XFrom; i <= static_cast<long long>(s.XTo) - xStep; i += xStep)
        for (long long j = s.YFrom; j <= static_cast<long long>(s.YTo) - yStep; j += yStep)
        {
            const long long i2 = i + xStep, j2 = j + yStep;
            const DataPoint a{s.XData[i], s.YData[j], s.ZData[i][j]};
            const DataPoint b{s.XData[i2], s.YData[j], s.ZData[i2][j]};
            const DataPoint c{s.XData[i2], s.YData[j2], s.ZData[i2][j2]};
            const DataPoint d{s.XData[i], s.YData[j2], s.ZData[i][j2]};
            if (s.ClipToLimits && !InsideCube(s, a.X, a.Y, a.Z) && !InsideCube(s, b.X, b.Y, b.Z) &&
                !InsideCube(s, c.X, c.Y, c.Z) && !InsideCube(s, d.X, d.Y, d.Z))
                continue;
            cell(a, b, c, d);
        }
}

} // namespace graph3d
