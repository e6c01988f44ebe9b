// SPDX-License-Identifier: BSD-3-Clause
// The picture decoders' plugin: OpenCV's cv::imread behind an entry point with a plain C name.
#include "PictureDecoders.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <mutex>
#include <new>

namespace
{

// OpenCV's log is the process's: the first decoding to start silences it, the last to end gives
// it its level back, so that decodings on several threads leave it as they found it.
class SilentLog
{
public:
    SilentLog()
    {
        const std::lock_guard<std::mutex> lock(Lock);
        if (Depth++ == 0)
            Level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    }
    ~SilentLog()
    {
        const std::lock_guard<std::mutex> lock(Lock);
        if (--Depth == 0)
            cv::utils::logging::setLogLevel(Level);
    }
    SilentLog(const SilentLog&) = delete;
    SilentLog& operator=(const SilentLog&) = delete;

private:
    static inline std::mutex Lock;
    static inline int Depth = 0;
    static inline cv::utils::logging::LogLevel Level = cv::utils::logging::LOG_LEVEL_INFO;
};

// OpenCV refuses a header over its limits (OPENCV_IO_MAX_IMAGE_PIXELS, _WIDTH, _HEIGHT) with a
// failed assertion that names the limit, before it allocates the picture.
bool OverTheLimit(const cv::Exception& error)
{
    return error.func == "validateInputImageSize" &&
           error.err.find("CV_IO_MAX_IMAGE") != std::string::npos;
}

} // namespace

extern "C" __attribute__((visibility("default"))) platform::DecodeOutcome
platform_decode_picture(const char* path, int flags, cv::Mat* picture)
{
    using platform::DecodeOutcome;
    try
    {
        const SilentLog silent;
        *picture = cv::imread(path, flags);
        return picture->empty() ? DecodeOutcome::Unread : DecodeOutcome::Decoded;
    }
    catch (const std::bad_alloc&)
    {
        return DecodeOutcome::NoMemory;
    }
    catch (const cv::Exception& error)
    {
        if (error.code == cv::Error::StsNoMem)
            return DecodeOutcome::NoMemory;
        return OverTheLimit(error) ? DecodeOutcome::TooLarge : DecodeOutcome::Raised;
    }
    catch (...)
    {
        return DecodeOutcome::Raised;
    }
}
