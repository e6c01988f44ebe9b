// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "Picture.h"
#include "TColor.h"

namespace platform
{

enum class PenMode
{
    Copy,
    NotXor, // the pixel becomes the inverse of pen xor screen: a figure drawn twice vanishes
};

enum class BrushStyle
{
    Solid,
    Clear,
};

// Drawing on a Picture with a pen and a brush that persist between calls. Figures are given in
// integer pixel positions; whatever falls outside the picture is clipped. Each pixel of one figure
// is touched exactly once, so a not-xor figure drawn twice restores the picture.
class Canvas
{
public:
    Canvas() = default;
    explicit Canvas(Picture picture) : Image(std::move(picture)) {}

    Picture Image;
    TColor PenColor = clBlack;
    int PenWidth = 1;
    PenMode Mode = PenMode::Copy;
    BrushStyle Brush = BrushStyle::Solid;
    TColor BrushColor = clWhite;

    // Black one-pixel pen in copy mode, solid white brush: the settings of a new picture.
    void ResetSettings();

    void MoveTo(int x, int y);
    // A line from the pen position to (x, y), leaving out the end pixel; the pen moves there.
    void LineTo(int x, int y);
    void Line(int x0, int y0, int x1, int y1);
    // Figures in the box from (left, top) to (right, bottom), right and bottom exclusive: outline
    // with the pen, interior with the brush unless the brush is clear.
    void Ellipse(int left, int top, int right, int bottom);
    void Rectangle(int left, int top, int right, int bottom);

    void SetPixel(int x, int y, TColor color);
    TColor GetPixel(int x, int y) const; // clWhite outside the picture
    // Copies the picture with its top-left corner at (x, y).
    void Draw(int x, int y, const Picture& source);

    int PenX() const { return penX; }
    int PenY() const { return penY; }

private:
    void PaintPen(int x, int y);
    void PaintBrush(int x, int y);
    void Paint(int x, int y, std::uint32_t pixel);

    int penX = 0;
    int penY = 0;
};

} // namespace platform
