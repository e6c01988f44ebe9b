// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform
{

// The first End bytes of an open file, read through a small buffer, never whole. Reads past End,
// or past the end of a file that shrank, give fewer bytes.
class FileBytes
{
public:
    FileBytes(int file, long long end) : File(file), End(end) {}

    long long Position() const { return Offset; }
    bool AtEnd() const { return Offset >= End; }
    void Seek(long long position) { Offset = position; }

    // Up to count bytes into out; how many were read.
    long long Read(void* out, long long count)
    {
        auto* bytes = static_cast<unsigned char*>(out);
        long long done = 0;
        while (done < count && Offset < End)
        {
            if (Offset < BufferStart || Offset >= BufferStart + BufferLength)
                if (!Fill())
                    break;
            const long long n = std::min(count - done, BufferStart + BufferLength - Offset);
            std::memcpy(bytes + done, Buffer + (Offset - BufferStart), static_cast<std::size_t>(n));
            done += n;
            Offset += n;
        }
        return done;
    }

    // One byte into byte; byte keeps its value when there is none (as the windows' decoder's
    // stream leaves it).
    bool Get(std::uint8_t& byte) { return Read(&byte, 1) == 1; }

private:
    bool Fill()
    {
        const long long wanted = std::min<long long>(sizeof Buffer, End - Offset);
        for (;;)
        {
            const ssize_t n = ::pread(File, Buffer, static_cast<std::size_t>(wanted), Offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            BufferStart = Offset;
            BufferLength = n;
            return true;
        }
    }

    int File;
    long long End;
    long long Offset = 0;
    long long BufferStart = 0, BufferLength = 0;
    unsigned char Buffer[1 << 16];
};

// A file opened for reading, closed with this; File is below 0 when it could not be opened.
class OpenFile
{
public:
    explicit OpenFile(const std::string& path) : File(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile()
    {
        if (File >= 0)
            ::close(File);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int File;
};

} // namespace platform
