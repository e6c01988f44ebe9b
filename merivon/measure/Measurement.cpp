// SPDX-License-Identifier: BSD-3-Clause
#include "Measurement.h"
#include "ThresholdBins.h"

#include <algorithm>

namespace merivon
{

Rect RegionInPicture(const Rect& r, int width, int height)
{
    return {std::clamp(r.Left, 0, width), std::clamp(r.Top, 0, height),
            std::clamp(r.Right, 0, width), std::clamp(r.Bottom, 0, height)};
}

std::vector<Rect> RegionsInPicture(const std::vector<Rect>& regions, int width, int height)
{
    if (regions.empty())
        return {Rect{0, 0, width, height}};
    std::vector<Rect> inside;
    for (const auto& r : regions)
        inside.push_back(RegionInPicture(r, width, height));
    return inside;
}

Measurement MeasureRegion(const MeasuredPicture& picture, const Rect& region,
                          const MeasureOptions& options)
{
    return MeasureRegion(picture, {RegionInPicture(region, picture.Width(), picture.Height()), {}},
                         options);
}

Measurement MeasureRegion(const MeasuredPicture& picture, const RegionMask& region,
                          const MeasureOptions& options)
{
    Measurement m;
    m.Region = region.Box;
    m.Inside = region.Inside;
    const LevelCounts histogram = RegionHistogram(picture.Levels, m.Region, m.Inside);
    m.Lower = options.Lower;
    m.Upper = options.Upper;
    if (options.Automatic)
    {
        const ThresholdMethod method = options.Automatic->Method;
        const int threshold = picture.Bits == 16 && !options.FullHistogram
                                  ? PickThresholdInBins(method, histogram)
                                  : PickThreshold(method, histogram);
        const Band band =
            AutomaticBand(threshold, picture.TopLevel(), options.Automatic->LightObjects);
        m.Lower = band.Lower;
        m.Upper = band.Upper;
    }
    m.BandPixels = BandCount(histogram, m.Lower, m.Upper);
    m.RegionPixels = RegionPixelCount(region);
    m.Levels = Statistics(histogram);
    return m;
}

std::vector<Measurement> MeasurePicture(const MeasuredPicture& picture,
                                        const MeasureOptions& options, const std::vector<Roi>& rois)
{
    std::vector<Measurement> measured;
    if (rois.empty() || !options.Regions.empty())
        for (const auto& region :
             RegionsInPicture(options.Regions, picture.Width(), picture.Height()))
            measured.push_back(MeasureRegion(picture, region, options));
    for (const auto& roi : rois)
    {
        measured.push_back(
            MeasureRegion(picture, RoiMask(roi, picture.Width(), picture.Height()), options));
        measured.back().Roi = roi.Name;
    }
    return measured;
}

RegionMask MeasuredRegion(const Measurement& m)
{
    return {m.Region, m.Inside};
}
} // namespace merivon
