// SPDX-License-Identifier: BSD-3-Clause
#include "BitmapFile.h"

#include "../FileChecks.h"
#include "../PictureLimits.h"
#include "../PlatformError.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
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

std::uint32_t Le32(const std::string& h, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(h[at + i]);
    return v;
}

std::uint16_t Le16(const std::string& h, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(h[at]) |
                                      (static_cast<std::uint8_t>(h[at + 1]) << 8));
}

// Whether a compressed picture of this many pixels can be held in this many bytes of data. A run of
// two bytes decodes at most 255 pixels, so a picture coded pixel by pixel never exceeds 127.5
// pixels per byte. The escapes that skip to the end of a row, ahead or to the end of the picture
// decode nothing, yet the decoder and every copy still fill what they skip: a few bytes could
// claim the pixel limit. A picture that skips more loads only up to a small size.
bool CompressedSizeIsReal(long long pixels, long long dataBytes)
{
    constexpr long long pixelsPerRun = 255; // per two bytes
    constexpr long long sparsePixels = 1 << 20;
    return pixels <= sparsePixels || 2 * pixels <= pixelsPerRun * dataBytes;
}

// What the loader needs of a header it accepts.
struct Header
{
    int BitsPerPixel;
    bool Compressed;
    long long Bytes; // of the file, the most the decoder can use
};

// Rejects what the decoder would accept wrongly: a header whose pixel data cannot be in the file
// (Qt fills missing rows with black) or whose size is absurd. h holds the file's first bytes.
Header CheckHeader(const std::string& h, long long fileSize)
{
    if (h.size() < 14 + 12 || h[0] != 'B' || h[1] != 'M')
        NotValid();
    const long long offBits = Le32(h, 10);
    const std::uint32_t infoSize = Le32(h, 14);
    long long width = 0;
    long long height = 0;
    int bits = 0;
    std::uint32_t compression = 0;
    if (infoSize == 12)
    {
        width = Le16(h, 18);
        height = static_cast<std::int16_t>(Le16(h, 20));
        bits = Le16(h, 24);
    }
    else if (infoSize >= 40 && infoSize <= 124 && h.size() >= 14 + 40)
    {
        width = static_cast<std::int32_t>(Le32(h, 18));
        height = static_cast<std::int32_t>(Le32(h, 22));
        bits = Le16(h, 28);
        compression = Le32(h, 30);
    }
    else
        NotValid();

    if (height < 0)
        height = -height;
    constexpr long long maxSide = 1 << 16;
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide ||
        width * height > MaxPicturePixels)
        NotValid();
    if (offBits < 14 + static_cast<long long>(infoSize) || offBits >= fileSize)
        NotValid();
    const bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
    const bool plain = compression == 0 || (compression == 3 && (bits == 16 || bits == 32));
    if (!rle && !plain)
        NotValid();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        NotValid();
    if (rle && !CompressedSizeIsReal(width * height, fileSize - offBits))
        NotValid();
    // Coded pixel by pixel, a compressed row takes at most two bytes a pixel and two to end it:
    // a larger file holds only what the decoder never reads.
    long long used = offBits + 2 * width * height + 2 * height + 2;
    if (plain)
    {
        const long long stride = (width * bits + 31) / 32 * 4;
        used = offBits + stride * height;
        if (used > fileSize)
            NotValid();
    }
    return {bits, rle, std::min(used, fileSize)};
}

} // namespace

BitmapReader::BitmapReader() : Image(std::make_unique<QImage>()) {}

BitmapReader::~BitmapReader() = default;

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
    const Header header = CheckHeader(start, fileSize);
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
        if (Image->size() != reader.size() || Image->format() != QImage::Format_Indexed8)
            *Image = QImage(reader.size(), QImage::Format_Indexed8);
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

BitmapReader::GreyView BitmapReader::Levels()
{
    const int width = Image->width(), height = Image->height();
    if (Bits == 8 && Image->format() == QImage::Format_Indexed8)
        return {Image->constBits(), width, height, static_cast<std::size_t>(Image->bytesPerLine())};
    const auto step = static_cast<std::size_t>(width);
    LevelBuffer.resize(step * static_cast<std::size_t>(height));
    const auto greyRow = [&](const QRgb* line, int y)
    {
        std::uint8_t* values = &LevelBuffer[step * static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x)
            values[x] = static_cast<std::uint8_t>(qGray(line[x]));
    };
    if (Image->format() == QImage::Format_RGB32)
        for (int y = 0; y < height; ++y)
            greyRow(reinterpret_cast<const QRgb*>(Image->constScanLine(y)), y);
    else
    {
        // Other layouts (1 and 4 bits, a colour table, alpha) in bands of rows through the
        // conversion the shown picture takes, which converts each pixel on its own.
        constexpr int bandRows = 64;
        for (int top = 0; top < height; top += bandRows)
        {
            const int rows = std::min(bandRows, height - top);
            const QImage band =
                Image->copy(0, top, width, rows).convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < rows; ++y)
                greyRow(reinterpret_cast<const QRgb*>(band.constScanLine(y)), top + y);
        }
    }
    return {LevelBuffer.data(), width, height, step};
}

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
