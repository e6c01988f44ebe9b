// SPDX-License-Identifier: BSD-3-Clause
#include "RoiFile.h"

#include "ZipEntries.h"

#include "platform/FileChecks.h"
#include "platform/PlatformError.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace merivon
{

namespace
{

[[noreturn]] void Refuse(const std::string& why)
{
    throw platform::PlatformError(why);
}

constexpr std::size_t HeaderSize = 64;
constexpr int SubPixelOption = 128;

// Big-endian fields of a ROI file.
struct RoiBytes
{
    std::string_view Bytes;

    std::uint32_t Unsigned(std::size_t at, int size) const
    {
        if (at + size > Bytes.size())
            Refuse("the ROI file is truncated");
        std::uint32_t value = 0;
        for (int k = 0; k < size; ++k)
            value = value << 8 | static_cast<unsigned char>(Bytes[at + k]);
        return value;
    }
    int Short(std::size_t at) const { return static_cast<std::int16_t>(Unsigned(at, 2)); }
    float Float(std::size_t at) const { return std::bit_cast<float>(Unsigned(at, 4)); }
};

std::string KindName(int type)
{
    switch (type)
    {
    case 3:
        return "a straight line";
    case 4:
        return "a freehand line";
    case 5:
        return "a segmented line";
    case 9:
        return "an angle";
    case 10:
        return "a point selection";
    default:
        return "of kind " + std::to_string(type);
    }
}

// The smallest box of whole pixels around the vertices.
Rect BoxAround(const std::vector<cv::Point2d>& vertices)
{
    double left = vertices[0].x, right = left, top = vertices[0].y, bottom = top;
    for (const auto& v : vertices)
    {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
        top = std::min(top, v.y);
        bottom = std::max(bottom, v.y);
    }
    return {static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
            static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom))};
}

} // namespace

Roi DecodeRoi(std::string_view bytes, const std::string& name)
{
    const RoiBytes f{bytes};
    if (bytes.size() < HeaderSize || bytes.substr(0, 4) != "Iout")
        Refuse("not a ROI file (it does not start with Iout)");
    Roi roi;
    roi.Name = name;
    const int type = static_cast<unsigned char>(bytes[6]);
    roi.Bounds = {f.Short(10), f.Short(8), f.Short(14), f.Short(12)};
    const int count = static_cast<int>(f.Unsigned(16, 2));
    const int options = f.Short(50);
    if (f.Unsigned(36, 4) != 0)
        Refuse("a composite ROI is not read");
    switch (type)
    {
    case 1:
        if (f.Short(54) != 0)
            Refuse("a rectangle with rounded corners is not read");
        roi.Kind = RoiKind::Rectangle;
        break;
    case 2:
        roi.Kind = RoiKind::Oval;
        break;
    case 0:
        roi.Kind = RoiKind::Polygon;
        break;
    case 7:
        roi.Kind = RoiKind::Freehand;
        break;
    case 8:
        roi.Kind = RoiKind::Traced;
        break;
    default:
        Refuse("the ROI is " + KindName(type) + ", which encloses no area");
    }
    if (roi.Bounds.Right < roi.Bounds.Left || roi.Bounds.Bottom < roi.Bounds.Top)
        Refuse("the ROI's box has its right or bottom edge before its left or top edge");
    if (roi.Kind == RoiKind::Rectangle || roi.Kind == RoiKind::Oval)
        return roi;
    if (count < 3)
        Refuse("the ROI's outline has " + std::to_string(count) + " vertices, fewer than 3");
    const std::size_t xs = HeaderSize, ys = xs + 2 * count;
    const bool subPixel = (options & SubPixelOption) != 0 && f.Unsigned(4, 2) >= 222;
    for (int k = 0; k < count; ++k)
        if (subPixel)
        {
            const std::size_t floats = ys + 2 * count;
            const double x = f.Float(floats + 4 * k), y = f.Float(floats + 4 * (count + k));
            // Far beyond any picture's 16-bit box: refused before a box is made of it.
            if (!(std::abs(x) <= 1e7 && std::abs(y) <= 1e7))
                Refuse("the ROI's outline has a vertex that is no number or lies beyond 1e7");
            roi.Vertices.push_back({x, y});
        }
        else
            roi.Vertices.push_back({double(roi.Bounds.Left + f.Short(xs + 2 * k)),
                                    double(roi.Bounds.Top + f.Short(ys + 2 * k))});
    return roi;
}

std::vector<Roi> ReadRoiFile(const std::string& path)
{
    const std::string cannot = "cannot read the ROI file " + path + ": ";
    if (const auto problem = platform::ReadProblem(path))
        Refuse(cannot + *problem);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof())
        Refuse(cannot + "it could not be read");
    const auto stem = [](const std::string& file)
    { return std::filesystem::path(file).stem().string(); };
    std::vector<Roi> rois;
    try
    {
        if (bytes.rfind("PK", 0) == 0)
        {
            for (const auto& entry : ReadZipEntries(bytes))
                try
                {
                    rois.push_back(DecodeRoi(entry.Bytes, stem(entry.Name)));
                }
                catch (const platform::PlatformError& error)
                {
                    Refuse(entry.Name + ": " + error.what());
                }
            if (rois.empty())
                Refuse("the zip archive holds no ROI");
        }
        else
            rois.push_back(DecodeRoi(bytes, stem(path)));
    }
    catch (const platform::PlatformError& error)
    {
        Refuse(cannot + error.what());
    }
    return rois;
}

RegionMask RoiMask(const Roi& roi, int width, int height)
{
    const Rect b =
        roi.Kind == RoiKind::Polygon || roi.Kind == RoiKind::Freehand || roi.Kind == RoiKind::Traced
            ? BoxAround(roi.Vertices)
            : roi.Bounds;
    RegionMask mask = RegionInside({b, {}}, width, height);
    if (roi.Kind == RoiKind::Rectangle)
        return mask;
    const Rect& c = mask.Box;
    mask.Inside = cv::Mat(c.Bottom - c.Top, c.Right - c.Left, CV_8UC1, cv::Scalar(0));
    if (roi.Kind == RoiKind::Oval)
    {
        const double rx = (b.Right - b.Left) / 2.0, ry = (b.Bottom - b.Top) / 2.0;
        const double cx = b.Left + rx, cy = b.Top + ry;
        for (int y = 0; y < mask.Inside.rows; ++y)
            for (int x = 0; x < mask.Inside.cols; ++x)
            {
                const double dx = (c.Left + x + 0.5 - cx) / rx, dy = (c.Top + y + 0.5 - cy) / ry;
                mask.Inside.at<std::uint8_t>(y, x) = dx * dx + dy * dy <= 1 ? 255 : 0;
            }
        return mask;
    }
    const auto& v = roi.Vertices;
    std::vector<double> crossings;
    for (int y = 0; y < mask.Inside.rows; ++y)
    {
        const double centre = c.Top + y + 0.5;
        crossings.clear();
        for (std::size_t k = 0; k < v.size(); ++k)
        {
            const cv::Point2d& p = v[k];
            const cv::Point2d& q = v[(k + 1) % v.size()];
            // A side crosses the centre lines from its upper end on, its lower end left out.
            if ((p.y <= centre) != (q.y <= centre))
                crossings.push_back(p.x + (centre - p.y) * (q.x - p.x) / (q.y - p.y));
        }
        std::sort(crossings.begin(), crossings.end());
        // Pixels x whose centre x + 0.5 lies in [from, to): x from ceil(from - 0.5) on.
        const auto column = [&](double at)
        {
            return static_cast<int>(
                std::clamp(std::ceil(at - 0.5) - c.Left, 0.0, double(mask.Inside.cols)));
        };
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2)
            mask.Inside.row(y).colRange(column(crossings[k]), column(crossings[k + 1])).setTo(255);
    }
    return mask;
}

} // namespace merivon
