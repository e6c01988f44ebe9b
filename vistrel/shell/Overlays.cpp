// SPDX-License-Identifier: BSD-3-Clause
#include "Overlays.h"

#include "vistrel/features/Corners.h"

#include "platform/TextNumbers.h"

#include <algorithm>
#include <cmath>

namespace vistrel
{

namespace
{

constexpr int FeatureRadius = 3;
// Well inside the range of int, since converting a float beyond that range is undefined.
constexpr float PixelBound = 1.0e6f;
constexpr const char* LogNames[3] = {"left", "middle", "right"};

bool Shows(ViewSelection selection, int image)
{
    // An unselected view holds -1, which equals no image from 0 to 2.
    return selection.Left == image || selection.Right == image;
}

bool ValidImage(int index)
{
    return index >= 0 && index < 3;
}

void MarkerAt(platform::Canvas& view, cv::Point2f point)
{
    PaintMarker(view, PixelOf(point.x), PixelOf(point.y), FeatureRadius);
}

void LineBetween(platform::Canvas& view, cv::Point2f from, cv::Point2f to)
{
    Prepared(view).Line(PixelOf(from.x), PixelOf(from.y), PixelOf(to.x), PixelOf(to.y));
}

} // namespace

platform::Canvas& Prepared(platform::Canvas& view)
{
    if (view.Image.Empty())
        view.Image = platform::Picture(ViewWidth, ViewHeight, platform::clWhite);
    return view;
}

int PixelOf(float coordinate)
{
    // NaN would pass through std::clamp unchanged, and its conversion to int is undefined. Other
    // values truncate after clamping: 12.9 gives 12, and 3e9 gives 1000000.
    if (std::isnan(coordinate))
        return 0;
    return static_cast<int>(std::clamp(coordinate, -PixelBound, PixelBound));
}

void PaintMarker(platform::Canvas& view, int x, int y, int radius)
{
    platform::Canvas& canvas = Prepared(view);
    // Width, mode and brush are set on each call, so the marker does not depend on earlier
    // drawing. They stay set afterwards, and LineBetween, which sets none of them, draws with
    // them.
    canvas.PenWidth = 1;
    canvas.Mode = platform::PenMode::Copy;
    canvas.Brush = platform::BrushStyle::Clear;
    canvas.Line(x - radius, y, x + radius, y);
    canvas.Line(x, y + radius, x, y - radius);
    canvas.Ellipse(x - radius, y - radius, x + radius, y + radius);
}

// The index is not checked here or in SlotOf: callers must pass 0, 1 or 2.
const platform::Picture& BitmapOf(const WorkbenchState& state, int image)
{
    const platform::Picture* bitmaps[3] = {&state.LeftBitmap, &state.MiddleBitmap,
                                           &state.RightBitmap};
    return *bitmaps[image];
}

const cv::Mat& SlotOf(const WorkbenchState& state, int image)
{
    const cv::Mat* slots[3] = {&state.LeftImage, &state.MiddleImage, &state.RightImage};
    return *slots[image];
}

void RedrawViews(WorkbenchState& state, ViewCanvases views, ViewSelection selection, bool features,
                 bool correspondences, const FeatureParameters& parameters, platform::LogLines& log)
{
    if (ValidImage(selection.Left))
        Prepared(views.Left).Draw(0, 0, BitmapOf(state, selection.Left));
    if (ValidImage(selection.Right))
        Prepared(views.Right).Draw(0, 0, BitmapOf(state, selection.Right));
    if (features)
        DrawFeatures(state, views, selection, parameters, log);
    if (correspondences)
        DrawCorrespondences(state, views, selection);
}

void DrawFeatures(WorkbenchState& state, ViewCanvases views, ViewSelection selection,
                  const FeatureParameters& parameters, platform::LogLines& log)
{
    views.Left.PenColor = platform::clWhite;
    views.Right.PenColor = platform::clWhite;
    parameters.CheckMaxNumPoints();
    for (int k = 0; k < 3; ++k)
    {
        if (!Shows(selection, k) || SlotOf(state, k).empty())
            continue;
        auto& corners = state.Points[static_cast<std::size_t>(CornerTable(k))];
        if (state.CornerCount[k] == 0)
        {
            state.CornerCount[k] = DetectCorners(SlotOf(state, k), corners, parameters);
            log.Add(std::string("Found corners in ") + LogNames[k] +
                    " image: " + platform::IntegerText(state.CornerCount[k]) + " ");
        }
        for (int i = 0; i < state.CornerCount[k]; ++i)
        {
            if (selection.Left == k)
                MarkerAt(views.Left, corners[i]);
            if (selection.Right == k)
                MarkerAt(views.Right, corners[i]);
        }
    }
}

void DrawCorrespondences(const WorkbenchState& state, ViewCanvases views, ViewSelection selection)
{
    const int l = selection.Left;
    const int r = selection.Right;
    if (!ValidImage(l) || !ValidImage(r) || l == r)
        return;
    const auto& p = state.Points[static_cast<std::size_t>(MatchedTable(l))];
    const auto& q = state.Points[static_cast<std::size_t>(MatchedTable(r))];
    // The image indices sum to 3, so this is the one not shown: views of 0 and 2 give 1.
    const auto& t = state.Points[static_cast<std::size_t>(MatchedTable(3 - l - r))];
    const int count = std::min(state.CorrespondenceCount, state.Capacity);
    for (int i = 0; i < count; ++i)
    {
        views.Left.PenColor = platform::clLime;
        MarkerAt(views.Left, p[i]);
        // Both ends are drawn in the same view, so the line shows how far the point moves between
        // the two images.
        LineBetween(views.Left, p[i], q[i]);
        views.Right.PenColor = platform::clLime;
        MarkerAt(views.Right, q[i]);
        LineBetween(views.Right, q[i], p[i]);
        views.Left.PenColor = platform::clRed;
        views.Right.PenColor = platform::clRed;
        MarkerAt(views.Left, t[i]);
        MarkerAt(views.Right, t[i]);
    }
}

} // namespace vistrel
