// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "AutoThreshold.h"
#include "PictureLevels.h"
#include "RegionLevels.h"

#include "merivon/RegionRules.h"

#include "platform/Canvas.h"
#include "platform/CommandLine.h"
#include "platform/ShortestText.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace merivon
{

// The band picked from each region's histogram: --auto METHOD[:dark|:light].
struct AutomaticThreshold
{
    ThresholdMethod Method = ThresholdMethod::Default;
    bool LightObjects = false; // ":dark", a dark background: the band is above the threshold

    bool operator==(const AutomaticThreshold&) const = default;
};

// --pixel-size SIZE[UNIT]: the side of a pixel.
struct PixelSize
{
    double Size = 1;  // finite, above 0
    std::string Unit; // as given after the number, maybe empty

    bool operator==(const PixelSize&) const = default;
};

// The command line of merivon-measure.
struct MeasureOptions
{
    int Lower = 0; // the band, both ends included, when no automatic threshold is given
    int Upper = 0;
    std::optional<AutomaticThreshold> Automatic;
    std::vector<Rect> Regions;      // as given; empty: the whole picture
    std::optional<int> Reference;   // the reference count in pixels, above 0
    std::optional<PixelSize> Pixel; // areas in units as well
    std::string MarkedFolder;       // where the marked pictures go; empty: none
    bool Header = true;             // the CSV's header row; --no-header leaves it out
    std::optional<int> Jobs; // --jobs: pictures measured at once, 1 or more; none: a core each
    std::vector<std::string> Files; // the pictures, in order
    bool Help = false;              // --help or -h: print MeasureHelp, nothing else
    bool Version = false;           // --version: print the version, nothing else

    bool operator==(const MeasureOptions&) const = default;
};

// One option of the command line: its row of the parser's and the help's table, and what its
// values do to the options, raising platform::PlatformError for one it cannot use.
struct MeasureOption
{
    platform::CommandLineOption Line;
    void (*Take)(MeasureOptions& options, const std::vector<std::string>& values);
};
// In the order of the help.
std::span<const MeasureOption> MeasureOptionTable();

inline constexpr const char* MeasureUsage =
    "usage: merivon-measure (--band LOWER UPPER | --auto METHOD[:dark|:light]) "
    "[--region LEFT TOP RIGHT BOTTOM]... [--reference PIXELS] [--pixel-size SIZE[UNIT]] "
    "[--marked DIR] [--no-header] [--jobs N] FILE...";

// The usage, every option, and what the program writes.
std::string MeasureHelp();

// The arguments read by the table (platform::ReadCommandLine): raises platform::UsageError for
// an unknown or ambiguous option or a missing value, and platform::PlatformError with a one-line
// message naming the wrong argument for the rest: a repeated option other than --region, a
// non-integer value, a level outside 0..65535, a region whose right or bottom edge is before its
// left or top edge, a reference below 1, an unknown method, a pixel size that is no positive
// number, a number of jobs below 1, no band or both kinds of band, no picture.
MeasureOptions ParseMeasureArguments(const std::vector<std::string>& arguments);

// "0.65um": the number, then the unit; the number alone leaves the unit empty.
PixelSize ParsePixelSize(const std::string& text);

// A region as it is counted: each edge brought inside a width x height picture (an empty region
// keeps its place on the border); the whole picture when none was given.
Rect RegionInPicture(const Rect& region, int width, int height);
std::vector<Rect> RegionsInPicture(const std::vector<Rect>& regions, int width, int height);

// The count of one region.
struct Measurement
{
    Rect Region;              // as counted, inside the picture
    int Lower = 0, Upper = 0; // the band counted
    std::int64_t BandPixels = 0;
    std::int64_t RegionPixels = 0;
    std::optional<LevelStatistics> Levels; // none for an empty region
};

// Each region (clipped to the picture) from its histogram: the band given or picked by the
// automatic threshold, its count and the region's statistics.
Measurement MeasureRegion(const MeasuredPicture& picture, const Rect& region,
                          const MeasureOptions& options);

// Every region of the options (the whole picture without one), in order.
std::vector<Measurement> MeasurePicture(const MeasuredPicture& picture,
                                        const MeasureOptions& options);

// The marked picture on the shown one: the regions' borders in the window's blue, with the pen
// and brush the window has after a completed region (copy mode, clear brush), then the counted
// pixels of each region red over them, as the window's MarkBand paints them.
void MarkRegions(MeasuredPicture& picture, const std::vector<Measurement>& measured);

// The picture as PNG bytes. Raises platform::PlatformError when the encoder fails.
std::string PngBytes(const platform::Picture& picture);

// Where the marked picture of a file goes: the folder, the file's name without its extension,
// ".png".
std::string MarkedPath(const std::string& folder, const std::string& file);

// The CSV: the header row and one row per region, RFC 4180 (CRLF line ends, a field quoted when
// it holds a comma, a quote, CR or LF), numbers with a point whatever the locale. The areas in
// units come last, with a pixel size only.
struct PictureShape
{
    int Width = 0, Height = 0;
    int Bits = 8;
};
std::string CsvHeader(bool withPixelSize = false);
std::string CsvRow(const std::string& file, const PictureShape& picture, const Measurement& m,
                   std::optional<int> reference, const std::optional<PixelSize>& pixel);
std::string CsvField(const std::string& text);

// The shortest text that reads back as the same double, or as the same float.
using platform::ShortestText;

// band / region x 100 in double precision from the exact counts; none for an empty region.
std::optional<double> BandPercent(std::int64_t band, std::int64_t region);

// The window's ratio of a count to a reference count: both in single precision, the quotient in
// extended precision, the result in single precision, as its "%" box shows it.
float ReferencePercent(std::int64_t band, int reference);

// The progress line on standard error while picture (counted from 1) of total is measured: shown
// on a terminal for more than ProgressFrom pictures.
inline constexpr std::size_t ProgressFrom = 3;
std::string ProgressText(std::size_t picture, std::size_t total);

} // namespace merivon
