// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureCommand.h"

#include "merivon/MarkBand.h"
#include "merivon/Measures.h"
#include "merivon/ViewDrawing.h"

#include "platform/CommandLine.h"
#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <csetjmp>
#include <filesystem>
#include <new>
#include <set>

namespace merivon
{

namespace
{

// The outline colour of the window's regions.
constexpr platform::TColor OutlineBlue = platform::ColorFromRgb(0, 0, 255);

[[noreturn]] void Refuse(const std::string& message)
{
    throw platform::PlatformError(message);
}

// The integer values of an option, in the platform's integer conversion.
std::vector<int> Integers(const char* option, const std::vector<std::string>& texts)
{
    std::vector<int> values;
    for (const auto& text : texts)
        try
        {
            values.push_back(platform::TextToInt(text));
        }
        catch (const platform::PlatformError& error)
        {
            Refuse(option + std::string(": ") + error.what());
        }
    return values;
}

void TakeBand(MeasureOptions& options, const std::vector<std::string>& values)
{
    const auto v = Integers("--band", values);
    for (const int level : v)
        if (level < 0 || level > 65535)
            Refuse("--band levels must be between 0 and 65535, not " + std::to_string(level));
    options.Lower = v[0];
    options.Upper = v[1];
}

void TakeAutomatic(MeasureOptions& options, const std::vector<std::string>& values)
{
    const std::string& text = values[0];
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    const std::string side = colon == std::string::npos ? "" : text.substr(colon + 1);
    const auto method = ThresholdMethodNamed(name);
    std::string methods;
    for (const auto& known : ThresholdMethodNames())
        methods.append(methods.empty() ? "" : ", ").append(known);
    if (!method)
        Refuse("--auto: unknown method '" + name + "' (one of " + methods + ")");
    if (colon != std::string::npos && side != "dark" && side != "light")
        Refuse("--auto: '" + text + "' must end in :dark or :light, if anything");
    options.Automatic = AutomaticThreshold{*method, side == "dark"};
}

void TakeRegion(MeasureOptions& options, const std::vector<std::string>& values)
{
    const auto v = Integers("--region", values);
    const Rect r{v[0], v[1], v[2], v[3]};
    const std::string text = " in --region " + std::to_string(r.Left) + " " +
                             std::to_string(r.Top) + " " + std::to_string(r.Right) + " " +
                             std::to_string(r.Bottom);
    if (r.Right < r.Left)
        Refuse("RIGHT is less than LEFT" + text);
    if (r.Bottom < r.Top)
        Refuse("BOTTOM is less than TOP" + text);
    options.Regions.push_back(r);
}

void TakeReference(MeasureOptions& options, const std::vector<std::string>& values)
{
    const int reference = Integers("--reference", values)[0];
    if (reference < 1)
        Refuse("--reference must be a count of 1 or more, not " + std::to_string(reference));
    options.Reference = reference;
}

void TakePixelSize(MeasureOptions& options, const std::vector<std::string>& values)
{
    options.Pixel = ParsePixelSize(values[0]);
}

void TakeMarkedFolder(MeasureOptions& options, const std::vector<std::string>& values)
{
    if (values[0].empty())
        Refuse("--marked needs a folder, not an empty name");
    options.MarkedFolder = values[0];
}

void TakeJobs(MeasureOptions& options, const std::vector<std::string>& values)
{
    const int jobs = Integers("--jobs", values)[0];
    if (jobs < 1)
        Refuse("--jobs must be 1 or more, not " + std::to_string(jobs));
    options.Jobs = jobs;
}

const std::vector<platform::CommandLineOption>& MeasureOptionLines()
{
    static const auto lines = platform::OptionLines(MeasureOptionTable());
    return lines;
}

} // namespace

std::span<const MeasureOption> MeasureOptionTable()
{
    static const MeasureOption table[] = {
        {.Line = {.Name = "band",
                  .Value = "LOWER UPPER",
                  .Help = "the band of grey levels, 0 to 65535, both ends included; a band whose "
                          "LOWER is above its UPPER counts no pixel",
                  .Needs = "two levels LOWER UPPER"},
         .Take = TakeBand},
        {.Line = {.Name = "auto",
                  .Value = "METHOD[:dark|:light]",
                  .Help = "the band picked in each region from its histogram, by METHOD: Default "
                          "(the isodata rule without the first and last levels), Huang, Li, "
                          "MaxEntropy, Mean, Otsu or Triangle; the threshold T splits the levels "
                          "into 0..T and T+1 up. :light (the default) is a light background, the "
                          "band 0 to T; :dark a dark one, the band T+1 to the top level (an empty "
                          "region takes T = 0). One of --band and --auto is required",
                  .Needs = "a method METHOD[:dark|:light]"},
         .Take = TakeAutomatic},
        {.Line = {.Name = "region",
                  .Value = "LEFT TOP RIGHT BOTTOM",
                  .Help = "a region: columns LEFT to RIGHT - 1, rows TOP to BOTTOM - 1, clipped "
                          "to the picture; may be given again for more regions (default: the "
                          "whole picture)",
                  .Needs = "four numbers LEFT TOP RIGHT BOTTOM",
                  .Repeatable = true},
         .Take = TakeRegion},
        {.Line = {.Name = "reference",
                  .Value = "PIXELS",
                  .Help = "a reference count of 1 or more: each count is also given as a "
                          "percentage of it, as the window's \"%\" box shows it (default: none)",
                  .Needs = "a count PIXELS"},
         .Take = TakeReference},
        {.Line = {.Name = "pixel-size",
                  .Value = "SIZE[UNIT]",
                  .Help = "the side of a pixel, a number above 0 followed by its unit (0.65um): "
                          "adds the areas in UNIT^2 and the unit (default: none)",
                  .Needs = "a size SIZE[UNIT]"},
         .Take = TakePixelSize},
        {.Line = {.Name = "marked",
                  .Value = "DIR",
                  .Help = "for each picture, write DIR/NAME.png (NAME: the file's name without "
                          "its extension): the picture with the counted pixels red and the "
                          "regions' borders blue, as the window paints them (default: none)",
                  .Needs = "a folder"},
         .Take = TakeMarkedFolder},
        {.Line = {.Name = "no-header",
                  .Value = nullptr,
                  .Help = "leave out the header row (for runs whose output is joined)"},
         .Take = [](MeasureOptions& options, const std::vector<std::string>&)
         { options.Header = false; }},
        {.Line = {.Name = "jobs",
                  .Value = "N",
                  .Help = "measure N pictures at once, N of 1 or more; the output is the same as "
                          "with one, in the order of the files (default: one for each core)",
                  .Needs = "a number N"},
         .Take = TakeJobs},
        {.Line = platform::HelpOption,
         .Take = [](MeasureOptions& options, const std::vector<std::string>&)
         { options.Help = true; }},
        {.Line = platform::VersionOption,
         .Take = [](MeasureOptions& options, const std::vector<std::string>&)
         { options.Version = true; }},
    };
    return table;
}

std::string MeasureHelp()
{
    return R"(usage: merivon-measure (--band LOWER UPPER | --auto METHOD[:dark|:light])
                       [--region LEFT TOP RIGHT BOTTOM]... [--reference PIXELS]
                       [--pixel-size SIZE[UNIT]] [--marked DIR] [--no-header] [--jobs N]
                       FILE...

Counts, in each picture FILE, the pixels of a region whose grey level lies in a band, and prints
one CSV row per picture and region on standard output, with the region's grey-level statistics.

Pictures: a Windows bitmap is read as the merivon window reads it, an 8-bit one in its bytes'
levels; PNG, TIFF (its first page), PGM and the other formats OpenCV reads, 8 or 16 bits a
channel. A 16-bit picture is measured in its own levels, 0 to 65535. A colour pixel's grey level
is (11 red + 16 green + 5 blue) / 32 rounded down, the window's rule for a colour bitmap; alpha
is left out.

options:
)" + platform::OptionsHelp(MeasureOptionLines(), 24, "pictures") +
           R"(
The CSV (RFC 4180, CRLF line ends) has the header row
  file,width,height,left,top,right,bottom,lower,upper,band_pixels,region_pixels,band_percent,reference_percent,bits,mean,stddev,min,max,median
and with --pixel-size three more columns
  band_area,region_area,unit
with the file as given, the region as counted (clipped to the picture), the band counted (as
picked, with --auto), the exact counts, band_percent = 100 * band_pixels / region_pixels (empty
for an empty region) and reference_percent = 100 * band_pixels / PIXELS in the window's single
precision (empty without --reference); bits is the depth of the levels (8 or 16); mean, stddev
(the sample standard deviation, n - 1), min, max and median (the mean of the two middle levels
for an even count) are the region's grey levels, empty for an empty region; band_area and
region_area are the counts times SIZE^2. Numbers have a point as the decimal separator, in the
shortest text that reads back as the same value: doubles, except reference_percent, a
single-precision number (1 of 3 is 33.333332, which the window's box shows as 33.3333320617676).

A picture that cannot be read is named with the reason in one line on standard error, the other
pictures are still measured, and the exit status is 1. Any other error (a wrong argument, a
--marked folder that is missing or whose names clash, a standard output that cannot be written)
is one line on standard error with exit status 1 (2 when an option is unknown or ambiguous,
lacks its value or is a switch given one), and no marked picture is written. The marked pictures
are written all or nothing: each first to a temporary file beside it, all renamed into place at
the end, never over a picture or over one another. On a terminal, standard error shows the
progress when there are more than 3 pictures, cleared before any other line.
)";
}

PixelSize ParsePixelSize(const std::string& text)
{
    const std::string wrong =
        "--pixel-size needs a size above 0 and its unit (0.65um), not '" + text + "'";
    double size = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, size);
    if (error != std::errc() || !std::isfinite(size) || size <= 0 || text[0] == '+')
        Refuse(wrong);
    // A unit of letters (UTF-8 ones such as µ too), as results tables name units.
    const std::string unit(rest, end);
    for (const char c : unit)
        if (!(std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80))
            Refuse(wrong);
    return {size, unit};
}

MeasureOptions ParseMeasureArguments(const std::vector<std::string>& arguments)
{
    MeasureOptions options;
    if (arguments.empty())
        Refuse(MeasureUsage);
    std::set<std::string> given;
    const auto table = MeasureOptionTable();
    platform::ReadCommandLine(
        arguments, MeasureOptionLines(),
        [&](std::size_t k, const std::vector<std::string>& values)
        {
            given.insert(platform::OptionFlag(table[k].Line));
            table[k].Take(options, values);
        },
        [&](const std::string& file) { options.Files.push_back(file); });
    if (options.Help || options.Version)
        return options;
    if (given.count("--band") && given.count("--auto"))
        Refuse("--band and --auto cannot both be given");
    if (!given.count("--band") && !given.count("--auto"))
        Refuse(std::string("--band LOWER UPPER or --auto METHOD is needed") + platform::SeeHelp);
    if (options.Files.empty())
        Refuse(std::string("no picture given") + platform::SeeHelp);
    return options;
}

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
    Measurement m;
    m.Region = RegionInPicture(region, picture.Width(), picture.Height());
    const LevelCounts histogram = RegionHistogram(picture.Levels, m.Region);
    m.Lower = options.Lower;
    m.Upper = options.Upper;
    if (options.Automatic)
    {
        const Band band = AutomaticBand(PickThreshold(options.Automatic->Method, histogram),
                                        picture.TopLevel(), options.Automatic->LightObjects);
        m.Lower = band.Lower;
        m.Upper = band.Upper;
    }
    m.BandPixels = BandCount(histogram, m.Lower, m.Upper);
    m.RegionPixels =
        std::int64_t{m.Region.Right - m.Region.Left} * (m.Region.Bottom - m.Region.Top);
    m.Levels = Statistics(histogram);
    return m;
}

std::vector<Measurement> MeasurePicture(const MeasuredPicture& picture,
                                        const MeasureOptions& options)
{
    std::vector<Measurement> measured;
    for (const auto& region : RegionsInPicture(options.Regions, picture.Width(), picture.Height()))
        measured.push_back(MeasureRegion(picture, region, options));
    return measured;
}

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

namespace
{

void AppendPng(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    bool appended = true;
    try
    {
        out->append(reinterpret_cast<const char*>(data), size);
    }
    catch (const std::bad_alloc&)
    {
        appended = false;
    }
    if (!appended)
        png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}
void IgnoreWarning(png_structp, png_const_charp) {}

constexpr std::uint32_t RedPixel = 0xFFFF0000u, BluePixel = 0xFF0000FFu;

// The palette of a marked grey picture: the greys it holds in ascending order, then red and
// blue if it holds them; each pixel's index. Empty when the picture has other colours or more
// than 256: it is then written as RGB.
struct MarkPalette
{
    std::vector<png_color> Colours;
    std::array<png_byte, 256> Grey{};
    png_byte Red = 0, Blue = 0;

    png_byte Index(std::uint32_t pixel) const
    {
        return pixel == RedPixel ? Red : pixel == BluePixel ? Blue : Grey[pixel & 0xFF];
    }
};

MarkPalette PaletteOf(const platform::Picture& picture)
{
    std::array<bool, 256> grey{};
    bool red = false, blue = false;
    for (const std::uint32_t pixel : picture.Pixels)
    {
        const std::uint32_t b = pixel & 0xFF;
        if (pixel == (0xFF000000u | b << 16 | b << 8 | b))
            grey[b] = true;
        else if (pixel == RedPixel)
            red = true;
        else if (pixel == BluePixel)
            blue = true;
        else
            return {};
    }
    MarkPalette palette;
    const auto add = [&palette](png_byte r, png_byte g, png_byte b)
    {
        palette.Colours.push_back({r, g, b});
        return static_cast<png_byte>(palette.Colours.size() - 1);
    };
    const auto count = std::count(grey.begin(), grey.end(), true) + red + blue;
    if (count > 256)
        return {};
    for (int v = 0; v < 256; ++v)
        if (grey[v])
            palette.Grey[v] = add(png_byte(v), png_byte(v), png_byte(v));
    if (red)
        palette.Red = add(255, 0, 0);
    if (blue)
        palette.Blue = add(0, 0, 255);
    return palette;
}

// The picture as an 8-bit PNG into out, paletted when the palette has colours, else RGB; false
// when libpng refuses. No object with a destructor lives in this frame, which libpng's errors
// leave by longjmp.
bool EncodePng(const platform::Picture& picture, const MarkPalette& palette, std::string* out,
               png_byte* row)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0)
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const bool paletted = !palette.Colours.empty();
    png_set_write_fn(png, out, AppendPng, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width),
                 static_cast<png_uint_32>(picture.Height), 8,
                 paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (paletted)
        png_set_PLTE(png, info, palette.Colours.data(), static_cast<int>(palette.Colours.size()));
    // Unfiltered rows at zlib's fastest level: on marked micrographs the smallest and fastest of
    // libpng's choices, measured against every filter and the RLE and Huffman-only strategies.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < picture.Height; ++y)
    {
        for (int x = 0; x < picture.Width; ++x)
        {
            const std::uint32_t pixel = picture.At(x, y);
            if (paletted)
                row[x] = palette.Index(pixel);
            else
            {
                row[3 * x] = static_cast<png_byte>(pixel >> 16);
                row[3 * x + 1] = static_cast<png_byte>(pixel >> 8);
                row[3 * x + 2] = static_cast<png_byte>(pixel);
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::string PngBytes(const platform::Picture& picture)
{
    std::string bytes;
    std::vector<png_byte> row(static_cast<std::size_t>(picture.Width) * 3);
    // A marked grey picture in a palette: a third of the bytes to compress.
    const MarkPalette palette = PaletteOf(picture);
    if (picture.Empty() || !EncodePng(picture, palette, &bytes, row.data()))
        Refuse("the PNG encoder refused the picture");
    return bytes;
}

std::string MarkedPath(const std::string& folder, const std::string& file)
{
    return (std::filesystem::path(folder) / (std::filesystem::path(file).stem().string() + ".png"))
        .string();
}

std::string CsvHeader(bool withPixelSize)
{
    return std::string("file,width,height,left,top,right,bottom,lower,upper,band_pixels,"
                       "region_pixels,band_percent,reference_percent,bits,mean,stddev,min,max,"
                       "median") +
           (withPixelSize ? ",band_area,region_area,unit\r\n" : "\r\n");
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

std::string CsvRow(const std::string& file, const PictureShape& picture, const Measurement& m,
                   std::optional<int> reference, const std::optional<PixelSize>& pixel)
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
        // In extended precision, rounded once: 89999 pixels of 0.65 um give 38024.5775, not the
        // 38024.57750000001 of two roundings.
        const auto area = [&](std::int64_t pixels)
        {
            const long double size = pixel->Size;
            return ShortestText(
                static_cast<double>(static_cast<long double>(pixels) * size * size));
        };
        row.append(",").append(area(m.BandPixels));
        row.append(",").append(area(m.RegionPixels));
        row.append(",").append(CsvField(pixel->Unit));
    }
    return row + "\r\n";
}

std::string ProgressText(std::size_t picture, std::size_t total)
{
    return "merivon-measure: picture " + std::to_string(picture) + " of " + std::to_string(total);
}

} // namespace merivon
