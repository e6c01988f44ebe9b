// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// For the bitmap loaders' tests: the loader's message, and little-endian fields of a file.

#include "platform/qt/BitmapFile.h"

#include "testing/ErrorMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bitmaptest
{

inline std::string MessageOfLoading(const std::string& path)
{
    return testdata::MessageOf([&] { platform::LoadBitmapFile(path); });
}

inline void Put16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

} // namespace bitmaptest
