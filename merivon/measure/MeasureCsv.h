// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "MeasureOptions.h"
#include "Measurement.h"

#include "platform/ShortestText.h"

#include <cstdint>
#include <optional>
#include <string>

namespace merivon
{

// The CSV: the header row and one row per region, RFC 4180 (CRLF line ends, a field quoted when
// it holds a comma, a quote, CR or LF), numbers with a point whatever the locale. The areas in
// units come next, with a pixel size only; with ROI files, the ROI's name last.
struct PictureShape
{
    int Width = 0, Height = 0;
    int Bits = 8;
};
std::string CsvHeader(bool withPixelSize = false, bool withRoi = false);
std::string CsvRow(const std::string& file, const PictureShape& picture, const Measurement& m,
                   std::optional<int> reference, const std::optional<PixelSize>& pixel,
                   bool withRoi = false);

// A count of pixels as an area: pixels x size^2, rounded once from extended precision.
std::string AreaText(std::int64_t pixels, double size);
std::string CsvField(const std::string& text);

// The shortest text that reads back as the same double, or as the same float.
using platform::ShortestText;

// band / region x 100 in double precision from the exact counts; none for an empty region.
std::optional<double> BandPercent(std::int64_t band, std::int64_t region);

// The window's ratio of a count to a reference count: both in single precision, the quotient in
// extended precision, the result in single precision, as its "%" box shows it.
float ReferencePercent(std::int64_t band, int reference);

} // namespace merivon
