// SPDX-License-Identifier: BSD-3-Clause
#include "BitmapReading.h"

#include "platform/BitmapRuns.h"
#include "platform/ByteOrder.h"
#include "platform/FileBytes.h"
#include "platform/FileChecks.h"
#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

[[noreturn]] void NotValid()
{
    throw PlatformError(BitmapNotValidMessage);
}

std::uint32_t Le32(const std::string& h, std::size_t at)
{
    return static_cast<std::uint32_t>(
        LittleEndian(reinterpret_cast<const unsigned char*>(h.data()) + at, 4));
}

std::uint16_t Le16(const std::string& h, std::size_t at)
{
    return static_cast<std::uint16_t>(
        LittleEndian(reinterpret_cast<const unsigned char*>(h.data()) + at, 2));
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

// The grey of a shown pixel as the windows take it: (11 R + 16 G + 5 B) / 32.
std::uint8_t GreyOfShown(std::uint32_t rgb)
{
    return static_cast<std::uint8_t>(
        (((rgb >> 16) & 0xFF) * 11 + ((rgb >> 8) & 0xFF) * 16 + (rgb & 0xFF) * 5) / 32);
}

std::uint32_t Rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return 0xFF000000u | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
}

// The fields of the info header as the windows' decoder reads them: the sizes of a 40, 64, 108 or
// 124-byte header, any other as the 12-byte header of 16-bit sizes.
struct InfoHeader
{
    std::uint32_t Size = 0;
    int Width = 0, Height = 0, Planes = 0, Bits = 0;
    std::uint32_t Compression = 0;
    int ColoursUsed = 0;
};

InfoHeader ReadInfoHeader(const std::string& h)
{
    InfoHeader info;
    info.Size = Le32(h, 14);
    if (info.Size == 40 || info.Size == 64 || info.Size == 108 || info.Size == 124)
    {
        info.Width = static_cast<std::int32_t>(Le32(h, 18));
        info.Height = static_cast<std::int32_t>(Le32(h, 22));
        info.Planes = Le16(h, 26);
        info.Bits = Le16(h, 28);
        info.Compression = Le32(h, 30);
        info.ColoursUsed = static_cast<std::int32_t>(Le32(h, 46));
    }
    else
    {
        info.Width = static_cast<std::int16_t>(Le16(h, 18));
        info.Height = static_cast<std::int16_t>(Le16(h, 20));
        info.Planes = Le16(h, 22);
        info.Bits = Le16(h, 24);
    }
    return info;
}

constexpr std::uint32_t Rle8 = 1, Rle4 = 2, BitFields = 3;

// A colour channel's place in a 16 or 32-bit pixel, and the factor that takes it to 8 bits (0 for
// a channel of more than 8 bits: the windows' decoder shows it black).
struct Channel
{
    std::uint32_t Mask = 0;
    int Shift = 0;
    std::uint32_t Scale = 0;
    std::uint32_t Of(std::uint32_t pixel) const { return ((pixel & Mask) >> Shift) * Scale; }
};

bool FromMask(std::uint32_t mask, Channel& channel)
{
    int shift = 0;
    while (mask != 0 && (mask >> shift & 1) == 0)
        ++shift;
    if ((mask >> shift) == 0xFFFFFFFFu)
        return false;
    channel = {mask, shift, 256 / ((mask >> shift) + 1)};
    return true;
}

// The rows of an uncompressed picture, each to row(memoryRow, bytes): the file's first row is the
// bottom one. False when the file holds fewer (Qt's decoder would leave those rows as its memory
// held them).
template <typename Row> bool ReadRows(FileBytes& in, int height, std::size_t bytes, Row row)
{
    std::vector<std::uint8_t> buffer(bytes);
    for (int k = 0; k < height; ++k)
    {
        if (in.Read(buffer.data(), static_cast<long long>(bytes)) != static_cast<long long>(bytes))
            return false;
        row(height - 1 - k, buffer.data());
    }
    return true;
}

// The masks of bit fields, or of any version 4 or 5 header, which follow its first 40 bytes;
// false when the file ends among them, or a version 5 header's reserved field is not 0.
bool ReadMasks(FileBytes& in, const InfoHeader& info, std::uint32_t (&masks)[4])
{
    in.Seek(14 + (info.Size >= 108 ? 40 : info.Size));
    const bool maskedHeader = info.Size >= 108;
    if (!maskedHeader && !(info.Compression == BitFields && (info.Bits == 16 || info.Bits == 32)))
        return true;
    if (in.Read(masks, 12) != 12)
        return false;
    if (!maskedHeader)
        return true;
    unsigned char rest[4 + 4 + 36 + 12];
    if (in.Read(rest, sizeof rest) != static_cast<long long>(sizeof rest))
        return false;
    std::memcpy(&masks[3], rest, 4);
    if (info.Size != 124)
        return true;
    std::uint32_t v5[4];
    return in.Read(v5, sizeof v5) == static_cast<long long>(sizeof v5) && v5[3] == 0;
}

// The decoder lays rows out top first, the file's first row at the bottom; a top-down picture
// (negative height) is flipped after: the row a row of the decoder's memory is shown at.
std::size_t ShownRow(const InfoHeader& info, int memoryRow)
{
    const int height = info.Height < 0 ? -info.Height : info.Height;
    return static_cast<std::size_t>(info.Height < 0 ? height - 1 - memoryRow : memoryRow);
}

// The pixels of a 16, 24 or 32-bit picture, its channels taken by their masks.
bool DecodeDirect(FileBytes& in, const InfoHeader& info, const Channel (&channels)[3],
                  bool withColour, Bitmap& out)
{
    const auto w = static_cast<std::size_t>(out.Width);
    const std::size_t stride = (w * static_cast<std::size_t>(info.Bits) + 31) / 32 * 4;
    const int bytesPerPixel = info.Bits / 8;
    // Named, not bound: clang 14 cannot capture a structured binding in a lambda.
    const Channel &red = channels[0], &green = channels[1], &blue = channels[2];
    return ReadRows(in, out.Height, stride,
                    [&](int memoryRow, const std::uint8_t* data)
                    {
                        const std::size_t y = ShownRow(info, memoryRow);
                        std::uint8_t* values = &out.Values[y * w];
                        std::uint32_t* shown = withColour ? &out.Colour.Pixels[y * w] : nullptr;
                        for (std::size_t x = 0; x < w; ++x, data += bytesPerPixel)
                        {
                            std::uint32_t c = 0;
                            for (int i = bytesPerPixel - 1; i >= 0; --i)
                                c = c << 8 | data[i];
                            // Alpha is left out of what is shown.
                            const std::uint32_t rgb = Rgb(red.Of(c), green.Of(c), blue.Of(c));
                            values[x] = GreyOfShown(rgb);
                            if (shown)
                                shown[x] = rgb;
                        }
                    });
}

// The pixels of a 1, 4 or 8-bit picture, plain or compressed, shown through its colour table;
// its indices kept as its values when keepIndices.
bool DecodeIndexed(FileBytes& in, const InfoHeader& info, std::vector<std::uint32_t> table,
                   bool keepIndices, bool withColour, Bitmap& out)
{
    const int bits = info.Bits, width = out.Width, height = out.Height;
    const std::uint32_t compression = info.Compression;
    const auto w = static_cast<std::size_t>(width);
    // The index of each pixel first, in the decoder's memory layout.
    std::vector<std::uint8_t> indices;
    std::size_t stride = (w + 3) & ~std::size_t{3};
    if (bits == 1)
        stride = (w + 31) / 32 * 4;
    if (compression == Rle8 || compression == Rle4)
    {
        indices.assign(stride * static_cast<std::size_t>(height), 0);
        if (!DecodeRuns(in, compression == Rle4, width, height, stride, indices))
            return false;
    }
    else
    {
        // One index a byte, in the decoder's memory layout.
        indices.resize(w * static_cast<std::size_t>(height));
        stride = w;
        const std::size_t fileStride = (w * static_cast<std::size_t>(bits) + 31) / 32 * 4;
        const bool read =
            ReadRows(in, height, fileStride,
                     [&](int memoryRow, const std::uint8_t* data)
                     {
                         std::uint8_t* row = &indices[static_cast<std::size_t>(memoryRow) * w];
                         for (std::size_t x = 0; x < w; ++x)
                             row[x] = bits == 8   ? data[x]
                                      : bits == 4 ? (data[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                                  : (data[x / 8] >> (7 - x % 8)) & 1;
                     });
        if (!read)
            return false;
    }
    // Shown colours: an index past the table is black (a bilevel picture's second colour white).
    std::vector<std::uint32_t> shownOf = table;
    if (bits == 1 && shownOf.size() < 2)
        shownOf.push_back(0xFFFFFFFFu);
    shownOf.resize(256, 0xFF000000u);
    // A bilevel picture's table is kept darker colour first, as the windows' decoder keeps it.
    out.Palette.reserve(table.size());
    if (bits == 1 && table.size() == 2 && GreyOfShown(table[0]) < GreyOfShown(table[1]))
        std::swap(table[0], table[1]);
    for (const std::uint32_t c : table)
        out.Palette.push_back(ColorFromRgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));

    for (int r = 0; r < height; ++r)
    {
        const std::size_t y = ShownRow(info, r);
        const std::uint8_t* in8 = &indices[static_cast<std::size_t>(r) * stride];
        std::uint8_t* values = &out.Values[y * w];
        std::uint32_t* shown = withColour ? &out.Colour.Pixels[y * w] : nullptr;
        for (std::size_t x = 0; x < w; ++x)
        {
            const std::uint32_t rgb = shownOf[in8[x]];
            values[x] = keepIndices ? in8[x] : GreyOfShown(rgb);
            if (shown)
                shown[x] = rgb;
        }
    }
    return true;
}

bool Decode(FileBytes& in, const std::string& start, const BitmapLayout& layout, bool withColour,
            Bitmap& out)
{
    const InfoHeader info = ReadInfoHeader(start);
    const int bits = info.Bits;
    const std::uint32_t compression = info.Compression;
    if ((bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        info.Planes != 1 || compression > BitFields)
        return false;
    if (!(compression == 0 || (bits == 4 && compression == Rle4) ||
          (bits == 8 && compression == Rle8) ||
          ((bits == 16 || bits == 32) && compression == BitFields)))
        return false;

    std::uint32_t masks[4] = {};
    if (!ReadMasks(in, info, masks))
        return false;
    const bool indexed = bits <= 8;
    const int colours = indexed ? (info.ColoursUsed != 0 ? info.ColoursUsed : 1 << bits) : 0;
    if (indexed && (colours < 1 || colours > 256))
        return false;
    const int width = info.Width;
    const int height = info.Height < 0 ? -info.Height : info.Height;
    if (width <= 0 || height <= 0)
        return false;

    std::vector<std::uint32_t> table;
    const int entry = info.Size == 12 ? 3 : 4;
    for (int i = 0; i < colours; ++i)
    {
        unsigned char bgr[4];
        if (in.Read(bgr, entry) != entry)
            return false;
        table.push_back(Rgb(bgr[2], bgr[1], bgr[0]));
        if (in.AtEnd())
            return false;
    }
    Channel red, green, blue, opacity;
    if (!indexed && compression == BitFields)
    {
        if (!FromMask(masks[0], red) || !FromMask(masks[1], green) || !FromMask(masks[2], blue) ||
            !FromMask(masks[3], opacity))
            return false;
    }
    else if (bits == 24 || bits == 32)
        red = {0xFF0000, 16, 1}, green = {0xFF00, 8, 1}, blue = {0xFF, 0, 1};
    else if (bits == 16) // 5 bits each, taken to the top of 8
        red = {0x7C00, 7, 1}, green = {0x3E0, 2, 1}, blue = {0x1F, 0, 8};

    const long long offset = Le32(start, 10);
    if (offset > in.Position())
        in.Seek(offset);

    const auto w = static_cast<std::size_t>(width);
    const auto pixels = w * static_cast<std::size_t>(height);
    out.Width = width;
    out.Height = height;
    // The depth as the header check reads it (which for an odd header size reads other bytes).
    out.BitsPerPixel = layout.BitsPerPixel;
    const bool keepIndices = layout.BitsPerPixel == 8 && (bits == 4 || bits == 8);
    out.Values.resize(pixels);
    out.Palette.clear();
    if (withColour)
    {
        out.Colour.Width = width;
        out.Colour.Height = height;
        out.Colour.Pixels.resize(pixels);
    }
    else
        out.Colour = Picture();
    if (!indexed)
        return DecodeDirect(in, info, {red, green, blue}, withColour, out);

    return DecodeIndexed(in, info, std::move(table), keepIndices, withColour, out);
}

} // namespace

BitmapLayout CheckBitmapHeader(const std::string& h, long long fileSize)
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

void ReadBitmapFile(const std::string& path, bool withColour, Bitmap& into)
{
    if (ReadProblem(path)) // a folder, a FIFO (whose opening would wait for a writer), nothing
        NotValid();
    // The name goes to the system as the bytes it is, whatever the locale's encoding.
    const OpenFile file(path);
    struct stat status;
    if (file.File < 0 || ::fstat(file.File, &status) != 0)
        NotValid();
    const long long fileSize = status.st_size;
    std::string start(static_cast<std::size_t>(std::min(fileSize, 14LL + 40)), '\0');
    if (::pread(file.File, start.data(), start.size(), 0) != static_cast<ssize_t>(start.size()))
        NotValid();
    const BitmapLayout layout = CheckBitmapHeader(start, fileSize);
    FileBytes in(file.File, layout.Bytes);
    if (!Decode(in, start, layout, withColour, into))
    {
        into = Bitmap();
        NotValid();
    }
}

} // namespace platform
