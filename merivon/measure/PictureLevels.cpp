// SPDX-License-Identifier: BSD-3-Clause
#include "PictureLevels.h"

#include "platform/BitmapReading.h"
#include "platform/FileChecks.h"
#include "platform/PictureFiles.h"
#include "platform/PlatformError.h"

#include <fcntl.h>
#include <new>
#include <optional>
#include <unistd.h>

namespace merivon
{

namespace
{

// For a file that starts with a Windows bitmap's signature, its bits a pixel from the header (0
// when the header is cut short: the window's loader refuses it); none for any other file.
std::optional<int> BitmapBits(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt; // the decoder names the reason
    unsigned char header[30] = {};
    const ssize_t got = ::read(file, header, sizeof header);
    ::close(file);
    if (got < 2 || header[0] != 'B' || header[1] != 'M')
        return std::nullopt;
    // The bit count follows the info header's size: at 24 in a 12-byte core header, else at 28.
    const auto word = [&](int at) { return header[at] | header[at + 1] << 8; };
    const bool core = got >= 18 && word(14) == 12 && word(16) == 0;
    const int at = core ? 24 : 28;
    return got >= at + 2 ? word(at) : 0;
}

// The levels and the shown picture of a bitmap as the window loads it.
MeasuredPicture FromBitmap(platform::Bitmap bitmap)
{
    MeasuredPicture picture;
    picture.Storage = std::move(bitmap.Values);
    // The matrix only borrows these bytes, so Storage must be filled first and left unresized;
    // moving the picture keeps the vector's buffer and so the pointer.
    picture.Levels = cv::Mat(bitmap.Height, bitmap.Width, CV_8UC1, picture.Storage.data());
    picture.Shown = std::move(bitmap.Colour);
    return picture;
}

// The levels of a colour bitmap by the rule, from the picture the window shows.
MeasuredPicture FromColourBitmap(platform::Bitmap bitmap, bool withShown, GreyRule rule)
{
    MeasuredPicture picture;
    picture.Levels = cv::Mat(bitmap.Height, bitmap.Width, CV_8UC1);
    for (int y = 0; y < bitmap.Height; ++y)
        for (int x = 0; x < bitmap.Width; ++x)
        {
            const std::uint32_t c = bitmap.Colour.At(x, y);
            picture.Levels.at<std::uint8_t>(y, x) =
                static_cast<std::uint8_t>(GreyOf(rule, c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF));
        }
    if (withShown)
        picture.Shown = std::move(bitmap.Colour);
    return picture;
}

// A channel of the stored depth as the 8-bit channel it is shown in.
template <typename T> std::uint32_t ShownChannel(T v)
{
    // Sixteen bits scale to the nearest of 0 to 255: 128 gives 65407 / 65535 = 0, 129 gives 65662
    // / 65535 = 1.
    if constexpr (sizeof(T) == 1)
        return v;
    else
        return (std::uint32_t{v} * 255 + 32767) / 65535;
}

template <typename T>
void TakeLevels(const cv::Mat& stored, MeasuredPicture& picture, bool withShown, GreyRule rule)
{
    const int channels = stored.channels();
    picture.Levels = cv::Mat(stored.rows, stored.cols, cv::DataType<T>::type);
    if (withShown)
        picture.Shown = platform::Picture(stored.cols, stored.rows);
    for (int y = 0; y < stored.rows; ++y)
    {
        const T* in = stored.ptr<T>(y);
        T* out = picture.Levels.ptr<T>(y);
        for (int x = 0; x < stored.cols; ++x, in += channels)
        {
            // blue, green, red as OpenCV stores them
            const T blue = in[0];
            const T green = channels == 1 ? in[0] : in[1];
            const T red = channels == 1 ? in[0] : in[2];
            out[x] = channels == 1 ? in[0] : static_cast<T>(GreyOf(rule, red, green, blue));
            if (withShown)
                picture.Shown.At(x, y) = 0xFF000000u | ShownChannel(red) << 16 |
                                         ShownChannel(green) << 8 | ShownChannel(blue);
        }
    }
}

} // namespace

MeasuredPicture MeasuredFromStored(const cv::Mat& stored, bool withShown, GreyRule rule)
{
    MeasuredPicture picture;
    picture.Bits = stored.depth() == CV_16U ? 16 : 8;
    if (stored.channels() == 1 && !withShown)
    {
        picture.Levels = stored; // already the levels
        return picture;
    }
    if (picture.Bits == 16)
        TakeLevels<std::uint16_t>(stored, picture, withShown, rule);
    else
        TakeLevels<std::uint8_t>(stored, picture, withShown, rule);
    return picture;
}

MeasuredPicture ReadMeasuredPicture(const std::string& path, bool withShown, GreyRule rule)
{
    PictureReader reader;
    MeasuredPicture picture = reader.Read(path, withShown, rule);
    if (picture.Levels.u == nullptr && picture.Storage.empty())
        picture.Levels = picture.Levels.clone(); // it points into the reader
    return picture;
}

MeasuredPicture PictureReader::Read(const std::string& path, bool withShown, GreyRule rule)
{
    const auto refuse = [&](const std::string& reason)
    { throw platform::PlatformError("cannot read the picture " + path + ": " + reason); };
    if (const auto problem = platform::ReadProblem(path))
        refuse(*problem);
    try
    {
        const auto bitmapBits = BitmapBits(path);
        if (!bitmapBits)
            return MeasuredFromStored(platform::ReadStoredPicture(path), withShown, rule);
        try
        {
            // A colour bitmap's levels by the rule, from the colours the window shows.
            if (*bitmapBits > 8 && rule != GreyRule::Window)
            {
                platform::Bitmap bitmap; // the colours the window's loader shows, without Qt
                platform::ReadBitmapFile(path, true, bitmap);
                return FromColourBitmap(std::move(bitmap), withShown, rule);
            }
            if (withShown)
            {
                platform::Bitmap bitmap;
                platform::ReadBitmapFile(path, true, bitmap);
                return FromBitmap(std::move(bitmap));
            }
            platform::ReadBitmapFile(path, false, Bitmap);
            MeasuredPicture picture;
            picture.Levels = cv::Mat(Bitmap.Height, Bitmap.Width, CV_8UC1, Bitmap.Values.data());
            return picture;
        }
        catch (const platform::PlatformError&)
        {
            refuse("not a valid Windows bitmap");
        }
    }
    catch (const std::bad_alloc&)
    {
        refuse("not enough memory");
    }
    return {};
}

} // namespace merivon
