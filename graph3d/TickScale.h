// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "GraphState.h"

#include <array>
#include <cmath>

namespace graph3d
{

// The tick spacing of one axis: a step of 1, 2 or 5 times a power of ten, about an eighth of the
// range, with the sign of the range. Nothing usable (Valid false) for an empty or non-finite range.
struct TickStep
{
    bool Valid;
    double Step;      // signed tick step
    double LabelStep; // its magnitude, for label formatting
};
TickStep TickStepFor(double start, double end);

// The ticks shown at most per frame, over all three axes together.
inline constexpr int MaxTicksPerFrame = 100;

// Calls tick(value, position, labelStep) for the ticks of one axis of length `length`
// (positions 0..length), counting every step in `counter`, which the passes of one frame share.
// Returns false once the counter has passed MaxTicksPerFrame, ending this and later passes.
template <class F> bool ForEachTick(double start, double end, double length, int& counter, F&& tick)
{
    if (counter > MaxTicksPerFrame)
        return false;
    const TickStep step = TickStepFor(start, end);
    if (!step.Valid)
        return true;
    double t = std::ceil(start / step.Step) * step.Step;
    double p = (t - start) * length / (end - start);
    while (p <= length)
    {
        if (++counter > MaxTicksPerFrame)
            return false;
        if (p < 0)
            continue; // rounding only; the counter bounds it
        tick(t, p, step.LabelStep);
        t += step.Step;
        p = (t - start) * length / (end - start);
    }
    return true;
}

struct Vec3
{
    double X, Y, Z;
};

// Where the ticks of one axis go for a tick corner (v = 0..7), in OpenGL terms: the translation
// of the tick line in the box frame, and in the tick frame the tick mark and the label origin.
struct TickPlacement
{
    Vec3 Corner;
    Vec3 MarkFrom, MarkTo;
    Vec3 Label;
    bool TurnLabel; // rotate the label 90 degrees about y (the Y axis labels)
};
// The tick frame is the box frame scaled by this factor.
inline constexpr double TickFrameScale = 0.3;
// w: the label's width, h: the height of the digit zero, both in glyph units.
TickPlacement PlaceTick(GGraphAxis axis, int corner, double cubeSize, double p, double w, double h);

// A tick label: "0" near zero, else a format after the magnitude, trailing zeros trimmed.
using LabelText = std::array<char, 32>;
LabelText GPrintF(double value, float step);

// Trims the zeros after the decimal point of a formatted number, and the point when nothing is
// left after it; a text without a point or with an exponent is left as it is.
void RemoveTrailingZeroes(char* text);

} // namespace graph3d
