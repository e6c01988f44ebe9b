// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "MeasureOptions.h"

#include <opencv2/core.hpp>

#include <optional>
#include <string>

namespace merivon
{

// What a TIFF file's directories say beyond its first page's pixels: the number of pages and the
// side of a pixel. The size is 1 / XResolution of the first page, in the unit of ImageJ's own
// description ("unit=" in an ImageDescription that starts "ImageJ="; micron, um and \u00B5m as
// µm) or else of the ResolutionUnit tag (inch, cm); none without a resolution or a unit, or for a
// size outside PixelSizeRange. None for a file that is no TIFF or that libtiff cannot open (the
// decoders then name the reason).
struct TiffFacts
{
    int Pages = 1;
    std::optional<PixelSize> Pixel;
};
std::optional<TiffFacts> ReadTiffFacts(const std::string& path);

// The unit of an ImageJ description, "" when it names none.
std::string ImageJUnit(const std::string& description);

// Page (counted from 0) of a TIFF as its file stores it: 8 or 16 bits a sample, one sample (grey),
// three or four (red, green, blue[, alpha]; returned blue, green, red[, alpha] as OpenCV stores
// them), in strips or tiles, interleaved or in planes. Raises platform::PlatformError
// "cannot read page N of the picture PATH: reason" for another layout, damaged data or more than
// platform::MaxPicturePixels pixels.
cv::Mat ReadTiffPage(const std::string& path, int page);

} // namespace merivon
