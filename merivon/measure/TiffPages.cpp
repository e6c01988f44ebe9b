// SPDX-License-Identifier: BSD-3-Clause
#include "TiffPages.h"

#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"
#include "platform/ShortestText.h"

#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace merivon
{

namespace
{

// libtiff's warnings and errors go to standard error unless handlers are set; its failures are
// reported here in one line instead. The handlers are process-wide: set once.
void SilenceLibtiff()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       TIFFSetErrorHandler(nullptr);
                       TIFFSetWarningHandler(nullptr);
                   });
}

bool StartsAsTiff(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    unsigned char magic[4] = {};
    const bool read = ::read(file, magic, 4) == 4;
    ::close(file);
    // II*\0 or MM\0*, classic (42) or BigTIFF (43)
    return read && ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) &&
                     magic[3] == 0) ||
                    (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 &&
                     (magic[3] == 42 || magic[3] == 43)));
}

struct CloseTiff
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, CloseTiff>;

TiffFile OpenTiff(const std::string& path)
{
    SilenceLibtiff();
    return TiffFile(TIFFOpen(path.c_str(), "r"));
}

std::optional<PixelSize> PixelOf(TIFF* tiff)
{
    float resolution = 0;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution) != 1 || !(resolution > 0))
        return std::nullopt;
    std::string unit;
    char* description = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description != nullptr)
        unit = ImageJUnit(description);
    if (unit.empty())
    {
        std::uint16_t resolutionUnit = RESUNIT_INCH; // the tag's default
        TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &resolutionUnit);
        unit = resolutionUnit == RESUNIT_INCH         ? "inch"
               : resolutionUnit == RESUNIT_CENTIMETER ? "cm"
                                                      : "";
    }
    // ImageJ's "pixel" calibrates nothing.
    if (unit.empty() || unit == "pixel" || unit == "pixels")
        return std::nullopt;
    // 72 dots an inch is what most writers put when they know no resolution.
    constexpr float unknownInches = 72;
    if (unit == "inch" && resolution == unknownInches)
        return std::nullopt;
    // libtiff gives the rational in single precision: the size's shortest decimal in that
    // precision (1 / (1 / 0.65) is 0.65) carries the areas' digits, as a size typed in.
    const float size = 1 / resolution;
    const SizeRange range = PixelSizeRange();
    if (!std::isfinite(size) || !(size >= range.Smallest && size <= range.Largest))
        return std::nullopt;
    try
    {
        return ParsePixelSize(platform::ShortestText(size) + unit);
    }
    catch (const platform::PlatformError&)
    {
        return std::nullopt; // a unit that is no word
    }
}

} // namespace

std::string ImageJUnit(const std::string& description)
{
    if (description.rfind("ImageJ=", 0) != 0)
        return "";
    std::istringstream lines(description);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("unit=", 0) == 0)
        {
            std::string unit = line.substr(5);
            if (unit == "\\u00B5m" || unit == "micron" || unit == "microns" || unit == "um")
                return "\xc2\xb5m";
            return unit;
        }
    return "";
}

std::optional<TiffFacts> ReadTiffFacts(const std::string& path)
{
    if (!StartsAsTiff(path))
        return std::nullopt;
    const TiffFile tiff = OpenTiff(path);
    if (!tiff)
        return std::nullopt;
    TiffFacts facts;
    facts.Pixel = PixelOf(tiff.get());
    facts.Pages = static_cast<int>(TIFFNumberOfDirectories(tiff.get()));
    return facts;
}

cv::Mat ReadTiffPage(const std::string& path, int page)
{
    const auto refuse = [&](const std::string& reason)
    {
        throw platform::PlatformError("cannot read page " + std::to_string(page + 1) +
                                      " of the picture " + path + ": " + reason);
    };
    const TiffFile tiff = OpenTiff(path);
    if (!tiff || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page)) != 1)
        refuse("its TIFF directory is damaged");
    TIFF* t = tiff.get();
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    if (width == 0 || height == 0)
        refuse("it has no pixels");
    if (std::int64_t{width} * height > platform::MaxPicturePixels)
        refuse("it has more than " + std::to_string(platform::MaxPicturePixels) + " pixels");
    if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT ||
        (samples != 1 && samples != 3 && samples != 4) || TIFFIsTiled(t))
        refuse("a layout this program does not read (" + std::to_string(bits) + "-bit, " +
               std::to_string(samples) + (samples == 1 ? " sample" : " samples") + " a pixel" +
               (TIFFIsTiled(t) ? ", tiled" : "") + ")");
    const int depth = bits == 16 ? CV_16U : CV_8U;
    cv::Mat stored(static_cast<int>(height), static_cast<int>(width), CV_MAKETYPE(depth, samples));
    const std::size_t sampleBytes = bits / 8;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
    const int planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    for (int plane = 0; plane < planes; ++plane)
        for (std::uint32_t y = 0; y < height; ++y)
        {
            if (TIFFReadScanline(t, line.data(), y, static_cast<std::uint16_t>(plane)) != 1)
                refuse("its data is damaged or cut short");
            auto* row = stored.ptr<std::uint8_t>(static_cast<int>(y));
            for (std::uint32_t x = 0; x < width; ++x)
                for (int s = 0; s < (planes == 1 ? samples : 1); ++s)
                {
                    const int sample = planes == 1 ? s : plane;
                    // red, green, blue in the file; blue, green, red as OpenCV keeps them
                    const int to = sample < 3 && samples >= 3 ? 2 - sample : sample;
                    std::memcpy(row + (x * samples + static_cast<std::size_t>(to)) * sampleBytes,
                                line.data() + (x * (planes == 1 ? samples : 1) +
                                               static_cast<std::size_t>(s)) *
                                                  sampleBytes,
                                sampleBytes);
                }
        }
    return stored;
}

} // namespace merivon
