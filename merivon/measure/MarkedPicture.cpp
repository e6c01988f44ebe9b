// SPDX-License-Identifier: BSD-3-Clause
#include "MarkedPicture.h"

#include "merivon/core/MarkBand.h"
#include "merivon/core/ViewDrawing.h"

#include "platform/Canvas.h"

#include <cstdint>
#include <filesystem>

namespace merivon
{

namespace
{

// The outline colour of the window's regions.
constexpr platform::TColor OutlineBlue = platform::ColorFromRgb(0, 0, 255);

// A ROI's border: its pixels beside a pixel it does not hold, or on its box's edge.
void DrawMaskBorder(platform::Canvas& view, const Measurement& m)
{
    const cv::Mat& in = m.Inside;
    const auto held = [&](int x, int y)
    { return x >= 0 && y >= 0 && x < in.cols && y < in.rows && in.at<std::uint8_t>(y, x) != 0; };
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x)
            if (held(x, y) &&
                !(held(x - 1, y) && held(x + 1, y) && held(x, y - 1) && held(x, y + 1)))
                view.SetPixel(m.Region.Left + x, m.Region.Top + y, OutlineBlue);
}

} // namespace

void MarkRegions(MeasuredPicture& picture, const std::vector<Measurement>& measured)
{
    platform::Canvas view(std::move(picture.Shown));
    view.PenColor = OutlineBlue;
    view.Brush = platform::BrushStyle::Clear;
    view.Mode = platform::PenMode::Copy;
    for (const auto& m : measured)
        if (m.Inside.empty())
            DrawOutline(view, m.Region);
        else
            DrawMaskBorder(view, m);
    const auto& levels = picture.Levels;
    for (const auto& m : measured)
    {
        const Rect& r = m.Region;
        if (picture.Bits == 8 && m.Inside.empty())
        {
            const GreyLevels grey{levels.data, levels.cols, levels.rows, levels.step[0]};
            MarkBand(grey, r, m.Lower, m.Upper, view.Image);
            continue;
        }
        // The window's marking over an 8-bit mask of the band: 1 inside it, 0 outside.
        cv::Mat inBand(levels.rows, levels.cols, CV_8UC1, cv::Scalar(0));
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
            {
                const int v = picture.Bits == 8 ? levels.at<std::uint8_t>(y, x)
                                                : levels.at<std::uint16_t>(y, x);
                const bool held =
                    m.Inside.empty() || m.Inside.at<std::uint8_t>(y - r.Top, x - r.Left);
                inBand.at<std::uint8_t>(y, x) = held && m.Lower <= v && v <= m.Upper;
            }
        MarkBand({inBand.data, inBand.cols, inBand.rows, inBand.step[0]}, r, 1, 1, view.Image);
    }
    picture.Shown = std::move(view.Image);
}

std::string MarkedPath(const std::string& folder, const std::string& file)
{
    return (std::filesystem::path(folder) /
            (std::filesystem::path(file).stem().string() + "-marked.png"))
        .string();
}

} // namespace merivon
