// SPDX-License-Identifier: BSD-3-Clause
#include "GreyPicture.h"

#include "platform/FileChecks.h"
#include "platform/PictureDecoders.h"
#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <system_error>

namespace platform
{

namespace
{

// A header number larger than any real size; keeps the pixel product far from overflow.
constexpr std::int64_t Saturated = std::int64_t{1} << 31;

bool ReadBytes(std::istream& in, unsigned char* bytes, std::size_t count)
{
    in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount()) == count;
}

std::int64_t LittleEndian(const unsigned char* b, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | b[i];
    return static_cast<std::int64_t>(value);
}

std::int64_t BigEndian(const unsigned char* b, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | b[i];
    return static_cast<std::int64_t>(value);
}

PictureHeader Sized(const char* format, std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return {format, 0, 0};
    return {format, width, height};
}

// BITMAPFILEHEADER, then the size of the info header: 12 bytes (16-bit sizes) or more (32-bit
// sizes, a negative height for a top-down picture).
PictureHeader BmpHeader(std::istream& in)
{
    unsigned char b[26];
    if (!ReadBytes(in, b + 2, sizeof b - 2))
        return {"BMP", 0, 0};
    const std::int64_t infoSize = LittleEndian(b + 14, 4);
    if (infoSize == 12)
        return Sized("BMP", LittleEndian(b + 18, 2), LittleEndian(b + 20, 2));
    if (infoSize < 16)
        return {"BMP", 0, 0};
    const auto width = static_cast<std::int32_t>(LittleEndian(b + 18, 4));
    const auto height = static_cast<std::int32_t>(LittleEndian(b + 22, 4));
    const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
    return Sized("BMP", width, rows);
}

// The signature, then the IHDR chunk with the width and height, big-endian.
PictureHeader PngHeader(std::istream& in)
{
    unsigned char b[24];
    if (!ReadBytes(in, b + 2, sizeof b - 2) || std::memcmp(b + 2, "NG\r\n\x1a\n", 6) != 0 ||
        std::memcmp(b + 12, "IHDR", 4) != 0)
        return {"PNG", 0, 0};
    return Sized("PNG", BigEndian(b + 16, 4), BigEndian(b + 20, 4));
}

bool IsFrameMarker(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The segments after the start-of-image marker, up to the first frame header (SOFn), which holds
// the height and width; a scan or the end before it is a damaged header.
PictureHeader JpegHeader(std::istream& in)
{
    const PictureHeader damaged{"JPEG", 0, 0};
    for (;;)
    {
        int c = in.get();
        while (c != EOF && c != 0xFF) // bytes between segments, as decoders skip them
            c = in.get();
        while (c == 0xFF)
            c = in.get();
        if (c == EOF || c == 0xD9 || c == 0xDA)
            return damaged;
        if (c == 0x01 || c == 0xD8 || (c >= 0xD0 && c <= 0xD7))
            continue; // markers without a segment
        unsigned char b[7];
        if (!ReadBytes(in, b, 2))
            return damaged;
        const std::int64_t length = BigEndian(b, 2);
        if (length < 2)
            return damaged;
        if (IsFrameMarker(c))
        {
            if (length < 7 || !ReadBytes(in, b + 2, 5))
                return damaged;
            return Sized("JPEG", BigEndian(b + 5, 2), BigEndian(b + 3, 2));
        }
        if (!in.seekg(length - 2, std::ios::cur))
            return damaged;
    }
}

// Classic TIFF (a 32-bit offset of the first directory, 12-byte entries) or BigTIFF (64-bit
// offsets, 20-byte entries), in either byte order: ImageWidth (256) and ImageLength (257) of the
// first directory, the page a decoder reads.
PictureHeader TiffHeader(std::istream& in, bool little)
{
    const PictureHeader damaged{"TIFF", 0, 0};
    const auto number = [little](const unsigned char* b, int count)
    { return little ? LittleEndian(b, count) : BigEndian(b, count); };
    unsigned char b[20];
    if (!ReadBytes(in, b, 2) || (number(b, 2) != 42 && number(b, 2) != 43))
        return {}; // not a TIFF after all
    const bool big = number(b, 2) == 43;
    if (!ReadBytes(in, b, big ? 12 : 4))
        return damaged;
    const std::int64_t directory = big ? number(b + 4, 8) : number(b, 4);
    if (directory < 8 || !in.seekg(directory) || !ReadBytes(in, b, big ? 8 : 2))
        return damaged;
    const std::int64_t entries = big ? number(b, 8) : number(b, 2);
    const std::size_t size = big ? 20 : 12;
    std::int64_t width = 0, height = 0;
    for (std::int64_t k = 0; k < entries && (width == 0 || height == 0); ++k)
    {
        if (!ReadBytes(in, b, size))
            return damaged;
        const std::int64_t tag = number(b, 2);
        const std::int64_t type = number(b + 2, 2);
        const unsigned char* value = b + (big ? 12 : 8);
        std::int64_t v = 0;
        if (type == 3) // SHORT
            v = number(value, 2);
        else if (type == 4) // LONG
            v = number(value, 4);
        else if (type == 16 && big) // LONG8
            v = std::min(number(value, 8), Saturated);
        if (tag == 256)
            width = v;
        else if (tag == 257)
            height = v;
    }
    return Sized("TIFF", width, height);
}

// A header word of the PNM family: blanks and '#' comments to the end of a line separate them.
std::string PnmWord(std::istream& in)
{
    std::string word;
    for (int c = in.get(); c != EOF; c = in.get())
    {
        if (c == '#' && word.empty())
        {
            while (c != EOF && c != '\n' && c != '\r')
                c = in.get();
            continue;
        }
        if (std::isspace(c))
        {
            if (!word.empty())
                return word;
            continue;
        }
        if (word.size() == 64) // no header word is that long
            return {};
        word += static_cast<char>(c);
    }
    return word;
}

std::int64_t PnmNumber(const std::string& word)
{
    if (word.empty())
        return 0;
    std::int64_t value = 0;
    for (const char c : word)
    {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
        value = std::min(value * 10 + (c - '0'), Saturated);
    }
    return value;
}

// A PAM header's word as OpenCV's reader takes it, a C string: up to its first NUL byte.
std::string PamWord(std::istream& in)
{
    const std::string word = PnmWord(in);
    return word.substr(0, word.find('\0'));
}

// A PAM header's number as OpenCV's reader takes it (strtol of base 0): decimal, octal after a
// 0, hexadecimal after 0x; what follows the digits is ignored.
std::int64_t PamNumber(const std::string& word)
{
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(word.c_str(), &end, 0);
    if (end == word.c_str() || errno == ERANGE)
        return end == word.c_str() ? 0 : Saturated;
    return std::clamp<long long>(value, 0, Saturated);
}

// P1 to P6 and PF/Pf give the width and the height as the first two words; P7 (PAM) names them
// in lines "WIDTH w" and "HEIGHT h" before "ENDHDR".
PictureHeader PnmHeader(std::istream& in, int kind)
{
    if (kind == '7')
    {
        std::int64_t width = 0, height = 0;
        for (int words = 0; words < 64; ++words)
        {
            const std::string word = PamWord(in);
            if (word == "WIDTH")
                width = PamNumber(PamWord(in));
            else if (word == "HEIGHT")
                height = PamNumber(PamWord(in));
            else if (word == "ENDHDR" || word.empty())
                break;
        }
        return Sized("PNM", width, height);
    }
    const std::int64_t width = PnmNumber(PnmWord(in));
    return Sized("PNM", width, PnmNumber(PnmWord(in)));
}

} // namespace

namespace
{

[[noreturn]] void Refuse(const std::string& path, const std::string& reason)
{
    throw platform::PlatformError("cannot read the picture " + path + ": " + reason);
}

void CheckPixelCount(const std::string& path, std::int64_t width, std::int64_t height)
{
    // Each side alone first: a header's sides reach 2^32, and their product would overflow.
    if (width > platform::MaxPicturePixels || height > platform::MaxPicturePixels ||
        width * height > platform::MaxPicturePixels)
        throw platform::PlatformError("the picture " + path + " has " + std::to_string(width) +
                                      " x " + std::to_string(height) + " pixels, more than the " +
                                      std::to_string(platform::MaxPicturePixels) +
                                      " a picture may have");
}

} // namespace

PictureHeader ReadPictureHeader(std::istream& file)
{
    unsigned char magic[2];
    if (!ReadBytes(file, magic, 2))
        return {};
    if (magic[0] == 'B' && magic[1] == 'M')
        return BmpHeader(file);
    if (magic[0] == 0x89 && magic[1] == 'P')
        return PngHeader(file);
    if (magic[0] == 0xFF && magic[1] == 0xD8)
        return JpegHeader(file);
    if ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M'))
        return TiffHeader(file, magic[0] == 'I');
    if (magic[0] == 'P' &&
        ((magic[1] >= '1' && magic[1] <= '7') || magic[1] == 'F' || magic[1] == 'f'))
        return PnmHeader(file, magic[1]);
    return {};
}

std::uint8_t GreyOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    // 0.114, 0.587 and 0.299 in 14-bit fixed point, rounded half up: the grey of OpenCV's loader.
    constexpr int Blue = 1868, Green = 9617, Red = 4899;
    return static_cast<std::uint8_t>((blue * Blue + green * Green + red * Red + (1 << 13)) >> 14);
}

std::optional<cv::Mat> DecodePlainBmp(const std::string& bytes, bool colour)
{
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::int64_t offset = LittleEndian(b + 10, 4);
    const std::int64_t infoSize = LittleEndian(b + 14, 4);
    const auto width = static_cast<std::int32_t>(LittleEndian(b + 18, 4));
    const auto height = static_cast<std::int32_t>(LittleEndian(b + 22, 4));
    const std::int64_t planes = LittleEndian(b + 26, 2);
    const std::int64_t bits = LittleEndian(b + 28, 2);
    const std::int64_t compression = LittleEndian(b + 30, 4);
    const std::int64_t used = LittleEndian(b + 46, 4);
    if ((infoSize != 40 && infoSize != 108 && infoSize != 124) || planes != 1 ||
        (bits != 8 && bits != 24 && bits != 32) || compression != 0 || width <= 0 || height == 0 ||
        height == std::numeric_limits<std::int32_t>::min() ||
        (bits == 8 && used != 0 && used != 256))
        return std::nullopt;
    const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
    const std::int64_t stride = (width * bits + 31) / 32 * 4;
    const std::int64_t palette = 14 + infoSize;
    if (offset < palette + (bits == 8 ? 1024 : 0))
        return std::nullopt;
    if (offset + stride * rows > static_cast<std::int64_t>(bytes.size()))
        return cv::Mat(); // cut short: OpenCV's loader reads nothing of it either

    cv::Mat image(static_cast<int>(rows), width, colour ? CV_8UC3 : CV_8UC1);
    for (std::int64_t y = 0; y < rows; ++y)
    {
        const unsigned char* in = b + offset + stride * (height < 0 ? y : rows - 1 - y);
        unsigned char* out = image.ptr(static_cast<int>(y));
        for (std::int32_t x = 0; x < width; ++x)
        {
            const unsigned char* bgr = bits == 8 ? b + palette + 4 * in[x]
                                                 : in + static_cast<std::ptrdiff_t>(x) * (bits / 8);
            if (colour)
                std::memcpy(out + 3 * x, bgr, 3);
            else
                out[x] = GreyOf(bgr[0], bgr[1], bgr[2]);
        }
    }
    return image;
}

namespace
{

// The decoders' plugin: in the installed layout in PREFIX/lib/.../vistrel/plugins, else where the
// build made it.
std::string DecodersLibrary()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
    {
        const auto installed =
            (executable.parent_path() / PICTURE_DECODERS_FROM_BIN).lexically_normal();
        if (std::filesystem::is_regular_file(installed, error))
            return installed.string();
    }
    return PICTURE_DECODERS_BUILT;
}

// OpenCV's decoders read their limits once, when their library is loaded: set here, before main
// starts any thread, this program's limit is theirs, and a header over it is refused before
// anything is allocated (one side alone may be as long as the limit, as with the header checks).
[[maybe_unused]] const bool DecoderLimitsSet = []
{
    const std::string limit = std::to_string(platform::MaxPicturePixels);
    for (const char* name :
         {"OPENCV_IO_MAX_IMAGE_PIXELS", "OPENCV_IO_MAX_IMAGE_WIDTH", "OPENCV_IO_MAX_IMAGE_HEIGHT"})
        ::setenv(name, limit.c_str(), 1);
    return true;
}();

// The plugin's entry, loaded on the first picture that needs it; nullptr when it cannot be.
platform::DecodePictureFunction Decoders()
{
    static const platform::DecodePictureFunction decode = []() -> platform::DecodePictureFunction
    {
        void* library = ::dlopen(DecodersLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        return reinterpret_cast<platform::DecodePictureFunction>(
            ::dlsym(library, platform::DecodePictureEntry));
    }();
    return decode;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The grey of a picture as a decoder gives it, 8 bits a channel: one channel as it is, blue,
// green, red (and alpha) by GreyOf, so that the same pixels give the same grey in every format.
cv::Mat GreyOfDecoded(const cv::Mat& image)
{
    const int channels = image.channels();
    if (channels == 1 || (channels != 3 && channels != 4))
        return image;
    cv::Mat grey(image.size(), CV_8UC1);
    for (int y = 0; y < image.rows; ++y)
    {
        const std::uint8_t* in = image.ptr<std::uint8_t>(y);
        std::uint8_t* out = grey.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, in += channels)
            out[x] = GreyOf(in[0], in[1], in[2]);
    }
    return grey;
}

// An 8-bit picture with the channels type asks for. Some decoders (Radiance HDR, PFM) give three
// channels whatever they were asked for.
cv::Mat WithChannelsOf(cv::Mat image, int type)
{
    if (image.depth() != CV_8U || image.type() == type)
        return image;
    if (type == CV_8UC1)
        return GreyOfDecoded(image);
    static const std::map<std::pair<int, int>, int> conversions = {
        {{CV_8UC1, CV_8UC3}, cv::COLOR_GRAY2BGR}, {{CV_8UC4, CV_8UC3}, cv::COLOR_BGRA2BGR}};
    const auto conversion = conversions.find({image.type(), type});
    if (conversion == conversions.end())
        return image;
    cv::Mat converted;
    cv::cvtColor(image, converted, conversion->second);
    return converted;
}

// Any of the types ReadStoredPicture takes.
constexpr int StoredType = -1;

bool Accepted(const cv::Mat& image, int type)
{
    if (type != StoredType)
        return image.type() == type;
    const int channels = image.channels();
    return (image.depth() == CV_8U || image.depth() == CV_16U) &&
           (channels == 1 || channels == 3 || channels == 4);
}

[[noreturn]] void RefuseTooLarge(const std::string& path)
{
    throw platform::PlatformError("the picture " + path + " has more pixels than the " +
                                  std::to_string(platform::MaxPicturePixels) +
                                  " a picture may have");
}

// The checks and messages of the readers; flags and type say which image OpenCV is to make.
cv::Mat ReadPicture(const std::string& path, int flags, int type)
{
    if (const auto problem = platform::ReadProblem(path))
        Refuse(path, *problem);

    // The size from the header first, for the formats whose huge headers must be refused at
    // once: OpenCV refuses them as well, but only once its decoders are loaded (about 0.13 s).
    PictureHeader header;
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            Refuse(path, platform::SystemReason(errno));
        header = ReadPictureHeader(file);
    }
    if (!header.Format.empty())
    {
        if (header.Width == 0)
            Refuse(path, "its " + header.Format + " header is damaged");
        CheckPixelCount(path, header.Width, header.Height);
    }

    if (header.Format == "BMP" && type != StoredType)
        try
        {
            if (auto plain = DecodePlainBmp(FileBytes(path), type == CV_8UC3))
            {
                if (plain->empty())
                    Refuse(path, "its BMP data is damaged or cut short");
                return *plain;
            }
        }
        catch (const std::bad_alloc&)
        {
            Refuse(path, "not enough memory");
        }

    const platform::DecodePictureFunction decode = Decoders();
    if (decode == nullptr)
        Refuse(path, "the decoders of its format cannot be loaded");
    cv::Mat image;
    const platform::DecodeOutcome outcome = decode(path.c_str(), flags, &image);
    if (outcome == platform::DecodeOutcome::NoMemory)
        Refuse(path, "not enough memory");
    if (outcome == platform::DecodeOutcome::TooLarge)
        RefuseTooLarge(path);
    bool refused = outcome == platform::DecodeOutcome::Raised;
    try
    {
        if (outcome == platform::DecodeOutcome::Decoded)
            image = WithChannelsOf(image, type);
    }
    catch (const std::bad_alloc&)
    {
        Refuse(path, "not enough memory");
    }
    catch (const cv::Exception&)
    {
        refused = true; // a conversion OpenCV does not take
    }
    if (!refused && !image.empty() && type == StoredType && !Accepted(image, type))
        Refuse(path, "its levels are not of 8 or 16 bits");
    if (refused || image.empty() || !Accepted(image, type))
    {
        if (!header.Format.empty())
            Refuse(path, "its " + header.Format + " data is damaged or cut short");
        Refuse(path, refused ? "it is damaged or too large to decode"
                             : "not a picture in a format this program reads");
    }
    CheckPixelCount(path, image.cols, image.rows);
    return image;
}

} // namespace

cv::Mat ReadGreyPicture(const std::string& path)
{
    return ReadPicture(path, cv::IMREAD_ANYCOLOR, CV_8UC1);
}

cv::Mat ReadColourPicture(const std::string& path)
{
    return ReadPicture(path, cv::IMREAD_COLOR, CV_8UC3);
}

cv::Mat ReadStoredPicture(const std::string& path)
{
    return ReadPicture(path, cv::IMREAD_UNCHANGED, StoredType);
}

} // namespace platform
