// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// The fuzz input written to a temporary file of its own name, for code that reads files, removed
// when the run ends, so that no run leaves anything behind in the temporary folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class FuzzInputFile
{
public:
    FuzzInputFile(const std::uint8_t* data, std::size_t size)
    {
        std::string name = (std::filesystem::temp_directory_path() / "fuzz-input-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            std::abort(); // no input could be tried
        Path = name;
        for (std::size_t done = 0; done < size;)
        {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    ~FuzzInputFile() { ::unlink(Path.c_str()); }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    std::string Path;
};
