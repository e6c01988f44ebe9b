// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testzip
{

// A zip archive as an archiver writes one, for the readers' tests: each file stored or, with
// deflate, as a raw deflate stream; a local header before each, the central directory and its
// end record after them.
struct File
{
    std::string Name, Bytes;
    bool Deflate = false;
};

inline void Put(std::string& out, std::uint32_t value, int size)
{
    for (int k = 0; k < size; ++k)
        out += static_cast<char>(value >> (8 * k) & 0xFF);
}

inline std::string Deflated(const std::string& bytes)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string Archive(const std::vector<File>& files)
{
    std::string out, directory;
    for (const auto& f : files)
    {
        const std::string data = f.Deflate ? Deflated(f.Bytes) : f.Bytes;
        const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(f.Bytes.data()),
                               static_cast<uInt>(f.Bytes.size()));
        const auto offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t method = f.Deflate ? 8 : 0;
        // The fields both headers hold, from the flags to the name's length.
        const auto shared = [&](std::string& to)
        {
            Put(to, 0, 2); // flags
            Put(to, method, 2);
            Put(to, 0, 4); // time and date
            Put(to, std::uint32_t(crc), 4);
            Put(to, std::uint32_t(data.size()), 4);
            Put(to, std::uint32_t(f.Bytes.size()), 4);
            Put(to, std::uint32_t(f.Name.size()), 2);
        };
        Put(out, 0x04034b50, 4);
        Put(out, 20, 2); // the version needed
        shared(out);
        Put(out, 0, 2); // no extra field
        out += f.Name + data;
        Put(directory, 0x02014b50, 4);
        Put(directory, 20, 2); // made by
        Put(directory, 20, 2); // needed
        shared(directory);
        Put(directory, 0, 4); // no extra field, no comment
        Put(directory, 0, 4); // disk 0, no internal attributes
        Put(directory, 0, 4); // no external attributes
        Put(directory, offset, 4);
        directory += f.Name;
    }
    const auto start = static_cast<std::uint32_t>(out.size());
    out += directory;
    Put(out, 0x06054b50, 4);
    Put(out, 0, 4); // disk 0, the directory on disk 0
    Put(out, std::uint32_t(files.size()), 2);
    Put(out, std::uint32_t(files.size()), 2);
    Put(out, std::uint32_t(directory.size()), 4);
    Put(out, start, 4);
    Put(out, 0, 2); // no comment
    return out;
}

} // namespace testzip
