// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace platform
{

// The picture file at path as an 8-bit one-channel grey image. Raises platform::PlatformError
// with the reason in this program's words: a missing or unreadable file, a damaged header or
// damaged data, a format it cannot read, or more than platform::MaxPicturePixels pixels. For BMP,
// PNG, JPEG, TIFF and the PNM family (PBM, PGM, PPM, PAM, PFM) the size is read from the file's
// own header and checked before anything is loaded; OpenCV's decoders refuse any other format's
// header over the same limit before they allocate. Plain BMPs are decoded here (DecodePlainBmp);
// every other file by OpenCV's decoders, whose plugin is loaded at the first picture that needs
// it. One grey rule for every format: a grey file's levels as stored (16 bits taken to 8 as
// OpenCV's decoder takes them), a colour file's decoded colour by GreyOf.
cv::Mat ReadGreyPicture(const std::string& path);

// The same picture in colour: 8-bit three channels in blue, green, red order; a grey picture
// comes back with three equal channels. The same checks and messages as ReadGreyPicture.
cv::Mat ReadColourPicture(const std::string& path);

// The picture as its file stores it, for measuring in its own levels: 8 or 16 bits a channel,
// one channel (grey), three (blue, green, red) or four (and alpha); the first page of a TIFF.
// Every file, a BMP too, goes to OpenCV's decoders. The same checks and messages as
// ReadGreyPicture; a picture of another depth (floating point, 32-bit) is refused.
cv::Mat ReadStoredPicture(const std::string& path);

// The picture decoded once for both of the first two readers: 8 bits a channel, one channel for a
// grey file (its levels as ReadGreyPicture takes them), blue, green, red for a colour one and for
// every BMP decoded here. GreyPicture of it is ReadGreyPicture's picture, and its colours (a grey
// picture's level in each channel) are ReadColourPicture's. The same checks and messages as
// ReadGreyPicture.
cv::Mat ReadGreyOrColourPicture(const std::string& path);

// The grey of a decoded 8-bit picture, the grey rule of ReadGreyPicture: one channel as it is (the
// same pixels, not a copy), blue, green, red (and alpha) by GreyOf, so that the same pixels give
// the same grey in every format. Any other number of channels comes back as it is.
cv::Mat GreyPicture(const cv::Mat& decoded);

} // namespace platform
