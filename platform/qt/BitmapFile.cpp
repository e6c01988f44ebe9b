// SPDX-License-Identifier: BSD-3-Clause
#include "BitmapFile.h"

#include "../BitmapReading.h"
#include "../FileChecks.h"
#include "../PictureLimits.h"
#include "../PlatformError.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

// The first End bytes of an open file, read in the device's own chunks straight from the file:
// the decoder copies each row from a chunk the cache still holds, and nothing else holds the
// whole file. Short tells that the file ended before End (it shrank while being read).
class FileRange : public QIODevice
{
public:
    explicit FileRange(int file) : File(file) {}
    ~FileRange() override
    {
        if (File >= 0)
            ::close(File);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return End; }
    bool seek(qint64 position) override
    {
        if (!QIODevice::seek(position))
            return false;
        Offset = position;
        return true;
    }

    int File;
    long long End = 0;
    bool Short = false;

protected:
    qint64 readData(char* data, qint64 most) override
    {
        const qint64 wanted = std::min<qint64>(most, std::max<qint64>(End - Offset, 0));
        qint64 done = 0;
        while (done < wanted)
        {
            const ssize_t n = ::pread(File, data + done, static_cast<std::size_t>(wanted - done),
                                      static_cast<off_t>(Offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                Short = true;
                break;
            }
            done += n;
        }
        Offset += done;
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 Offset = 0;
};

[[noreturn]] void NotValid()
{
    throw PlatformError(BitmapNotValidMessage);
}

// Reads a bitmap file with Qt's decoder; Bits is the depth the file stores.
class BitmapReader
{
public:
    const QImage& Read(const std::string& path);
    int BitsPerPixel() const { return Bits; }

private:
    std::unique_ptr<QImage> Image = std::make_unique<QImage>();
    int Bits = 0;
};

const QImage& BitmapReader::Read(const std::string& path)
{
    Bits = 0;
    if (ReadProblem(path)) // a folder, a FIFO (whose opening would wait for a writer), nothing
        NotValid();
    // The name goes to the system as the bytes it is: any name, whatever the locale's encoding
    // (Qt would decode it as UTF-8, and a name that is not would become another one).
    FileRange device(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (device.File < 0 || ::fstat(device.File, &status) != 0)
        NotValid();
    const long long fileSize = status.st_size;
    std::string start(static_cast<std::size_t>(std::min(fileSize, 14LL + 40)), '\0');
    if (::pread(device.File, start.data(), start.size(), 0) != static_cast<ssize_t>(start.size()))
        NotValid();
    const BitmapLayout header = CheckBitmapHeader(start, fileSize);
    device.End = header.Bytes;
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "bmp");
    reader.setAutoDetectImageFormat(false);
    // The header check holds every picture to the pixel limit; the reader's own budget (128 MB by
    // default, a 34-megapixel colour picture) must not refuse one within it.
    constexpr long long bytesPerDecodedPixel = 4;
    reader.setAllocationLimit(
        static_cast<int>(MaxPicturePixels * bytesPerDecodedPixel / (1024 * 1024)));
    if (!reader.canRead())
        NotValid();
    // The decoder leaves the pixels a compressed stream skips as the memory held them; decoding
    // into a picture of the first colour (index 0), of the size and format it decodes to, makes
    // them that colour. A picture of the size and format the decoder makes is decoded into as it
    // is, so the last one's memory serves again.
    if (header.Compressed)
    {
        // The reader's size keeps a top-down header's negative height; the picture's is positive.
        const QSize size(reader.size().width(), std::abs(reader.size().height()));
        if (Image->size() != size || Image->format() != QImage::Format_Indexed8)
            *Image = QImage(size, QImage::Format_Indexed8);
        Image->fill(0);
    }
    if (!reader.read(Image.get()) || Image->isNull() || device.Short)
    {
        *Image = QImage();
        NotValid();
    }
    Bits = header.BitsPerPixel;
    return *Image;
}

} // namespace

Bitmap LoadBitmapFile(const std::string& path)
{
    BitmapReader bitmaps;
    const QImage& image = bitmaps.Read(path);
    Bitmap bitmap;
    bitmap.Width = image.width();
    bitmap.Height = image.height();
    bitmap.BitsPerPixel = bitmaps.BitsPerPixel();
    const auto width = static_cast<std::size_t>(bitmap.Width);

    const QImage colour = image.convertToFormat(QImage::Format_RGB32);
    bitmap.Colour = Picture(bitmap.Width, bitmap.Height);
    bitmap.Values.resize(width * static_cast<std::size_t>(bitmap.Height));
    const bool byteIndexed = bitmap.BitsPerPixel == 8 && image.format() == QImage::Format_Indexed8;
    for (int y = 0; y < bitmap.Height; ++y)
    {
        const auto* line = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        std::memcpy(&bitmap.Colour.At(0, y), line, width * 4);
        std::uint8_t* values = &bitmap.Values[static_cast<std::size_t>(y) * width];
        if (byteIndexed)
            std::memcpy(values, image.constScanLine(y), width);
        else
            for (std::size_t x = 0; x < width; ++x)
                values[x] = static_cast<std::uint8_t>(qGray(line[x]));
    }
    for (const QRgb c : image.colorTable())
        bitmap.Palette.push_back(ColorFromRgb(qRed(c), qGreen(c), qBlue(c)));
    return bitmap;
}

} // namespace platform
