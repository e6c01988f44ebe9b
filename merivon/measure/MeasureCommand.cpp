#include "MeasureCommand.h"

#include "merivon/MarkBand.h"
#include "merivon/Measures.h"
#include "merivon/ViewDrawing.h"

#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>
#include <sys/stat.h>

namespace merivon
{

namespace
{

const std::string SeeHelp = " (--help lists the options)";

// The outline colour of the window's regions.
constexpr platform::TColor OutlineBlue = platform::ColorFromRgb(0, 0, 255);

[[noreturn]] void Refuse(const std::string& message)
{
    throw platform::PlatformError(message);
}

// The integer values of an option, in the platform's integer conversion.
std::vector<int> Integers(const std::vector<std::string>& arguments, std::size_t& i,
                          const std::string& option, std::size_t count, const std::string& names)
{
    const std::string needs = option + " needs " + names;
    std::vector<int> values;
    for (std::size_t k = 0; k < count; ++k)
    {
        if (i + 1 == arguments.size())
            Refuse(needs);
        const std::string& text = arguments[++i];
        if (text.rfind("--", 0) == 0)
            Refuse(needs + ", not " + text);
        try
        {
            values.push_back(platform::TextToInt(text));
        }
        catch (const platform::PlatformError& error)
        {
            Refuse(option + ": " + error.what());
        }
    }
    return values;
}

std::string SystemReason(int error)
{
    if (error == ENOENT)
        return "no such file";
    std::string reason = std::strerror(error);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

} // namespace

std::string MeasureHelp()
{
    return R"(usage: merivon-measure --band LOWER UPPER [--region LEFT TOP RIGHT BOTTOM]...
                       [--reference PIXELS] [--marked DIR] FILE...

Counts, in each picture FILE (a Windows bitmap, read as the merivon window reads it), the pixels
of a region whose grey level lies in a band, and prints one CSV row per picture and region on
standard output.

options:
  --band LOWER UPPER    the band of grey levels, 0 to 255, both ends included; a band whose
                        LOWER is above its UPPER counts no pixel (required)
  --region LEFT TOP RIGHT BOTTOM
                        a region: columns LEFT to RIGHT - 1, rows TOP to BOTTOM - 1, clipped to
                        the picture; may be given again for more regions (default: the whole
                        picture)
  --reference PIXELS    a reference count of 1 or more: each count is also given as a
                        percentage of it, as the window's "%" box shows it (default: none)
  --marked DIR          for each picture, write DIR/NAME.png (NAME: the file's name without its
                        extension): the picture with the counted pixels red and the regions'
                        borders blue, as the window paints them (default: none)
  -h, --help            print this help and exit
  --version             print the version and exit
  --                    the arguments after it are pictures, even if they start with "-"

The CSV (RFC 4180, CRLF line ends) has the header row
  file,width,height,left,top,right,bottom,lower,upper,band_pixels,region_pixels,band_percent,reference_percent
with the file as given, the region as counted (clipped to the picture), the exact counts,
band_percent = 100 * band_pixels / region_pixels (empty for an empty region) and
reference_percent = 100 * band_pixels / PIXELS in the window's single precision (empty without
--reference). Numbers have a point as the decimal separator, in the shortest text that reads
back as the same value: band_percent as a double, reference_percent as a single-precision
number (1 of 3 is 33.333332, which the window's box shows as 33.3333320617676).

A picture that cannot be read is named with the reason in one line on standard error, the other
pictures are still measured, and the exit status is 1. Any other error (a wrong argument, a
--marked folder that is missing or whose names clash, a standard output that cannot be written)
is one line on standard error with exit status 1, and no marked picture is written. The marked
pictures are written all or nothing: each first to a temporary file beside it, all renamed into
place at the end, never over a picture or over one another. On a terminal, standard error shows
the progress when there are more than 3 pictures.
)";
}

MeasureOptions ParseMeasureArguments(const std::vector<std::string>& arguments)
{
    MeasureOptions options;
    if (arguments.empty())
        Refuse(MeasureUsage);
    std::set<std::string> given;
    bool filesOnly = false;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        const bool option = !filesOnly && argument.size() > 1 && argument[0] == '-';
        if (!option)
        {
            options.Files.push_back(argument);
            continue;
        }
        if (argument == "--help" || argument == "-h")
        {
            options.Help = true;
            return options;
        }
        if (argument == "--version")
        {
            options.Version = true;
            return options;
        }
        if (argument == "--")
        {
            filesOnly = true;
            continue;
        }
        if (argument != "--region" && !given.insert(argument).second &&
            (argument == "--band" || argument == "--reference" || argument == "--marked"))
            Refuse(argument + " is given twice");
        if (argument == "--band")
        {
            const auto v = Integers(arguments, i, argument, 2, "two levels LOWER UPPER");
            for (const int level : v)
                if (level < 0 || level > 255)
                    Refuse("--band levels must be between 0 and 255, not " + std::to_string(level));
            options.Lower = v[0];
            options.Upper = v[1];
        }
        else if (argument == "--region")
        {
            const auto v =
                Integers(arguments, i, argument, 4, "four numbers LEFT TOP RIGHT BOTTOM");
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
        else if (argument == "--reference")
        {
            const int reference = Integers(arguments, i, argument, 1, "a count PIXELS")[0];
            if (reference < 1)
                Refuse("--reference must be a count of 1 or more, not " +
                       std::to_string(reference));
            options.Reference = reference;
        }
        else if (argument == "--marked")
        {
            if (i + 1 == arguments.size())
                Refuse("--marked needs a folder");
            const std::string& folder = arguments[++i];
            if (folder.empty())
                Refuse("--marked needs a folder, not an empty name");
            if (folder.rfind("--", 0) == 0)
                Refuse("--marked needs a folder, not " + folder);
            options.MarkedFolder = folder;
        }
        else
            Refuse("unknown option " + argument + SeeHelp);
    }
    if (!given.count("--band"))
        Refuse("--band LOWER UPPER is needed" + SeeHelp);
    if (options.Files.empty())
        Refuse("no picture given" + SeeHelp);
    return options;
}

platform::Bitmap ReadPicture(const std::string& path)
{
    const auto refuse = [&](const std::string& reason)
    { Refuse("cannot read the picture " + path + ": " + reason); };
    // Only a regular file: the loader would wait for ever on a FIFO.
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        refuse(SystemReason(errno));
    if (S_ISDIR(status.st_mode))
        refuse("it is a folder");
    if (!S_ISREG(status.st_mode))
        refuse("not a regular file");
    if (status.st_size == 0)
        refuse("the file is empty");
    try
    {
        return platform::LoadBitmapFile(path);
    }
    catch (const platform::PlatformError&)
    {
        if (::access(path.c_str(), R_OK) != 0)
            refuse(SystemReason(errno));
        refuse("not a valid Windows bitmap");
    }
    catch (const std::bad_alloc&)
    {
        refuse("not enough memory");
    }
    return {};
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

std::vector<Measurement> MeasureRegions(const GreyLevels& picture, const std::vector<Rect>& regions,
                                        int lower, int upper, platform::Picture& view)
{
    std::vector<Measurement> measured;
    for (const auto& region : regions)
    {
        const Rect r = RegionInPicture(region, picture.Width, picture.Height);
        measured.push_back({r, MarkBand(picture, r, lower, upper, view),
                            std::int64_t{r.Right - r.Left} * (r.Bottom - r.Top)});
    }
    return measured;
}

void OutlineRegions(platform::Canvas& view, const std::vector<Rect>& regions)
{
    view.PenColor = OutlineBlue;
    view.Brush = platform::BrushStyle::Clear;
    view.Mode = platform::PenMode::Copy;
    for (const auto& region : regions)
        DrawOutline(view, region);
}

std::string PngBytes(const platform::Picture& picture)
{
    const QImage image(reinterpret_cast<const uchar*>(picture.Pixels.data()), picture.Width,
                       picture.Height, static_cast<qsizetype>(picture.Width) * 4,
                       QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        Refuse("the PNG encoder refused the picture");
    return bytes.toStdString();
}

std::string MarkedPath(const std::string& folder, const std::string& file)
{
    return (std::filesystem::path(folder) / (std::filesystem::path(file).stem().string() + ".png"))
        .string();
}

std::string CsvHeader()
{
    return "file,width,height,left,top,right,bottom,lower,upper,band_pixels,region_pixels,"
           "band_percent,reference_percent\r\n";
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

std::string CsvRow(const std::string& file, int width, int height, int lower, int upper,
                   const Measurement& m, std::optional<int> reference)
{
    std::string row = CsvField(file);
    for (const std::int64_t n :
         {std::int64_t{width}, std::int64_t{height}, std::int64_t{m.Region.Left},
          std::int64_t{m.Region.Top}, std::int64_t{m.Region.Right}, std::int64_t{m.Region.Bottom},
          std::int64_t{lower}, std::int64_t{upper}, m.BandPixels, m.RegionPixels})
        row.append(",").append(std::to_string(n));
    // Appended piece by piece: GCC 12 at -O3 takes "," + a string for an overlapping copy.
    const auto percent = BandPercent(m.BandPixels, m.RegionPixels);
    row.append(",").append(percent ? ShortestText(*percent) : std::string());
    row.append(",").append(reference ? ShortestText(ReferencePercent(m.BandPixels, *reference))
                                     : std::string());
    return row + "\r\n";
}

std::string ProgressText(std::size_t picture, std::size_t total)
{
    return "merivon-measure: picture " + std::to_string(picture) + " of " + std::to_string(total);
}

} // namespace merivon
