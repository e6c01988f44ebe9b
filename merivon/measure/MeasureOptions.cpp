// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureOptions.h"

#include "ParticleOptions.h"
#include "ThresholdBins.h"

#include "platform/CommandLine.h"
#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <tuple>

namespace merivon
{

namespace
{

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

namespace
{

// "between 1.5e-154 and 1.1e+150": PixelSizeRange as the help and the refusals give it.
std::string PixelSizeBounds();

// The rows of what is counted: the band, the grey rule, the regions, the reference, the size.
std::vector<MeasureOption> CountingOptions()
{
    // The limits the help names, from the constants that hold them.
    static const std::string bins = std::to_string(ThresholdBinCount) + " bins";
    static const std::string automaticHelp =
        "the band picked in each region from its histogram, by METHOD: Default (the isodata rule "
        "without the first and last levels), Huang, Intermodes, IsoData, Li, MaxEntropy, Mean, "
        "MinError, Minimum, Moments, Otsu, Percentile, RenyiEntropy, Shanbhag, Triangle or Yen; "
        "the threshold T splits the levels into 0..T and T+1 up. :light (the default) is a light "
        "background, the band 0 to T; :dark a dark one, the band T+1 to the top level (an empty "
        "region takes T = 0). A 16-bit region is thresholded on " +
        bins +
        " between its lowest and highest level, T the top level of the bin picked. One of --band "
        "and --auto is required";
    static const std::string fullHelp =
        "threshold a 16-bit region over its 65536 levels instead of " + bins;
    static const std::string pixelHelp =
        "the side of a pixel, a number " + PixelSizeBounds() +
        " followed by its unit (0.65um): adds the areas in UNIT^2 and the unit (default: none)";
    return {
        {.Line = {.Name = "band",
                  .Value = "LOWER UPPER",
                  .Help = "the band of grey levels, 0 to 65535, both ends included; a band whose "
                          "LOWER is above its UPPER counts no pixel",
                  .Needs = "two levels LOWER UPPER",
                  .OrNext = true,
                  .Required = true},
         .Take = TakeBand},
        {.Line = {.Name = "auto",
                  .Value = "METHOD[:dark|:light]",
                  .Help = automaticHelp.c_str(),
                  .Needs = "a method METHOD[:dark|:light]"},
         .Take = TakeAutomatic},
        {.Line = {.Name = "full-histogram", .Value = nullptr, .Help = fullHelp.c_str()},
         .Take = [](MeasureOptions& options, const std::vector<std::string>&)
         { options.FullHistogram = true; }},
        {.Line = {.Name = "weighted",
                  .Value = nullptr,
                  .Help = "a colour pixel's grey is 0.299 red + 0.587 green + 0.114 blue, "
                          "rounded to the nearest level (default: (red + green + blue) / 3, "
                          "rounded down)",
                  .OrNext = true},
         .Take = [](MeasureOptions& options, const std::vector<std::string>&)
         { options.Grey = GreyRule::Weighted; }},
        {.Line = {.Name = "window-grey",
                  .Value = nullptr,
                  .Help = "a colour pixel's grey is (11 red + 16 green + 5 blue) / 32 rounded "
                          "down, as the merivon window makes a colour bitmap grey: the counts "
                          "equal the window's"},
         .Take = [](MeasureOptions& options, const std::vector<std::string>&)
         { options.Grey = GreyRule::Window; }},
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
                  .Help = pixelHelp.c_str(),
                  .Needs = "a size SIZE[UNIT]"},
         .Take = TakePixelSize},
    };
}

// The rows of what is written, how the program runs and the regions of ROI files.
std::vector<MeasureOption> OutputOptions()
{
    return {
        {.Line = {.Name = "marked",
                  .Value = "DIR",
                  .Help = "for each picture, write DIR/NAME-marked.png (NAME: the file's name "
                          "without its extension): the picture with the counted pixels red and the "
                          "regions' borders blue, as the window paints them (default: none)",
                  .Needs = "a folder"},
         .Take = TakeMarkedFolder},
        {.Line = {.Name = "overwrite",
                  .Value = nullptr,
                  .Help = "let a marked picture replace a file of its name in DIR (default: "
                          "refuse before any work when one exists)"},
         .Take = [](MeasureOptions& options, const std::vector<std::string>&)
         { options.Overwrite = true; }},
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
        {.Line = {.Name = "roi",
                  .Value = "FILE",
                  .Help = "regions of any shape from an ImageJ ROI file: a .roi (rectangle, "
                          "oval, polygon, freehand or traced outline) or a RoiSet.zip of them, "
                          "each a region after the --region ones (without one, the ROIs replace "
                          "the whole picture), filled as ImageJ fills it; may be given again "
                          "(adds the column roi, each region's name)",
                  .Needs = "a ROI file",
                  .Repeatable = true},
         .Take = TakeRoiFile},
    };
}

// The rows every program has: its help and its version.
std::vector<MeasureOption> ProgramOptions()
{
    return {
        {.Line = platform::HelpOption,
         .Take = [](MeasureOptions& options, const std::vector<std::string>&)
         { options.Help = true; }},
        {.Line = platform::VersionOption,
         .Take = [](MeasureOptions& options, const std::vector<std::string>&)
         { options.Version = true; }},
    };
}

} // namespace

std::span<const MeasureOption> MeasureOptionTable()
{
    static const std::vector<MeasureOption> table = []
    {
        auto rows = CountingOptions();
        for (const auto& group : {OutputOptions(), ParticleOptionRows(), ProgramOptions()})
            rows.insert(rows.end(), group.begin(), group.end());
        return rows;
    }();
    return table;
}

std::string MeasureUsage(std::size_t width)
{
    return platform::UsageText("merivon-measure", MeasureOptionLines(), "FILE...", width);
}

std::string MeasureHelp()
{
    return MeasureUsage(platform::HelpWidth) + R"(

Counts, in each picture FILE, the pixels of a region whose grey level lies in a band, and prints
one CSV row per picture and region on standard output, with the region's grey-level statistics.

Pictures: a Windows bitmap is read as the merivon window reads it, an 8-bit one in its bytes'
levels; PNG, TIFF (every page), PGM and the other formats OpenCV reads, 8 or 16 bits a
channel. A 16-bit picture is measured in its own levels, 0 to 65535. A colour pixel's grey level
is (red + green + blue) / 3 rounded down (--weighted and --window-grey choose other rules);
alpha is left out.

options:
)" + platform::OptionsHelp(MeasureOptionLines(), 24, "pictures") +
           R"(
The CSV (RFC 4180, CRLF line ends) has the header row
  file,width,height,left,top,right,bottom,lower,upper,band_pixels,region_pixels,band_percent,reference_percent,bits,mean,stddev,min,max,median,band_area,region_area,unit,page
with the file as given, the region as counted (clipped to the picture), the band counted (as
picked, with --auto), the exact counts, band_percent = 100 * band_pixels / region_pixels (empty
for an empty region) and reference_percent = 100 * band_pixels / PIXELS in the window's single
precision (empty without --reference); bits is the depth of the levels (8 or 16); mean, stddev
(the sample standard deviation, n - 1), min, max and median (the mean of the two middle levels
for an even count) are the region's grey levels, empty for an empty region; band_area and
region_area are the counts times SIZE^2, exact to the digits of SIZE as given, and unit is UNIT
(um and micron written in UTF-8 as µm); without --pixel-size, a TIFF's own pixel size (from
ImageJ's description or its resolution tags) or nothing. page counts a TIFF's pages from 1 (one
row per page and region; the marked picture is the first page's). Numbers have a point as the
decimal separator, in the shortest text that reads back as the same value: doubles, except
reference_percent, a single-precision number (1 of 3 is 33.333332, which the window's box shows
as 33.3333320617676).
With --roi the column roi follows: the region's name (its file's, or its entry's in a
RoiSet.zip, without .roi), empty for a --region; left, top, right and bottom are then its box.
A rectangle holds its box; an oval the pixels whose centres lie in the ellipse in its box; a
polygon, freehand or traced outline the pixels whose centres lie inside it (even-odd rule; a
centre on a side counts on a row's left end, not on its right end).

Particles (--particles FILE, RFC 4180 as above; of a TIFF, its first page's, in the units of
--pixel-size) have the header row
  file,region,roi,particle,area_pixels,x,y,left,top,right,bottom,perimeter,circularity,feret,mean,min,max
and with --pixel-size four more columns
  area,perimeter_length,feret_length,unit
one row for each particle of each picture and region (region counted from 1 in the order of the
CSV's rows, particle from 1 in the order of their first pixels, row by row): its pixels, its
centroid x, y (pixel x covering x to x + 1), its box (right and bottom excluded); the perimeter
of its outer outline along the pixels' sides with each corner cut by a diagonal across a pixel
(less 2 - sqrt(2) a corner; after a cut corner, a corner at the end of a side one pixel long is
not cut, so a staircase of unit steps measures sqrt(2) a step); circularity 4 pi area /
perimeter^2, at most 1; feret, the greatest distance between two corners of its outline; its
grey levels' mean, min and max. With --include-holes these count the holes too. The summary
(--particle-summary FILE) has the header row
  file,region,roi,left,top,right,bottom,count,total_area_pixels,average_size_pixels,area_percent,mean
and with --pixel-size three more columns
  total_area,average_size,unit
with area_percent = 100 * total_area_pixels / region_pixels and mean the average of the
particles' means (empty without particles). Both files are written all or nothing with the
marked pictures, never over an input.

A picture that cannot be read is named with the reason in one line on standard error, the other
pictures are still measured, and the exit status is 1. Any other error (a wrong argument, a
--marked folder that is missing or whose names clash or, without --overwrite, holds a file of a
marked picture's name, a standard output that cannot be written)
is one line on standard error with exit status 1 (2 when an option is unknown or ambiguous,
lacks its value or is a switch given one), and no marked picture is written. The marked pictures
are written all or nothing: each first to a temporary file beside it, all renamed into place at
the end, never over a picture or over one another. On a terminal, standard error shows the
progress when there are more than 3 pictures, cleared before any other line.
)";
}

namespace
{

// A decimal number (digits, a point, digits, an exponent) as mantissa x 10^-scale, scale >= 0;
// none when the mantissa has more than MostSizeDigits digits.
constexpr int MostSizeDigits = 12; // pixels (< 2^27) x mantissa^2 then fits in 128 bits
std::optional<std::pair<std::int64_t, int>> DecimalOf(const std::string& number)
{
    std::int64_t mantissa = 0;
    int digits = 0, scale = 0;
    std::size_t k = 0;
    bool point = false;
    for (; k < number.size() &&
           (std::isdigit(static_cast<unsigned char>(number[k])) || (number[k] == '.' && !point));
         ++k)
    {
        if (number[k] == '.')
        {
            point = true;
            continue;
        }
        if (mantissa > 0 || number[k] != '0')
            ++digits;
        if (digits > MostSizeDigits)
            return std::nullopt;
        mantissa = mantissa * 10 + (number[k] - '0');
        scale += point;
    }
    if (k < number.size()) // an exponent: from_chars has read it already
        scale -= std::atoi(number.c_str() + k + 1);
    for (; scale < 0; ++scale, ++digits)
    {
        if (digits >= MostSizeDigits)
            return std::nullopt;
        mantissa *= 10;
    }
    return std::pair{mantissa, scale};
}

} // namespace

PixelSize ParsePixelSize(const std::string& text)
{
    const std::string wrong =
        "--pixel-size needs a size above 0 and its unit (0.65um), not '" + text + "'";
    double size = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, size);
    if (error != std::errc() || !std::isfinite(size) || size <= 0 || text[0] == '+')
        Refuse(wrong);
    CheckPixelSize(size, "--pixel-size " + text);
    // A unit of letters (UTF-8 ones such as µ too), as results tables name units.
    std::string unit(rest, end);
    for (const char c : unit)
        if (!(std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80))
            Refuse(wrong);
    if (unit == "um" || unit == "micron" || unit == "microns")
        unit = "\xc2\xb5m";
    PixelSize pixel{.Size = size, .Unit = unit};
    if (const auto decimal = DecimalOf(std::string(text.data(), rest)))
        std::tie(pixel.Mantissa, pixel.Scale) = *decimal;
    return pixel;
}

SizeRange PixelSizeRange()
{
    return {std::sqrt(std::numeric_limits<double>::min()),
            std::sqrt(std::numeric_limits<double>::max() /
                      static_cast<double>(platform::MaxPicturePixels))};
}

namespace
{

// A bound in two digits, rounded towards the inside of the range so that it is accepted itself.
std::string InnerBound(double bound, bool up)
{
    const double scale = std::pow(10.0, std::floor(std::log10(bound)) - 1);
    const double digits = bound / scale;
    char text[32];
    std::snprintf(text, sizeof text, "%.1e", (up ? std::ceil(digits) : std::floor(digits)) * scale);
    return text;
}

std::string PixelSizeBounds()
{
    const SizeRange range = PixelSizeRange();
    return "between " + InnerBound(range.Smallest, true) + " and " +
           InnerBound(range.Largest, false);
}

} // namespace

void CheckPixelSize(double size, const std::string& what)
{
    const SizeRange range = PixelSizeRange();
    if (!(size >= range.Smallest && size <= range.Largest))
        Refuse(what + ": a pixel size must be " + PixelSizeBounds() + ", for the areas of up to " +
               std::to_string(platform::MaxPicturePixels) + " pixels to be above 0 and finite");
}

MeasureOptions ParseMeasureArguments(const std::vector<std::string>& arguments)
{
    MeasureOptions options;
    if (arguments.empty())
        Refuse(MeasureUsage());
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
    if (given.count("--weighted") && given.count("--window-grey"))
        Refuse("--weighted and --window-grey cannot both be given");
    if (given.count("--band") && given.count("--auto"))
        Refuse("--band and --auto cannot both be given");
    if (!given.count("--band") && !given.count("--auto"))
        Refuse(std::string("--band LOWER UPPER or --auto METHOD is needed") + platform::SeeHelp);
    if (options.Files.empty())
        Refuse(std::string("no picture given") + platform::SeeHelp);
    CheckParticleOptions(options, given);
    return options;
}

} // namespace merivon
