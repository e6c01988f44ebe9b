// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "AutoThreshold.h"
#include "PictureLevels.h"

#include "merivon/analysis/Particles.h"
#include "merivon/core/RegionRules.h"

#include "platform/CommandLine.h"

#include <cstddef>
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
    std::string Unit; // as given after the number, maybe empty; um and micron spelled µm
    // The size as the decimal it was given in, Mantissa x 10^-Scale, of which areas are exact
    // to their last digit; Mantissa 0 when it has more digits than such an area can hold.
    std::int64_t Mantissa = 0;
    int Scale = 0;

    bool operator==(const PixelSize&) const = default;
};

// The command line of merivon-measure.
struct MeasureOptions
{
    int Lower = 0; // the band, both ends included, when no automatic threshold is given
    int Upper = 0;
    std::optional<AutomaticThreshold> Automatic;
    bool FullHistogram = false; // --full-histogram: a 16-bit region's threshold over every level
    GreyRule Grey = GreyRule::Average; // a colour pixel's grey: --weighted, --window-grey
    std::vector<Rect> Regions;         // as given; empty: the whole picture
    std::optional<int> Reference;      // the reference count in pixels, above 0
    std::optional<PixelSize> Pixel;    // areas in units as well
    std::string MarkedFolder;          // where the marked pictures go; empty: none
    bool Overwrite = false;            // --overwrite: marked pictures may replace existing files
    bool Header = true;                // the CSV's header row; --no-header leaves it out
    std::optional<int> Jobs; // --jobs: pictures measured at once, 1 or more; none: a core each
    std::vector<std::string> RoiFiles; // --roi: regions of any shape, after the --region ones
    std::string ParticlesFile;         // --particles: the particle table; empty: none
    std::string SummaryFile;           // --particle-summary: one row per region; empty: none
    ParticleRules Particles;           // connectivity, holes and filters of both
    std::vector<std::string> Files;    // the pictures, in order
    bool Help = false;                 // --help or -h: print MeasureHelp, nothing else
    bool Version = false;              // --version: print the version, nothing else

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

// The usage line made from the option table (platform::UsageText), wrapped at width: the line a
// run without arguments ends with, in one line, and the top of MeasureHelp.
std::string MeasureUsage(std::size_t width = std::string::npos);

// The usage, every option, and what the program writes.
std::string MeasureHelp();

// The arguments read by the table (platform::ReadCommandLine): raises platform::UsageError for
// an unknown or ambiguous option or a missing value, and platform::PlatformError with a one-line
// message naming the wrong argument for the rest: a repeated option other than --region, a
// non-integer value, a level outside 0..65535, a region whose right or bottom edge is before its
// left or top edge, a reference below 1, an unknown method, a pixel size that is no positive
// number, a number of jobs below 1, no band or both kinds of band, no picture, and the particle
// options' errors (ParticleOptions.h).
MeasureOptions ParseMeasureArguments(const std::vector<std::string>& arguments);

// "0.65um": the number, then the unit; the number alone leaves the unit empty. Raises
// platform::PlatformError for a size outside PixelSizeRange.
PixelSize ParsePixelSize(const std::string& text);

// The pixel sizes whose areas stay finite and above 0 for every region up to
// platform::MaxPicturePixels pixels: from the square root of the smallest normal double (a pixel's
// area keeps its precision) to the square root of the largest double over the pixel limit.
struct SizeRange
{
    double Smallest = 0, Largest = 0;
};
SizeRange PixelSizeRange();

// Raises platform::PlatformError when size is outside PixelSizeRange; what names the size.
void CheckPixelSize(double size, const std::string& what);

} // namespace merivon
