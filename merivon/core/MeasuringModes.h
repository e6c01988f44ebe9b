// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "BandPresets.h"
#include "EvaluatorState.h"

#include "platform/Canvas.h"

#include <string>

namespace merivon
{

enum class MeasuringMode
{
    Area,
    Distance,
};

// The read-only result boxes: the reference and measured pixels (the extents in Distance mode,
// the boxes ending in 1 holding the vertical ones) and the percentage.
enum class ResultBox
{
    NumRefPix,
    NumRefPix1,
    NumMeasPix,
    NumMeasPix1,
    Ratio,
};

// What the measuring asks of the window around it.
class MeasuringDisplay
{
public:
    virtual ~MeasuringDisplay() = default;
    virtual platform::Canvas& View() = 0;
    // Repaints the view after drawing on its canvas.
    virtual void RefreshView() = 0;
    virtual void ShowViewCursor(ViewCursor cursor) = 0;
    // Writes a result box; an empty text empties it.
    virtual void ShowResult(ResultBox box, const std::string& text) = 0;
    virtual void EnableNewRef() = 0;
    virtual void EnableLevelControls(const LevelControlsEnabled& enabled) = 0;
};

// The Area and Distance modes over the evaluator state: the view's mouse events, "New Ref", the
// switch into each mode and the recount of a band. The band is passed in by the caller.
class MeasuringModes
{
public:
    MeasuringModes(EvaluatorState& state, MeasuringDisplay& display)
        : state(state), display(display)
    {
    }

    void Press(MeasuringMode mode, bool leftButton, int x, int y);
    void Move(MeasuringMode mode, int x, int y);
    void Release(MeasuringMode mode, int x, int y, int lower, int upper);
    void NewReference(MeasuringMode mode);
    void EnterArea(int lower, int upper);
    void EnterDistance();

    // The picture alone on the view, without marking, outline or line.
    void ShowPicture();
    // The view redrawn with the region, then the band marked and counted in it.
    void Recount(int lower, int upper);

private:
    void AreaPress(bool leftButton, int x, int y);
    void AreaMove(int x, int y);
    void AreaRelease(int lower, int upper);
    void AreaNewReference();
    void DistancePress(int x, int y);
    void DistanceMove(int x, int y);
    void DistanceRelease(int x, int y);
    void DistanceNewReference();

    void SetCursor(ViewCursor cursor);
    void RedrawWithRegion();
    void OutlineRegion();
    // Marks and counts the band over what the view shows; writes the count and the percentage
    // once a reference exists.
    void CountBand(int lower, int upper);

    EvaluatorState& state;
    MeasuringDisplay& display;
};

} // namespace merivon
