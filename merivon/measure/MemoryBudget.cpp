// SPDX-License-Identifier: BSD-3-Clause
#include "MemoryBudget.h"

#include "platform/PictureHeader.h"
#include "platform/PictureLimits.h"

namespace merivon
{

std::size_t MeasuringBytes(const std::string& path, bool marked)
{
    const auto read = platform::ReadPictureHeaderAhead(path);
    if (!read) // a folder or a FIFO is not opened here, nor is it read
        return 0;
    const platform::PictureHeader& header = *read;
    if (header.Format.empty())
        return MeasuringBudget;
    const std::int64_t most = platform::MaxPicturePixels;
    if (header.Width > most || header.Height > most || header.Width * header.Height > most)
        return 0; // refused from its header, before any pixel is decoded
    const std::size_t bytesPerPixel = marked ? 13 : 9;
    return static_cast<std::size_t>(header.Width * header.Height) * bytesPerPixel;
}

std::vector<std::size_t> MeasuringBytesOfEach(const std::vector<std::string>& files, bool marked)
{
    std::vector<std::size_t> bytes;
    bytes.reserve(files.size());
    for (const auto& file : files)
        bytes.push_back(MeasuringBytes(file, marked));
    return bytes;
}

} // namespace merivon
