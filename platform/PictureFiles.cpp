// SPDX-License-Identifier: BSD-3-Clause
#include "PictureFiles.h"

#include "platform/BmpDecoder.h"
#include "platform/FileChecks.h"
#include "platform/PictureDecoders.h"
#include "platform/PictureHeader.h"
#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"
#include "platform/QuietStandardError.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <system_error>

namespace platform
{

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

// Any of the types ReadStoredPicture takes.
constexpr int StoredType = -1;
// The types of ReadGreyOrColourPicture: one channel or three.
constexpr int GreyOrColourType = -2;

// An 8-bit picture with the channels type asks for. Some decoders (Radiance HDR, PFM) give three
// channels whatever they were asked for.
cv::Mat WithChannelsOf(cv::Mat image, int type)
{
    if (image.depth() != CV_8U)
        return image;
    if (type == GreyOrColourType)
        type = image.channels() == 1 ? CV_8UC1 : CV_8UC3;
    if (image.type() == type)
        return image;
    if (type == CV_8UC1)
        return GreyPicture(image);
    static const std::map<std::pair<int, int>, int> conversions = {
        {{CV_8UC1, CV_8UC3}, cv::COLOR_GRAY2BGR}, {{CV_8UC4, CV_8UC3}, cv::COLOR_BGRA2BGR}};
    const auto conversion = conversions.find({image.type(), type});
    if (conversion == conversions.end())
        return image;
    cv::Mat converted;
    cv::cvtColor(image, converted, conversion->second);
    return converted;
}

bool Accepted(const cv::Mat& image, int type)
{
    if (type == GreyOrColourType)
        return image.type() == CV_8UC1 || image.type() == CV_8UC3;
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

// The header of the file at path, refused when damaged or over the pixel limit; a JPEG that stops
// short of its end, whose missing rows the decoders would show in grey, is refused as well.
PictureHeader CheckedHeader(const std::string& path)
{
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
    if (header.Format == "JPEG")
    {
        std::ifstream file(path, std::ios::binary);
        if (!JpegReachesItsEnd(file))
            Refuse(path, "its JPEG data is damaged or cut short");
    }
    return header;
}

// The checks and messages of the readers; flags and type say which image OpenCV is to make.
cv::Mat ReadPicture(const std::string& path, int flags, int type)
{
    if (const auto problem = platform::ReadProblem(path))
        Refuse(path, *problem);

    const PictureHeader header = CheckedHeader(path);

    if (header.Format == "BMP" && type != StoredType)
        try
        {
            if (auto plain = DecodePlainBmp(FileBytes(path), type != CV_8UC1))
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
    platform::DecodeOutcome outcome;
    {
        const QuietStandardError quiet; // the decoders' own lines name no file
        outcome = decode(path.c_str(), flags, &image);
    }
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

cv::Mat ReadGreyOrColourPicture(const std::string& path)
{
    // The grey reader's decoding: its grey is the grey of the same pixels.
    return ReadPicture(path, cv::IMREAD_ANYCOLOR, GreyOrColourType);
}

cv::Mat GreyPicture(const cv::Mat& decoded)
{
    const int channels = decoded.channels();
    if (channels == 1 || (channels != 3 && channels != 4))
        return decoded;
    cv::Mat grey(decoded.size(), CV_8UC1);
    for (int y = 0; y < decoded.rows; ++y)
    {
        const std::uint8_t* in = decoded.ptr<std::uint8_t>(y);
        std::uint8_t* out = grey.ptr<std::uint8_t>(y);
        for (int x = 0; x < decoded.cols; ++x, in += channels)
            out[x] = GreyOf(in[0], in[1], in[2]);
    }
    return grey;
}

} // namespace platform
