// SPDX-License-Identifier: BSD-3-Clause
#include "PictureLevels.h"

#include "platform/FileChecks.h"
#include "platform/PictureFiles.h"
#include "platform/PlatformError.h"
#include "platform/qt/BitmapFile.h"

#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace merivon
{

namespace
{

// Whether the file's first two bytes are a Windows bitmap's signature.
bool StartsAsBitmap(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false; // the decoder names the reason
    char magic[2] = {};
    const bool bitmap = ::read(file, magic, 2) == 2 && magic[0] == 'B' && magic[1] == 'M';
    ::close(file);
    return bitmap;
}

// The levels and the shown picture of a bitmap as the window loads it.
MeasuredPicture FromBitmap(platform::Bitmap bitmap)
{
    MeasuredPicture picture;
    picture.Storage = std::move(bitmap.Values);
    picture.Levels = cv::Mat(bitmap.Height, bitmap.Width, CV_8UC1, picture.Storage.data());
    picture.Shown = std::move(bitmap.Colour);
    return picture;
}

// A channel of the stored depth as the 8-bit channel it is shown in.
template <typename T> std::uint32_t ShownChannel(T v)
{
    if constexpr (sizeof(T) == 1)
        return v;
    else
        return (std::uint32_t{v} * 255 + 32767) / 65535;
}

template <typename T>
void TakeLevels(const cv::Mat& stored, MeasuredPicture& picture, bool withShown)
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
            out[x] = channels == 1 ? in[0] : static_cast<T>(ColourGrey(red, green, blue));
            if (withShown)
                picture.Shown.At(x, y) = 0xFF000000u | ShownChannel(red) << 16 |
                                         ShownChannel(green) << 8 | ShownChannel(blue);
        }
    }
}

MeasuredPicture FromStored(const cv::Mat& stored, bool withShown)
{
    MeasuredPicture picture;
    picture.Bits = stored.depth() == CV_16U ? 16 : 8;
    if (stored.channels() == 1 && !withShown)
    {
        picture.Levels = stored; // already the levels
        return picture;
    }
    if (picture.Bits == 16)
        TakeLevels<std::uint16_t>(stored, picture, withShown);
    else
        TakeLevels<std::uint8_t>(stored, picture, withShown);
    return picture;
}

} // namespace

MeasuredPicture ReadMeasuredPicture(const std::string& path, bool withShown)
{
    PictureReader reader;
    MeasuredPicture picture = reader.Read(path, withShown);
    if (picture.Levels.u == nullptr && picture.Storage.empty())
        picture.Levels = picture.Levels.clone(); // it points into the reader
    return picture;
}

MeasuredPicture PictureReader::Read(const std::string& path, bool withShown)
{
    const auto refuse = [&](const std::string& reason)
    { throw platform::PlatformError("cannot read the picture " + path + ": " + reason); };
    if (const auto problem = platform::ReadProblem(path))
        refuse(*problem);
    try
    {
        if (!StartsAsBitmap(path))
            return FromStored(platform::ReadStoredPicture(path), withShown);
        try
        {
            if (withShown)
                return FromBitmap(platform::LoadBitmapFile(path));
            Bitmaps.Read(path);
            const auto grey = Bitmaps.Levels();
            MeasuredPicture picture;
            picture.Levels = cv::Mat(grey.Height, grey.Width, CV_8UC1,
                                     const_cast<std::uint8_t*>(grey.Data), grey.Step);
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
