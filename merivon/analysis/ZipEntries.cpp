// SPDX-License-Identifier: BSD-3-Clause
#include "ZipEntries.h"

#include "platform/PlatformError.h"

#include <zlib.h>

#include <cstdint>

namespace merivon
{

namespace
{

[[noreturn]] void Refuse(const std::string& why)
{
    throw platform::PlatformError(why);
}

// Little-endian fields at an offset, refused past the end.
struct Fields
{
    std::string_view Bytes;

    std::uint32_t Number(std::size_t at, int size) const
    {
        if (at > Bytes.size() || Bytes.size() - at < static_cast<std::size_t>(size))
            Refuse("the zip archive is truncated");
        std::uint32_t value = 0;
        for (int k = size - 1; k >= 0; --k)
            value = value << 8 | static_cast<unsigned char>(Bytes[at + k]);
        return value;
    }
    std::string_view Span(std::size_t at, std::size_t size) const
    {
        if (at > Bytes.size() || Bytes.size() - at < size)
            Refuse("the zip archive is truncated");
        return Bytes.substr(at, size);
    }
};

constexpr std::uint32_t EndSignature = 0x06054b50, CentralSignature = 0x02014b50,
                        LocalSignature = 0x04034b50;
constexpr std::size_t EndSize = 22, CentralSize = 46, LocalSize = 30;
// A ROI file takes a few kilobytes; an entry that claims more than this is refused before it is
// inflated, so a damaged size cannot ask for gigabytes.
constexpr std::uint32_t LargestEntry = 64u << 20;

std::string Inflate(std::string_view data, std::size_t size, const std::string& name)
{
    std::string out(size, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) // a raw deflate stream, as zip holds it
        Refuse("zlib cannot start inflating " + name);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    const bool whole = result == Z_STREAM_END && z.total_out == size;
    inflateEnd(&z);
    if (!whole)
        Refuse("the zip entry " + name + " does not inflate to its size");
    return out;
}

} // namespace

std::vector<ZipEntry> ReadZipEntries(std::string_view archive)
{
    const Fields f{archive};
    if (archive.size() < EndSize)
        Refuse("not a zip archive");
    // The end record is the last thing in the archive, followed by a comment of up to 64 KiB.
    std::size_t end = archive.size() - EndSize;
    const std::size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
    while (f.Number(end, 4) != EndSignature)
    {
        if (end == lowest)
            Refuse("not a zip archive (no end record)");
        --end;
    }
    const std::uint32_t count = f.Number(end + 10, 2);
    const std::uint32_t directorySize = f.Number(end + 12, 4);
    std::size_t at = f.Number(end + 16, 4);
    if (count == 0xFFFF || at == 0xFFFFFFFF || directorySize == 0xFFFFFFFF)
        Refuse("a 64-bit zip archive is not read");
    std::vector<ZipEntry> entries;
    for (std::uint32_t k = 0; k < count; ++k)
    {
        if (f.Number(at, 4) != CentralSignature)
            Refuse("the zip archive's directory is damaged");
        const std::uint32_t flags = f.Number(at + 8, 2), method = f.Number(at + 10, 2);
        const std::uint32_t crc = f.Number(at + 16, 4);
        const std::uint32_t packed = f.Number(at + 20, 4), size = f.Number(at + 24, 4);
        const std::uint32_t nameSize = f.Number(at + 28, 2), extraSize = f.Number(at + 30, 2),
                            commentSize = f.Number(at + 32, 2);
        const std::uint32_t local = f.Number(at + 42, 4);
        std::string name(f.Span(at + CentralSize, nameSize));
        at += CentralSize + nameSize + extraSize + commentSize;
        if (!name.empty() && name.back() == '/')
            continue;
        if (flags & 1)
            Refuse("the zip entry " + name + " is encrypted");
        if (method != 0 && method != 8)
            Refuse("the zip entry " + name + " is compressed by method " + std::to_string(method) +
                   " (only stored and deflated entries are read)");
        if (size > LargestEntry)
            Refuse("the zip entry " + name + " is larger than 64 MiB");
        if (f.Number(local, 4) != LocalSignature)
            Refuse("the zip entry " + name + " is damaged");
        const std::size_t data =
            local + LocalSize + f.Number(local + 26, 2) + f.Number(local + 28, 2);
        const std::string_view bytes = f.Span(data, packed);
        std::string content = method == 0 ? std::string(bytes) : Inflate(bytes, size, name);
        if (content.size() != size)
            Refuse("the zip entry " + name + " does not hold its size");
        const auto check = crc32(0L, reinterpret_cast<const Bytef*>(content.data()),
                                 static_cast<uInt>(content.size()));
        if (check != crc)
            Refuse("the zip entry " + name + " fails its CRC check");
        entries.push_back({std::move(name), std::move(content)});
    }
    return entries;
}

} // namespace merivon
