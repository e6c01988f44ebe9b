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

// The CSV: the header row and one row per region and page, RFC 4180 (CRLF line ends, a field
// quoted when it holds a comma, a quote, CR or LF), numbers with a point whatever the locale. The
// areas in units and the unit follow the statistics, empty without a pixel size; the page
// (counted from 1) comes next, and with ROI files the ROI's name last.
struct PictureShape
{
    int Width = 0, Height = 0;
    int Bits = 8;
};
std::string CsvHeader(bool withRoi = false);
std::string CsvRow(const std::string& file, const PictureShape& picture, const Measurement& m,
                   std::optional<int> reference, const std::optional<PixelSize>& pixel,
                   int page = 1, bool withRoi = false);
std::string CsvField(const std::string& text);

// An area of pixels of the size: exact to its last digit when the size was given as a decimal of
// few enough digits (45117 pixels of 0.65 um: 19061.9325), else the double nearest the product.
std::string AreaText(std::int64_t pixels, const PixelSize& pixel);

// The shortest text that reads back as the same double, or as the same float.
using platform::ShortestText;

// band / region x 100 in double precision from the exact counts; none for an empty region.
std::optional<double> BandPercent(std::int64_t band, std::int64_t region);

// The window's ratio of a count to a reference count: both in single precision, the quotient in
// extended precision, the result in single precision, as its "%" box shows it.
float ReferencePercent(std::int64_t band, int reference);

} // namespace merivon
