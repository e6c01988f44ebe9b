// SPDX-License-Identifier: BSD-3-Clause
#include "MeasuringModes.h"

#include "MarkBand.h"
#include "ViewDrawing.h"

#include "platform/TextNumbers.h"

#include <algorithm>
#include <limits>

namespace merivon
{

namespace
{

constexpr platform::TColor OutlineBlue = platform::ColorFromRgb(0, 0, 255);

int Clipped(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

} // namespace

// Each event runs the half of the selected mode.
void MeasuringModes::Press(MeasuringMode mode, bool leftButton, int x, int y)
{
    if (mode == MeasuringMode::Area)
        AreaPress(leftButton, x, y);
    else
        DistancePress(x, y);
}

void MeasuringModes::Move(MeasuringMode mode, int x, int y)
{
    if (mode == MeasuringMode::Area)
        AreaMove(x, y);
    else
        DistanceMove(x, y);
}

void MeasuringModes::Release(MeasuringMode mode, int x, int y, int lower, int upper)
{
    if (mode == MeasuringMode::Area)
        AreaRelease(lower, upper);
    else
        DistanceRelease(x, y);
}

void MeasuringModes::NewReference(MeasuringMode mode)
{
    if (mode == MeasuringMode::Area)
        AreaNewReference();
    else
        DistanceNewReference();
}

void MeasuringModes::ShowPicture()
{
    display.View().Draw(0, 0, state.PictureBitmap.Colour);
    display.RefreshView();
}

void MeasuringModes::Recount(int lower, int upper)
{
    RedrawWithRegion();
    CountBand(lower, upper);
}

void MeasuringModes::SetCursor(ViewCursor cursor)
{
    state.Cursor = cursor;
    display.ShowViewCursor(cursor);
}

void MeasuringModes::RedrawWithRegion()
{
    RedrawView(display.View(), state.PictureBitmap.Colour, state.Region);
    display.RefreshView();
}

void MeasuringModes::OutlineRegion()
{
    DrawOutline(display.View(), state.Region);
    display.RefreshView();
}

void MeasuringModes::CountBand(int lower, int upper)
{
    const auto count = MarkBand(PictureLevels(state.PictureBitmap), state.Region, lower, upper,
                                display.View().Image);
    display.RefreshView();
    state.NumMeasPix = static_cast<float>(count);
    if (state.NumRefPix > 0)
    {
        state.Ratio = Percentage(state.NumMeasPix, state.NumRefPix);
        display.ShowResult(ResultBox::NumMeasPix, platform::RealText(state.NumMeasPix));
        display.ShowResult(ResultBox::Ratio, platform::RealText(state.Ratio));
    }
}

// Area: a left press on the arrow drags out a new region, on any other cursor adjusts it.
void MeasuringModes::AreaPress(bool leftButton, int x, int y)
{
    if (!leftButton)
        return;
    if (state.Cursor == ViewCursor::Move || state.Cursor == ViewCursor::SizeWE ||
        state.Cursor == ViewCursor::SizeNS)
        state.AdjustingRegion = true;
    if (!state.DrawingRegion && state.Cursor == ViewCursor::Default)
    {
        state.DrawingRegion = true;
        state.AnchorX = state.LastX = x;
        state.AnchorY = state.LastY = y;
        platform::Canvas& c = display.View();
        c.PenColor = OutlineBlue;
        c.Brush = platform::BrushStyle::Clear;
        c.Mode = platform::PenMode::NotXor;
        if (state.RegionShown)
        {
            // The marking goes; the old outline is drawn once so that the first move erases it.
            c.Draw(0, 0, state.PictureBitmap.Colour);
            OutlineRegion();
        }
    }
}

void MeasuringModes::AreaMove(int x, int y)
{
    const int w = display.View().Image.Width;
    const int h = display.View().Image.Height;
    if (state.DrawingRegion)
    {
        display.View().PenColor = OutlineBlue;
        OutlineRegion(); // not-xor: erases the outline of the previous move
        state.Region = DraggedRegion(state.AnchorX, state.AnchorY, x, y, w, h);
        OutlineRegion();
    }
    if (state.AdjustingRegion)
    {
        RedrawWithRegion();
        state.Region = AdjustedRegion(state.Region, state.Cursor, x, y, x - state.LastX,
                                      y - state.LastY, w, h);
        OutlineRegion();
    }
    SetCursor(CursorFor(state.Region, x, y));
    state.LastX = x;
    state.LastY = y;
}

// Any release completes a region: the first one also opens the band controls and "New Ref".
void MeasuringModes::AreaRelease(int lower, int upper)
{
    state.DrawingRegion = false;
    state.AdjustingRegion = false;
    if (!state.RegionShown)
    {
        display.EnableLevelControls(LevelControlsAt(LevelMoment::AreaMode));
        display.EnableNewRef();
    }
    state.RegionShown = true;
    display.View().Mode = platform::PenMode::Copy;
    CountBand(lower, upper); // over the outline of the drag: the view is not redrawn first
}

void MeasuringModes::AreaNewReference()
{
    state.NumRefPix = state.NumMeasPix;
    if (state.NumRefPix > 0)
    {
        display.ShowResult(ResultBox::NumRefPix, platform::RealText(state.NumRefPix));
        state.Ratio = Percentage(state.NumMeasPix, state.NumRefPix);
        display.ShowResult(ResultBox::Ratio, platform::RealText(state.Ratio));
    }
}

void MeasuringModes::EnterArea(int lower, int upper)
{
    display.EnableLevelControls(LevelControlsAt(LevelMoment::AreaMode));
    ShowPicture();
    SetCursor(ViewCursor::Default);
    if (state.NumRefPix > 0)
    {
        state.Ratio = Percentage(state.NumMeasPix, state.NumRefPix);
        display.ShowResult(ResultBox::NumMeasPix, platform::RealText(state.NumMeasPix));
        display.ShowResult(ResultBox::NumRefPix, platform::RealText(state.NumRefPix));
        display.ShowResult(ResultBox::Ratio, platform::RealText(state.Ratio));
        Recount(lower, upper);
    }
    else
    {
        for (ResultBox box : {ResultBox::NumMeasPix, ResultBox::NumRefPix, ResultBox::Ratio})
            display.ShowResult(box, "");
    }
}

// Distance: a press starts a rubber-band line, moves redraw it in not-xor, a release fixes it.
void MeasuringModes::EnterDistance()
{
    display.EnableLevelControls(LevelControlsAt(LevelMoment::DistanceMode));
    ShowPicture();
    SetCursor(ViewCursor::Cross);
    display.View().PenColor = OutlineBlue;
    if (state.RefDist > 0)
    {
        const Extents e = LineExtents(state.LineStart, state.LineEnd);
        display.ShowResult(ResultBox::NumMeasPix, platform::IntegerText(e.X));
        display.ShowResult(ResultBox::NumMeasPix1, platform::IntegerText(e.Y));
        display.ShowResult(ResultBox::NumRefPix, platform::IntegerText(state.RefXPix));
        state.Ratio = Percentage(state.MeasDist, state.RefDist);
        display.ShowResult(ResultBox::Ratio, platform::RealText(state.Ratio));
        DrawLine(display.View(), platform::PenMode::Copy, state.LineStart, state.LineEnd);
        display.RefreshView();
    }
    else
    {
        for (ResultBox box : {ResultBox::NumMeasPix, ResultBox::NumMeasPix1, ResultBox::NumRefPix,
                              ResultBox::NumRefPix1, ResultBox::Ratio})
            display.ShowResult(box, "");
    }
}

void MeasuringModes::DistancePress(int x, int y)
{
    ShowPicture();
    state.LineDrawing = true;
    state.LineStart = state.LineEnd = {x, y};
}

void MeasuringModes::DistanceMove(int x, int y)
{
    if (!state.LineDrawing)
        return;
    platform::Canvas& c = display.View();
    DrawLine(c, platform::PenMode::NotXor, state.LineStart, state.LineEnd);
    state.LineEnd = {x, y};
    DrawLine(c, platform::PenMode::NotXor, state.LineStart, state.LineEnd);
    display.RefreshView();
    const Extents e = LineExtents(state.LineStart, state.LineEnd);
    state.MeasDist = LineLength(e);
    display.ShowResult(ResultBox::NumMeasPix, platform::IntegerText(e.X));
    display.ShowResult(ResultBox::NumMeasPix1, platform::IntegerText(e.Y));
    if (state.RefDist > 0)
    {
        state.Ratio = Percentage(state.MeasDist, state.RefDist);
        display.ShowResult(ResultBox::Ratio, platform::RealText(state.Ratio));
    }
}

void MeasuringModes::DistanceRelease(int x, int y)
{
    if (!state.LineDrawing)
        return;
    DrawLine(display.View(), platform::PenMode::Copy, state.LineStart, {x, y});
    display.RefreshView();
    state.LineDrawing = false;
    display.EnableNewRef();
}

void MeasuringModes::DistanceNewReference()
{
    state.RefDist = state.MeasDist;
    if (state.RefDist > 0)
    {
        const Extents e = LineExtents(state.LineStart, state.LineEnd);
        state.RefXPix = Clipped(e.X);
        display.ShowResult(ResultBox::NumRefPix, platform::IntegerText(state.RefXPix));
        display.ShowResult(ResultBox::NumRefPix1, platform::IntegerText(e.Y));
        state.Ratio = Percentage(state.MeasDist, state.RefDist);
        display.ShowResult(ResultBox::Ratio, platform::RealText(state.Ratio));
    }
}

} // namespace merivon
