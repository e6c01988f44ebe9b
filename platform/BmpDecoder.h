// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace platform
{

// The pixels of an uncompressed 8-bit (full palette), 24-bit or 32-bit BMP with a Windows info
// header, decoded here, grey or blue-green-red, exactly as OpenCV's loader decodes them; an empty
// picture when the file holds less than its pixels; nullopt for any other file, which goes to
// OpenCV's decoders. No size check: the caller makes it.
std::optional<cv::Mat> DecodePlainBmp(const std::string& bytes, bool colour);

// A blue, green, red pixel's grey: 0.114 B + 0.587 G + 0.299 R in the 14-bit fixed point of
// OpenCV's picture loaders (cv::cvtColor's 15-bit one differs by a level on 43 864 colours).
std::uint8_t GreyOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

} // namespace platform
