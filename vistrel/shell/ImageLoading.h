// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace vistrel
{

// The picture file as an 8-bit one-channel grey image (colour converted to grey); empty when it
// cannot be read, OpenCV's decoders staying quiet, or has more pixels than a picture may have
// (told by its header before anything is decoded, where the format has one).
cv::Mat LoadGreyImage(const std::string& path);

// The message shown when a file is a bitmap but OpenCV cannot read it.
std::string GreyImageUnreadableMessage(const std::string& path);

// A press on a 320 x 240 view, stretched over a bitmap of the given size, as an image pixel:
// (X * width) div 320, (Y * height) div 240.
cv::Point ViewToImage(int viewX, int viewY, int bitmapWidth, int bitmapHeight);

} // namespace vistrel
