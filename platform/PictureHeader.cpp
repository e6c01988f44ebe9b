// SPDX-License-Identifier: BSD-3-Clause
#include "PictureHeader.h"

#include "platform/ByteOrder.h"
#include "platform/FileChecks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>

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

// The next segment's marker among those after the start-of-image marker, with in left at its
// length; -1 at the end of the file. Fill bytes before a marker are skipped, as decoders skip them.
int NextJpegMarker(std::istream& in)
{
    for (;;)
    {
        int c = in.get();
        while (c != EOF && c != 0xFF)
            c = in.get();
        while (c == 0xFF)
            c = in.get();
        if (c == EOF)
            return -1;
        if (c != 0x01 && c != 0xD8 && !(c >= 0xD0 && c <= 0xD7))
            return c; // the others have no segment
    }
}

// The length of the segment in is at, past its two bytes, or -1 when damaged.
std::int64_t JpegSegmentLength(std::istream& in)
{
    unsigned char b[2];
    if (!ReadBytes(in, b, 2) || BigEndian(b, 2) < 2)
        return -1;
    return BigEndian(b, 2) - 2;
}

// The segments up to the first frame header (SOFn), which holds the height and width; a scan or
// the end before it is a damaged header.
PictureHeader JpegHeader(std::istream& in)
{
    const PictureHeader damaged{"JPEG", 0, 0};
    for (;;)
    {
        const int marker = NextJpegMarker(in);
        if (marker < 0 || marker == 0xD9 || marker == 0xDA)
            return damaged;
        const std::int64_t length = JpegSegmentLength(in);
        if (length < 0)
            return damaged;
        if (IsFrameMarker(marker))
        {
            unsigned char b[5];
            if (length < 5 || !ReadBytes(in, b, 5))
                return damaged;
            return Sized("JPEG", BigEndian(b + 3, 2), BigEndian(b + 1, 2));
        }
        if (!in.seekg(length, std::ios::cur))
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

bool JpegReachesItsEnd(std::istream& file)
{
    unsigned char magic[2];
    if (!ReadBytes(file, magic, 2) || magic[0] != 0xFF || magic[1] != 0xD8)
        return false;
    for (int marker = NextJpegMarker(file); marker != 0xDA; marker = NextJpegMarker(file))
    {
        const std::int64_t length = marker < 0 || marker == 0xD9 ? -1 : JpegSegmentLength(file);
        if (length < 0 || !file.seekg(length, std::ios::cur))
            return false;
    }
    // From the first scan on, a byte FF is followed by 00 or a restart marker inside coded data:
    // the bytes FF D9 are a marker, the end of the picture.
    char block[1 << 16];
    bool afterFF = false;
    while (file.read(block, sizeof block) || file.gcount() > 0)
        for (std::streamsize i = 0; i < file.gcount(); ++i)
        {
            const auto c = static_cast<unsigned char>(block[i]);
            if (afterFF && c == 0xD9)
                return true;
            afterFF = c == 0xFF;
        }
    return false;
}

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

std::optional<PictureHeader> ReadPictureHeaderAhead(const std::string& path)
{
    if (ReadProblem(path))
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return ReadPictureHeader(file);
}

} // namespace platform
