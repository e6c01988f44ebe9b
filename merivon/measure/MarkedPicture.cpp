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

} // namespace

void MarkRegions(MeasuredPicture& picture, const std::vector<Measurement>& measured)
{
    platform::Canvas view(std::move(picture.Shown));
    view.PenColor = OutlineBlue;
    view.Brush = platform::BrushStyle::Clear;
    view.Mode = platform::PenMode::Copy;
    for (const auto& m : measured)
        DrawOutline(view, m.Region);
    const auto& levels = picture.Levels;
    if (picture.Bits == 8)
    {
        const GreyLevels grey{levels.data, levels.cols, levels.rows, levels.step[0]};
        for (const auto& m : measured)
            MarkBand(grey, m.Region, m.Lower, m.Upper, view.Image);
    }
    else
        for (const auto& m : measured)
        {
            // The window's marking over an 8-bit mask of the band: 1 inside it, 0 outside.
            cv::Mat inBand(levels.rows, levels.cols, CV_8UC1, cv::Scalar(0));
            const Rect& r = m.Region;
            for (int y = r.Top; y < r.Bottom; ++y)
                for (int x = r.Left; x < r.Right; ++x)
                {
                    const int v = levels.at<std::uint16_t>(y, x);
                    inBand.at<std::uint8_t>(y, x) = m.Lower <= v && v <= m.Upper;
                }
            MarkBand({inBand.data, inBand.cols, inBand.rows, inBand.step[0]}, r, 1, 1, view.Image);
        }
    picture.Shown = std::move(view.Image);
}
std::string MarkedPath(const std::string& folder, const std::string& file)
{
    return (std::filesystem::path(folder) / (std::filesystem::path(file).stem().string() + ".png"))
        .string();
}

} // namespace merivon
