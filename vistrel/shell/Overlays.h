// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "vistrel/features/FeatureParameters.h"
#include "vistrel/features/WorkbenchState.h"

#include "platform/Canvas.h"
#include "platform/LogLines.h"

namespace vistrel
{

inline constexpr int ViewWidth = 320;
inline constexpr int ViewHeight = 240;

// The two views' drawing surfaces and what their selectors show (0, 1, 2 = Image 1, 2, 3;
// -1 = no item selected).
struct ViewCanvases
{
    platform::Canvas& Left;
    platform::Canvas& Right;
};
struct ViewSelection
{
    int Left = 0;
    int Right = -1;
};

// A view that has no picture yet gets a blank one of the view's size before anything is drawn.
platform::Canvas& Prepared(platform::Canvas& view);

// A point coordinate as a pixel position: truncated toward zero, far-away values held at a
// bound so the conversion is always defined.
int PixelOf(float coordinate);

// A circle of the given radius with a cross through its centre, in the view's pen colour.
void PaintMarker(platform::Canvas& view, int x, int y, int radius);

const platform::Picture& BitmapOf(const WorkbenchState& state, int image);
const cv::Mat& SlotOf(const WorkbenchState& state, int image);

// Draws the selected bitmaps, then the checked overlays.
void RedrawViews(WorkbenchState& state, ViewCanvases views, ViewSelection selection, bool features,
                 bool correspondences, const FeatureParameters& parameters,
                 platform::LogLines& log);

// White markers at the corners of every shown, loaded image, detecting them (and logging the
// count) where the count is 0.
void DrawFeatures(WorkbenchState& state, ViewCanvases views, ViewSelection selection,
                  const FeatureParameters& parameters, platform::LogLines& log);

// Green markers and lines for the matched points of the two shown images, red markers for the
// third image's positions. Draws nothing unless the views show two different images.
void DrawCorrespondences(const WorkbenchState& state, ViewCanvases views, ViewSelection selection);

} // namespace vistrel
