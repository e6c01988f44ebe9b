// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// ROI files written by the documented layout, for the readers' tests.

#include <opencv2/core.hpp>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace testroi
{

inline void Big(std::string& out, std::uint32_t value, int size)
{
    for (int k = size - 1; k >= 0; --k)
        out += static_cast<char>(value >> (8 * k) & 0xFF);
}

// A ROI file by the documented layout: "Iout", version 228, the kind, the box (top, left,
// bottom, right), the vertex count, options; then the vertices relative to the box's left and
// top, or with floats, absolute after the integer ones.
struct RoiFields
{
    int Type = 1;
    int Top = 0, Left = 0, Bottom = 0, Right = 0;
    std::vector<cv::Point> Relative = {};
    std::vector<cv::Point2f> Absolute = {}; // written with the sub-pixel option
    int ArcSize = 0;
};

inline std::string RoiBytes(const RoiFields& f)
{
    std::string out = "Iout";
    Big(out, 228, 2);
    out += static_cast<char>(f.Type);
    out += '\0';
    for (const int v : {f.Top, f.Left, f.Bottom, f.Right})
        Big(out, static_cast<std::uint16_t>(v), 2);
    const std::size_t count = f.Absolute.empty() ? f.Relative.size() : f.Absolute.size();
    Big(out, static_cast<std::uint32_t>(count), 2);
    out.append(50 - out.size(), '\0');
    Big(out, f.Absolute.empty() ? 0 : 128, 2);
    out.append(54 - out.size(), '\0');
    Big(out, static_cast<std::uint32_t>(f.ArcSize), 2);
    out.append(64 - out.size(), '\0');
    if (f.Absolute.empty())
    {
        for (const auto& p : f.Relative)
            Big(out, static_cast<std::uint16_t>(p.x), 2);
        for (const auto& p : f.Relative)
            Big(out, static_cast<std::uint16_t>(p.y), 2);
    }
    else
    {
        out.append(4 * count, '\0'); // the integer vertices, unused beside the floats
        for (const auto& p : f.Absolute)
            Big(out, std::bit_cast<std::uint32_t>(p.x), 4);
        for (const auto& p : f.Absolute)
            Big(out, std::bit_cast<std::uint32_t>(p.y), 4);
    }
    return out;
}

} // namespace testroi
