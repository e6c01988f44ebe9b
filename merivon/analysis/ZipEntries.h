// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace merivon
{

// One file of a zip archive: its name and its bytes.
struct ZipEntry
{
    std::string Name;
    std::string Bytes;
};

// The files of a zip archive held in bytes, in the order of its central directory: stored or
// deflated entries, each checked against its CRC-32; folders left out. Raises
// platform::PlatformError with the reason for anything else (no archive, a damaged or truncated
// one, another compression method, an encrypted entry, a 64-bit archive).
std::vector<ZipEntry> ReadZipEntries(std::string_view archive);

} // namespace merivon
