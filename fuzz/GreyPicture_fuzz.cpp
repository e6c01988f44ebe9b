// SPDX-License-Identifier: BSD-3-Clause
// Any bytes as a picture file, read as vistrel-calibrate and the workbench read pictures: each
// reader refuses with one line about the file or returns a non-empty picture of its type within
// the pixel limit. Both readers take or refuse the same files, at the same size, and a size read
// from the file's header is the size decoded (sides swapped by an orientation tag allowed).
#include "platform/PictureFiles.h"
#include "platform/PictureHeader.h"
#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"

#include "FuzzInputFile.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace
{

// The picture, or nothing when refused as the readers refuse: a message of one line, about this
// file, and never an exception of another kind.
std::optional<cv::Mat> Read(cv::Mat (*reader)(const std::string&), const std::string& path,
                            int type)
{
    try
    {
        const cv::Mat image = reader(path);
        if (image.empty() || image.type() != type ||
            std::int64_t{image.cols} * image.rows > platform::MaxPicturePixels)
            std::abort();
        return image;
    }
    catch (const platform::PlatformError& e)
    {
        const std::string message = e.what();
        if (message.find('\n') != std::string::npos ||
            (message.rfind("cannot read the picture " + path + ": ", 0) != 0 &&
             message.rfind("the picture " + path + " has ", 0) != 0))
            std::abort();
        return std::nullopt;
    }
}

} // namespace

// The decoders' library is loaded at the first picture that needs it (a second under the
// sanitizers): loaded here, before any run, so that no run's time counts it.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::uint8_t unknown[] = {'?'};
    const FuzzInputFile file(unknown, sizeof unknown);
    Read(platform::ReadGreyPicture, file.Path, CV_8UC1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInputFile file(data, size);
    const auto grey = Read(platform::ReadGreyPicture, file.Path, CV_8UC1);
    const auto colour = Read(platform::ReadColourPicture, file.Path, CV_8UC3);
    if (grey.has_value() != colour.has_value())
        std::abort();
    if (!grey)
        return 0;
    if (grey->size() != colour->size())
        std::abort();
    std::ifstream in(file.Path, std::ios::binary);
    const platform::PictureHeader header = platform::ReadPictureHeader(in);
    const bool same = header.Width == grey->cols && header.Height == grey->rows;
    const bool turned = header.Width == grey->rows && header.Height == grey->cols;
    if (!header.Format.empty() && !same && !turned)
        std::abort();
    return 0;
}
