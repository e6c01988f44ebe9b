// Any bytes as a bitmap file: the loader either refuses with its message or returns a picture
// whose buffers match its size. A file it accepts then goes, as in the workbench, through the
// grey image load, which gives nothing or one 8-bit channel.
#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"
#include "platform/qt/BitmapFile.h"
#include "vistrel/shell/ImageLoading.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

// The input written to a file of its own name (both loaders read files), removed when the run
// ends, so that no run leaves anything behind in the temporary folder.
class InputFile
{
public:
    InputFile(const std::uint8_t* data, std::size_t size)
    {
        std::string name = (std::filesystem::temp_directory_path() / "fuzz-bitmap-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            std::abort(); // no input could be tried
        Path = name;
        for (std::size_t done = 0; done < size;)
        {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    ~InputFile() { ::unlink(Path.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::string Path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const InputFile file(data, size);
    try
    {
        const platform::Bitmap b = platform::LoadBitmapFile(file.Path);
        const auto pixels = static_cast<std::size_t>(b.Width) * static_cast<std::size_t>(b.Height);
        if (b.Width <= 0 || b.Height <= 0 || pixels > platform::MaxPicturePixels ||
            b.Values.size() != pixels || b.Colour.Pixels.size() != pixels ||
            b.Colour.Width != b.Width)
            std::abort();
        const cv::Mat grey = vistrel::LoadGreyImage(file.Path);
        if (!grey.empty() && (grey.type() != CV_8UC1 || grey.cols <= 0 || grey.rows <= 0))
            std::abort();
    }
    catch (const platform::PlatformError& e)
    {
        if (std::string(e.what()) != platform::BitmapNotValidMessage)
            std::abort();
    }
    return 0;
}
