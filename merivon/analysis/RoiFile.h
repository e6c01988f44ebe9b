// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "RegionMask.h"

#include <opencv2/core.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace merivon
{

// The kinds of region a ROI file holds that enclose an area.
enum class RoiKind
{
    Polygon,
    Rectangle,
    Oval,
    Freehand,
    Traced
};

// One region of a ROI file, in picture pixels.
struct Roi
{
    std::string Name;
    RoiKind Kind = RoiKind::Rectangle;
    Rect Bounds; // the header's box: columns Left..Right - 1, rows Top..Bottom - 1
    std::vector<cv::Point2d> Vertices; // a polygon's, freehand's or traced outline's, absolute
};

// One .roi file's bytes in the documented big-endian layout: the "Iout" header of 64 bytes (the
// kind at byte 6, the box at 8..15 as top, left, bottom, right, the vertex count at 16, options
// at 50, the rounded corners' size at 54), then the vertices as 16-bit offsets from the box's
// left and top, all x then all y, and with sub-pixel resolution (options bit 128) as absolute
// 32-bit floats after them. Raises platform::PlatformError with the reason for a file it cannot
// read and for kinds that enclose no area (lines, polylines, angles, points) or that it does not
// fill (rounded rectangles, composite regions).
Roi DecodeRoi(std::string_view bytes, const std::string& name);

// The regions of a .roi file or of a zip of them (a RoiSet.zip, told by its first bytes "PK"),
// each named after its file without ".roi". Raises platform::PlatformError "cannot read the ROI
// file PATH: reason".
std::vector<Roi> ReadRoiFile(const std::string& path);

// The pixels the region holds, as ImageJ fills it. A rectangle: its box. An oval in a w x h box
// whose centre is cx, cy: the pixels whose centres x + 0.5, y + 0.5 satisfy
// ((x + 0.5 - cx) / (w / 2))^2 + ((y + 0.5 - cy) / (h / 2))^2 <= 1 (in a box of whole pixels no
// centre lies on the ellipse itself). A polygon, freehand or
// traced outline: the pixels whose centres lie inside it by the even-odd rule, each row filled
// from a crossing of its centre line to the next, the left end included and the right end not
// (so a traced outline along pixel sides gives back exactly its pixels). Only the part inside a
// width x height picture is filled: the mask's box is clipped to it.
RegionMask RoiMask(const Roi& roi, int width, int height);

} // namespace merivon
