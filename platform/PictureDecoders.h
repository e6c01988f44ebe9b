// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// The entry point of the picture decoders' plugin (PictureDecoders.cpp), a library of this project
// that links OpenCV's decoders and is loaded at the first picture that needs them: linked into a
// program, their library and the libraries it brings (GDAL, DICOM, HEIF, ...) would cost every
// start-up about 130 ms. The entry has a plain C name, found with dlsym whatever the compiler.

namespace cv
{
class Mat;
}

namespace platform
{

// What the entry did with a file.
enum class DecodeOutcome : int
{
    Decoded,  // the picture is in *picture
    Unread,   // no decoder takes the file, or its decoder failed: *picture is empty
    TooLarge, // its header claims more pixels than OpenCV's limit: nothing was allocated
    Raised,   // its decoder raised an error (damaged data, a layout it does not take)
    NoMemory,
};

// cv::imread(path, flags) into *picture, OpenCV's own log silenced meanwhile; never throws.
using DecodePictureFunction = DecodeOutcome (*)(const char* path, int flags, cv::Mat* picture);

inline constexpr const char* DecodePictureEntry = "platform_decode_picture";

} // namespace platform
