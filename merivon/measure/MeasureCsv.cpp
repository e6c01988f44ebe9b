// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureCsv.h"

#include "merivon/core/Measures.h"

#include <initializer_list>

namespace merivon
{

std::string CsvHeader(bool withRoi)
{
    return std::string("file,width,height,left,top,right,bottom,lower,upper,band_pixels,"
                       "region_pixels,band_percent,reference_percent,bits,mean,stddev,min,max,"
                       "median,band_area,region_area,unit,page") +
           (withRoi ? ",roi\r\n" : "\r\n");
}

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::optional<double> BandPercent(std::int64_t band, std::int64_t region)
{
    // Both counts are exact in double precision: the quotient is rounded once.
    if (region <= 0)
        return std::nullopt;
    return static_cast<double>(band) * 100.0 / static_cast<double>(region);
}

float ReferencePercent(std::int64_t band, int reference)
{
    return Percentage(static_cast<float>(band), static_cast<float>(reference));
}

namespace
{

// An area of at most this many decimals is written exactly; beyond, as the double nearest it.
constexpr int MostAreaDecimals = 17;

} // namespace

std::string AreaText(std::int64_t pixels, const PixelSize& pixel)
{
    if (pixel.Mantissa == 0 || 2 * pixel.Scale > MostAreaDecimals)
    {
        // In extended precision, rounded once.
        const long double size = pixel.Size;
        return ShortestText(static_cast<double>(static_cast<long double>(pixels) * size * size));
    }
    // pixels x mantissa^2 x 10^-(2 scale), exactly: the digits, then the point put in.
    unsigned __int128 exact = static_cast<unsigned __int128>(pixels) * pixel.Mantissa *
                              static_cast<unsigned __int128>(pixel.Mantissa);
    std::string digits;
    do
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(exact % 10)));
    while ((exact /= 10) > 0);
    const std::size_t decimals = 2 * static_cast<std::size_t>(pixel.Scale);
    if (digits.size() <= decimals)
        digits.insert(0, decimals - digits.size() + 1, '0');
    std::string whole = digits.substr(0, digits.size() - decimals);
    std::string fraction = digits.substr(digits.size() - decimals);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    return fraction.empty() ? whole : whole + "." + fraction;
}

std::string CsvRow(const std::string& file, const PictureShape& picture, const Measurement& m,
                   std::optional<int> reference, const std::optional<PixelSize>& pixel, int page,
                   bool withRoi)
{
    std::string row = CsvField(file);
    const auto integers = [&row](std::initializer_list<std::int64_t> numbers)
    {
        for (const std::int64_t n : numbers)
            row.append(",").append(std::to_string(n));
    };
    integers({picture.Width, picture.Height, m.Region.Left, m.Region.Top, m.Region.Right,
              m.Region.Bottom, m.Lower, m.Upper, m.BandPixels, m.RegionPixels});
    // Appended piece by piece: GCC 12 at -O3 takes "," + a string for an overlapping copy.
    const auto percent = BandPercent(m.BandPixels, m.RegionPixels);
    row.append(",").append(percent ? ShortestText(*percent) : std::string());
    row.append(",").append(reference ? ShortestText(ReferencePercent(m.BandPixels, *reference))
                                     : std::string());
    integers({picture.Bits});
    if (m.Levels)
    {
        row.append(",").append(ShortestText(m.Levels->Mean));
        row.append(",").append(ShortestText(m.Levels->StdDev));
        integers({m.Levels->Min, m.Levels->Max});
        row.append(",").append(ShortestText(m.Levels->Median));
    }
    else
        row.append(",,,,,");
    if (pixel)
    {
        row.append(",").append(AreaText(m.BandPixels, *pixel));
        row.append(",").append(AreaText(m.RegionPixels, *pixel));
        row.append(",").append(CsvField(pixel->Unit));
    }
    else
        row.append(",,,");
    integers({page});
    if (withRoi)
        row.append(",").append(CsvField(m.Roi));
    return row + "\r\n";
}

} // namespace merivon
