// SPDX-License-Identifier: BSD-3-Clause
// The command line's reading of its three pictures.
#include "CalibrateCommand.h"

#include "platform/PictureFiles.h"
#include "platform/PictureHeader.h"
#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"
#include "vistrel/refinement/SiftTracks.h"

#include <future>

namespace vistrel
{

namespace
{

// Decoding a picture holds its file's bytes, its decoding and its grey at once: about 7 bytes a
// pixel of a 24-bit file. The three are decoded at once while that stays within the budget the
// features' detection keeps to (SiftDetectionBudget: the run's later peak is higher), one after
// the other beyond it: at 24 Mpx reading them in a row took a fifth of the run.
constexpr std::int64_t DecodingBytesPerPixel = 7;

// Whether the three files' headers give sizes that let them be decoded at once. A file that cannot
// be read ahead (a pipe) is read once, as it comes, and one refused by its header is refused in
// order by its decoding.
bool DecodeAtOnce(const std::array<std::string, 3>& paths)
{
    std::int64_t bytes = 0;
    for (const auto& path : paths)
    {
        const auto header = platform::ReadPictureHeaderAhead(path);
        const std::int64_t most = platform::MaxPicturePixels;
        if (!header || header->Width <= 0 || header->Height <= 0 || header->Width > most ||
            header->Height > most || header->Width * header->Height > most)
            return false;
        bytes += DecodingBytesPerPixel * header->Width * header->Height;
    }
    return bytes <= static_cast<std::int64_t>(SiftDetectionBudget);
}

} // namespace

std::array<cv::Mat, 3> LoadPictures(const CalibrateOptions& options, PictureKind kind)
{
    std::array<cv::Mat, 3> pictures;
    const auto load = [&](std::size_t k)
    {
        const cv::Mat decoded = platform::ReadGreyOrColourPicture(options.Images[k]);
        pictures[k] = kind == PictureKind::Grey ? platform::GreyPicture(decoded) : decoded;
    };
    // The colours, read at the end, come one at a time: the model and its outputs are held then.
    if (kind == PictureKind::Grey && DecodeAtOnce(options.Images))
    {
        std::array<std::future<void>, 3> loads;
        for (std::size_t k = 0; k < loads.size(); ++k)
            loads[k] = std::async(std::launch::async, load, k);
        // In order: the first picture that cannot be read is the one named, as one at a time.
        for (auto& done : loads)
            done.get();
    }
    else
        // One picture decoded at a time: for the calibration only its grey stays.
        for (std::size_t k = 0; k < pictures.size(); ++k)
            load(k);
    const auto size = [&](std::size_t k)
    {
        return "IMAGE" + std::to_string(k + 1) + " " + options.Images[k] + " is " +
               std::to_string(pictures[k].cols) + " x " + std::to_string(pictures[k].rows);
    };
    for (std::size_t k = 1; k < pictures.size(); ++k)
        if (pictures[k].size() != pictures[0].size())
            throw platform::PlatformError("the pictures must be of one size, but " + size(0) +
                                          " and " + size(k));
    return pictures;
}

} // namespace vistrel
