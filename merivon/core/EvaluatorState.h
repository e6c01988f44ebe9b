// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "GreyLevels.h"
#include "Measures.h"
#include "RegionRules.h"

#include "platform/Bitmap.h"

namespace merivon
{

// Everything the evaluator window keeps between handlers; none of it survives the process, and
// loading a picture resets none of it but the picture.
struct EvaluatorState
{
    platform::Bitmap PictureBitmap; // the only source of grey levels; never drawn on
    Rect Region;
    bool AdjustingRegion = false;
    bool DrawingRegion = false;
    bool RegionShown = false; // a region has been completed once; never cleared
    int AnchorX = 0;
    int AnchorY = 0;
    int LastX = 0;
    int LastY = 0;
    float NumMeasPix = 0;
    float NumRefPix = 0;
    float Ratio = 0;
    float MeasDist = 0;
    float RefDist = 0;
    int RefXPix = 0;
    bool LineDrawing = false;
    Point LineStart;
    Point LineEnd;
    ViewCursor Cursor = ViewCursor::Default; // also decides what a press does in Area mode
};

inline GreyLevels PictureLevels(const platform::Bitmap& b)
{
    return {b.Values.data(), b.Width, b.Height, static_cast<std::size_t>(b.Width)};
}

} // namespace merivon
