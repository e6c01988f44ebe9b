#pragma once

#include "merivon/GreyLevels.h"
#include "merivon/RegionRules.h"

#include "platform/Canvas.h"
#include "platform/ShortestText.h"
#include "platform/qt/BitmapFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace merivon
{

// The command line of merivon-measure.
struct MeasureOptions
{
    int Lower = 0; // the band, both ends included
    int Upper = 0;
    std::vector<Rect> Regions;      // as given; empty: the whole picture
    std::optional<int> Reference;   // the reference count in pixels, above 0
    std::string MarkedFolder;       // where the marked pictures go; empty: none
    std::vector<std::string> Files; // the pictures, in order
    bool Help = false;              // --help or -h: print MeasureHelp, nothing else
    bool Version = false;           // --version: print the version, nothing else
};

inline constexpr const char* MeasureUsage =
    "usage: merivon-measure --band LOWER UPPER [--region LEFT TOP RIGHT BOTTOM]... "
    "[--reference PIXELS] [--marked DIR] FILE...";

// The usage, every option, and what the program writes.
std::string MeasureHelp();

// Raises platform::PlatformError with a one-line message naming the wrong argument: an unknown
// or repeated option, a missing or non-integer value, a level outside 0..255, a region whose
// right or bottom edge is before its left or top edge, a reference below 1, no band, no picture.
MeasureOptions ParseMeasureArguments(const std::vector<std::string>& arguments);

// The picture file as the evaluator window reads it (the same loader and grey levels). Raises
// platform::PlatformError "cannot read the picture PATH: reason".
platform::Bitmap ReadPicture(const std::string& path);

// A region as it is counted: each edge brought inside a width x height picture (an empty region
// keeps its place on the border); the whole picture when none was given.
Rect RegionInPicture(const Rect& region, int width, int height);
std::vector<Rect> RegionsInPicture(const std::vector<Rect>& regions, int width, int height);

// The count of one region.
struct Measurement
{
    Rect Region; // as counted, inside the picture
    std::int64_t BandPixels = 0;
    std::int64_t RegionPixels = 0;
};

// The band counted in each region with the window's MarkBand, which paints the counted pixels
// red on view (a picture of the same size).
std::vector<Measurement> MeasureRegions(const GreyLevels& picture, const std::vector<Rect>& regions,
                                        int lower, int upper, platform::Picture& view);

// The region borders in the window's blue on the canvas, with the pen and brush the window has
// after a completed region (copy mode, clear brush); the marking is painted over them afterwards.
void OutlineRegions(platform::Canvas& view, const std::vector<Rect>& regions);

// The picture as PNG bytes. Raises platform::PlatformError when the encoder fails.
std::string PngBytes(const platform::Picture& picture);

// Where the marked picture of a file goes: the folder, the file's name without its extension,
// ".png".
std::string MarkedPath(const std::string& folder, const std::string& file);

// The CSV: the header row and one row per region, RFC 4180 (CRLF line ends, a field quoted when
// it holds a comma, a quote, CR or LF), numbers with a point whatever the locale.
std::string CsvHeader();
std::string CsvRow(const std::string& file, int width, int height, int lower, int upper,
                   const Measurement& m, std::optional<int> reference);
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
